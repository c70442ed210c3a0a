#include "settings/Settings.h"

#include "support/CFileLock.h"
#include "support/CPrivateFolder.h"
#include "support/CUniqueFd.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/Result.h"
#include "support/Tokenizer.h"
#include "db/OdbcConnectString.h"
#include "settings/SqliteHandles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace {

// The bounds of reading a value of system.cfg: steps of SQLite's machine (a settings file
// needs a few dozen) and bytes of a value.
constexpr int kReadSteps = 100000;
constexpr int kReadLengthLimit = 1 << 20;

constexpr const char* kCodes[] = {"01", "02", "03", "04"};

// The ODBC driver's name the suite's server is reached by.
constexpr const char* kServerDriverName = "SQL Server";

// A read-only connection to the file, or none. Never creates the file. Another program of
// the suite writing it in place is waited for a moment.
SqlitePtr OpenReadOnly(const std::string& path)
{
    constexpr int kBusyMilliseconds = 2000;
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqlitePtr db(raw);
    if (result != SQLITE_OK) {
        db.reset();
        return db;
    }
    sqlite3_busy_timeout(db.get(), kBusyMilliseconds);
    // A file may define the table as a view that never ends or that makes a huge value:
    // reading gives up after a bounded amount of work and memory, and reads as empty.
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kReadLengthLimit);
    sqlite3_progress_handler(
        db.get(), kReadSteps, [](void*) { return 1; }, nullptr);
    return db;
}

// The value of the first row of `table` under `code`: none when there is no such row;
// `error` holds SQLite's words when the table cannot be read at all.
struct CfgValue {
    std::optional<std::string> value;
    std::string error;
};

CfgValue QueryCfgValue(sqlite3* db, const std::string& table, const std::string& code)
{
    // The table name is one of the system's constants, never input.
    const std::string sql = "SELECT desc FROM " + table + " WHERE code0=?";
    sqlite3_stmt* rawStatement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rawStatement, nullptr) != SQLITE_OK)
        return {std::nullopt, sqlite3_errmsg(db)};
    const SqliteStatement statement(rawStatement);
    sqlite3_bind_text(statement.get(), 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_DONE)
        return {};
    if (stepped != SQLITE_ROW)
        return {std::nullopt, sqlite3_errmsg(db)};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    const int length = sqlite3_column_bytes(statement.get(), 0);
    return {text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string(), {}};
}

// What keeps the file at `path` from being read before SQLite is asked: none when it is a
// regular file the user may read.
std::optional<CfgCheck::Status> FileProblem(const std::string& path, std::string& detail)
{
    const CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        detail = std::strerror(error);
        if (error == ENOENT || error == ENOTDIR)
            return CfgCheck::missing;
        return error == EACCES || error == EPERM ? CfgCheck::noPermission : CfgCheck::notSettingsFile;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        detail = "not a regular file";
        return CfgCheck::notSettingsFile;
    }
    return std::nullopt;
}

bool SyncPath(const std::string& path, int flags)
{
    const CUniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

bool HasNul(const ConnectionSettings& s)
{
    for (const std::string* value : {&s.server, &s.database, &s.user, &s.password}) {
        if (value->find('\0') != std::string::npos)
            return true;
    }
    return false;
}

// Whom a save trusts with where it writes: the saving user and root.
bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The file `path` finally names, symbolic links followed (a relative one from the link's own
// directory), or why a save must not write there. Root saving in another user's directory
// would otherwise replace any file that user's link names: as the kernel's protected
// symlinks do, a link is followed only when it is the saving user's or root's, and a file
// reached through one is replaced only when it is theirs too.
std::variant<std::filesystem::path, SettingsWriteFailure> FinalTarget(const std::string& given)
{
    constexpr int kMaxLinks = 40;
    std::filesystem::path path = given;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return path;
        if (!S_ISLNK(info.st_mode)) {
            if (hop > 0 && !TrustedOwner(info.st_uid))
                return SettingsWriteFailure{SettingsWriteFailure::foreignTarget, given, path.string(),
                                            UserName(info.st_uid), 0};
            return path;
        }
        if (!TrustedOwner(info.st_uid))
            return SettingsWriteFailure{SettingsWriteFailure::foreignLink, path.string(), {}, UserName(info.st_uid), 0};
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return SettingsWriteFailure{SettingsWriteFailure::linkLoop, given, {}, {}, 0};
}

// Who may read the file: the replaced file's mode, owner and group are kept, so the suite's
// programs that read it under another account still can; a first file is its owner's only.
struct FileAccess {
    mode_t mode = 0600;
    std::optional<std::pair<uid_t, gid_t>> owner;
};

FileAccess AccessOf(const std::filesystem::path& target)
{
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        return {};
    return {static_cast<mode_t>(info.st_mode & 07777), std::pair(info.st_uid, info.st_gid)};
}

// Gives the open file `fd` that access. Owner and group are set where the process may (the
// owner only as root, the group when the user is in it); where it may not, they stay the
// writer's, but the mode is always set.
bool GiveAccess(int fd, const FileAccess& access)
{
    if (access.owner) {
        const auto [uid, gid] = *access.owner;
        const bool ownerSet = ::fchown(fd, uid, gid) == 0;
        if (!ownerSet && (errno != EPERM || (::fchown(fd, static_cast<uid_t>(-1), gid) != 0 && errno != EPERM)))
            return false;
    }
    return ::fchmod(fd, access.mode) == 0;
}

// Whether `name` is `base` with mkstemp's suffix: a dot and six letters or digits.
bool IsTemporaryName(std::string_view name, std::string_view base)
{
    constexpr std::size_t kSuffix = 6;
    if (name.size() != base.size() + 1 + kSuffix || !name.starts_with(base) || name[base.size()] != '.')
        return false;
    return std::all_of(name.end() - kSuffix, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A temporary file that a save killed before its rename left behind holds the new
// password for ever. One is taken for such a leftover only when it is this user's regular
// file, has not changed for a minute, and no save holds its lock: a save locks its own
// temporary file from its creation to the rename, and the minute covers the instant
// between the two. Removing a live save's file would only make that save fail, never
// damage system.cfg.
void RemoveLeftovers(const std::filesystem::path& dir, const std::string& base)
{
    constexpr std::time_t kUntouchedSeconds = 60;
    const std::time_t now = std::time(nullptr);
    std::error_code error;
    // Stepped with an error code: a range-for would throw where the folder cannot be read on.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string path = entry.path().string();
        struct stat named {};
        if (!IsTemporaryName(entry.path().filename().string(), base) || ::lstat(path.c_str(), &named) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() || now - named.st_mtime < kUntouchedSeconds)
            continue;
        const CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &opened) != 0)
            continue;
        // Still the file that was looked at: the name may have been given to another meanwhile.
        if (::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlink(path.c_str());
    }
}

// Writes the four rows into the fresh, empty database file at `path`.
SettingsWriteFailure FillDatabase(const std::string& path, const ConnectionSettings& settings,
                                  const std::function<bool(int)>& fault)
{
    auto failed = [&](SettingsWriteFailure::Reason reason, std::string detail) {
        return SettingsWriteFailure{reason, path, {}, std::move(detail), 0};
    };
    sqlite3* raw = nullptr;
    const int openResult = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqlitePtr db(raw);
    if (openResult != SQLITE_OK || fault(1))
        return failed(SettingsWriteFailure::cannotOpen, db ? sqlite3_errmsg(db.get()) : "out of memory");
    std::optional<SettingsWriteFailure> failure;
    auto exec = [&](const char* sql, int step) {
        if (fault(step))
            failure = failed(SettingsWriteFailure::notWritten, {});
        else if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            failure = failed(SettingsWriteFailure::notWritten, sqlite3_errmsg(db.get()));
        return !failure;
    };
    if (!exec("begin transaction;", 2) || !exec("create table data(code0 varchar(10), desc varchar(2048))", 3))
        return *failure;
    const std::array<std::pair<const char*, const std::string*>, 4> rows{
        {{"01", &settings.server}, {"02", &settings.database}, {"03", &settings.user}, {"04", &settings.password}}};
    int step = 4;
    for (const auto& [code, value] : rows) {
        sqlite3_stmt* rawStatement = nullptr;
        sqlite3_prepare_v2(db.get(), "insert into data(code0, desc) values(?, ?)", -1, &rawStatement, nullptr);
        const SqliteStatement statement(rawStatement);
        if (!statement || fault(step++))
            return failed(SettingsWriteFailure::notWritten, statement ? "" : sqlite3_errmsg(db.get()));
        sqlite3_bind_text(statement.get(), 1, code, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement.get(), 2, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            return failed(SettingsWriteFailure::notWritten, sqlite3_errmsg(db.get()));
    }
    if (!exec("commit transaction;", 8))
        return *failure;
    if (sqlite3_close(db.release()) != SQLITE_OK)
        return failed(SettingsWriteFailure::cannotClose, {});
    return {};
}

}  // namespace

std::string ReadCfgValue(const std::string& path, const std::string& table, const std::string& code)
{
    const SqlitePtr db = OpenReadOnly(path);
    return db ? QueryCfgValue(db.get(), table, code).value.value_or(std::string()) : std::string();
}

ConnectionSettings ReadSettings(const std::string& path)
{
    // One open for the four values: each open may wait for a writer's lock.
    const SqlitePtr db = OpenReadOnly(path);
    if (!db)
        return {};
    const auto value = [&](const char* code) {
        return QueryCfgValue(db.get(), "data", code).value.value_or(std::string());
    };
    return {value(kCodes[0]), value(kCodes[1]), value(kCodes[2]), value(kCodes[3])};
}

CfgCheck CheckSettingsFile(const std::string& path, ConnectionSettings* settings)
{
    CfgCheck check;
    auto found = [&](CfgCheck::Status status, std::string detail = {}) {
        check.status = status;
        check.detail = std::move(detail);
        return check;
    };
    std::string detail;
    if (const std::optional<CfgCheck::Status> problem = FileProblem(path, detail))
        return found(*problem, detail);
    const SqlitePtr db = OpenReadOnly(path);
    if (!db)
        return found(CfgCheck::notSettingsFile, "cannot be opened by SQLite");
    std::array<std::string, std::size(kCodes)> values;
    for (std::size_t i = 0; i < std::size(kCodes); ++i) {
        const CfgValue value = QueryCfgValue(db.get(), "data", kCodes[i]);
        if (!value.error.empty())
            return found(CfgCheck::notSettingsFile, value.error);
        if (!value.value) {
            check.code = kCodes[i];
            return found(CfgCheck::codeMissing);
        }
        values[i] = *value.value;
    }
    // Another program may have stored a value as a blob or as text with its length: a NUL in
    // it would end the value early or make no connection string at all.
    for (std::size_t i = 0; i < std::size(kCodes); ++i) {
        if (values[i].find('\0') != std::string::npos) {
            check.code = kCodes[i];
            return found(CfgCheck::nulInValue);
        }
    }
    if (TrimText(values[0]).empty())
        return found(CfgCheck::noServerName);
    if (TrimText(values[1]).empty())
        return found(CfgCheck::noDatabaseName);
    if (settings != nullptr)
        *settings = {values[0], values[1], values[2], values[3]};
    return check;
}

std::string CfgProblemText(const CfgCheck& check)
{
    switch (check.status) {
    case CfgCheck::usable:
    case CfgCheck::missing:
        return {};
    case CfgCheck::noPermission:
        return MsgText(Msg::cfgNoPermission);
    case CfgCheck::notSettingsFile:
        return MsgText(Msg::cfgNotSettings);
    case CfgCheck::codeMissing:
        return FormatText(MsgText(Msg::cfgCodeMissing).c_str(), check.code.c_str());
    case CfgCheck::nulInValue:
        return FormatText(MsgText(Msg::cfgNulInValue).c_str(), check.code.c_str());
    case CfgCheck::noServerName:
        return MsgText(Msg::cfgNoServer);
    case CfgCheck::noDatabaseName:
        return MsgText(Msg::cfgNoDatabase);
    }
    return {};
}

int WriteSettings(const std::string& path, const ConnectionSettings& settings, std::string* errorText)
{
    return settings_detail::WriteSettingsFile(path, settings, errorText, [](int) { return false; });
}

int WriteSettings(const std::string& path, const ConnectionSettings& settings, SettingsWriteFailure* failure)
{
    const SettingsWriteFailure result =
        settings_detail::TryWriteSettingsFile(path, settings, [](int) { return false; });
    if (failure != nullptr)
        *failure = result;
    return result ? kResultFailed : kResultOk;
}

int settings_detail::WriteSettingsFile(const std::string& path, const ConnectionSettings& settings,
                                       std::string* errorText, const std::function<bool(int)>& fault)
{
    const SettingsWriteFailure failure = TryWriteSettingsFile(path, settings, fault);
    if (failure && errorText != nullptr)
        *errorText = EnglishReason(failure);
    return failure ? kResultFailed : kResultOk;
}

SettingsWriteFailure settings_detail::TryWriteSettingsFile(const std::string& path, const ConnectionSettings& settings,
                                                           const std::function<bool(int)>& fault)
{
    if (HasNul(settings))
        return {SettingsWriteFailure::nulInValue, {}, {}, {}, 0};

    // A link stays a link: the file it leads to is replaced, beside itself, so the rename
    // stays within one directory.
    const auto found = FinalTarget(path);
    if (const auto* refused = std::get_if<SettingsWriteFailure>(&found))
        return *refused;
    const std::filesystem::path& target = std::get<std::filesystem::path>(found);
    const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    // The file belongs to the installation of the directory it lies in, wherever the link
    // that leads to it lies: while a run of that installation holds its lock (jobs/CRunLock),
    // the run has read the file, and a save that seemed to change its database would not.
    // Looking takes the lock for an instant only: another save may go on at the same time.
    if (CFileLock probe; probe.TryLock(dir.string()) == CFileLock::busy)
        return {SettingsWriteFailure::runBusy, dir.string() + "/", target.string(), {}, 0};
    const FileAccess access = AccessOf(target);

    std::string temporary = (dir / (target.filename().string() + ".XXXXXX")).string();
    const CUniqueFd fd(::mkstemp(temporary.data()));  // mode 0600 until the rows are in
    if (!fd.valid())
        return {SettingsWriteFailure::cannotCreate, dir.string(), {}, {}, errno};
    // Held to the rename: a later save sees that this file is not left over.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);

    // Whatever fails from here on leaves no temporary file behind.
    auto failed = [&](SettingsWriteFailure::Reason reason, bool faulted) {
        const int systemError = faulted ? 0 : errno;
        std::remove(temporary.c_str());
        return SettingsWriteFailure{reason, temporary, target.string(), {}, systemError};
    };
    if (SettingsWriteFailure failure = FillDatabase(temporary, settings, fault)) {
        std::remove(temporary.c_str());
        return failure;
    }
    if (const bool faulted = fault(9); faulted || !GiveAccess(fd.get(), access))
        return failed(SettingsWriteFailure::cannotGiveAccess, faulted);
    if (const bool faulted = fault(10); faulted || ::fsync(fd.get()) != 0)
        return failed(SettingsWriteFailure::cannotFlush, faulted);
    if (const bool faulted = fault(11); faulted || std::rename(temporary.c_str(), target.c_str()) != 0)
        return failed(SettingsWriteFailure::cannotReplace, faulted);
    SyncPath(dir.string(), O_RDONLY | O_DIRECTORY);
    RemoveLeftovers(dir, target.filename().string());
    return {};
}

std::string ServerConnectString(const ConnectionSettings& settings)
{
    if (HasNul(settings))
        return {};
    std::string text = "Driver=" + BraceConnectValue(kServerDriverName) + ";";
    for (const ConnectAttribute& attribute : ServerValueAttributes(settings))
        text += attribute.name + "=" + QuoteConnectValue(attribute.value) + ";";
    return text;
}

std::vector<ConnectAttribute> ServerValueAttributes(const ConnectionSettings& settings)
{
    return {{"Server", settings.server},
            {"Database", settings.database},
            {"Uid", settings.user},
            {"pwd", settings.password}};
}

const OdbcDriver& ServerDriver() { return DriverOf(DriverKindOf({{"Driver", kServerDriverName}})); }
