#include "settings/Settings.h"

#include "support/CUniqueFd.h"
#include "db/OdbcConnectString.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The bounds of reading a value of system.cfg: steps of SQLite's machine (a settings file
// needs a few dozen) and bytes of a value.
constexpr int kReadSteps = 100000;
constexpr int kReadLengthLimit = 1 << 20;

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

// The file `path` finally names, symbolic links followed (a relative one from the link's own
// directory); none when the links go round in a loop.
std::optional<std::filesystem::path> FinalTarget(std::filesystem::path path)
{
    constexpr int kMaxLinks = 40;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return std::nullopt;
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

// Writes the four rows into the fresh, empty database file at `path`.
bool FillDatabase(const std::string& path, const ConnectionSettings& settings, std::string& error,
                  const std::function<bool(int)>& fault)
{
    sqlite3* raw = nullptr;
    const int openResult = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqlitePtr db(raw);
    if (openResult != SQLITE_OK || fault(1)) {
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db.get()) : "out of memory");
        return false;
    }
    auto exec = [&](const char* sql, int step) {
        if (fault(step)) {
            error = "write interrupted";
            return false;
        }
        if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db.get());
            return false;
        }
        return true;
    };
    if (!exec("begin transaction;", 2) || !exec("create table data(code0 varchar(10), desc varchar(2048))", 3))
        return false;
    const std::array<std::pair<const char*, const std::string*>, 4> rows{{
        {"01", &settings.server}, {"02", &settings.database}, {"03", &settings.user}, {"04", &settings.password}}};
    int step = 4;
    for (const auto& [code, value] : rows) {
        sqlite3_stmt* rawStatement = nullptr;
        sqlite3_prepare_v2(db.get(), "insert into data(code0, desc) values(?, ?)", -1, &rawStatement, nullptr);
        const StatementPtr statement(rawStatement);
        if (!statement || fault(step++)) {
            error = statement ? "write interrupted" : sqlite3_errmsg(db.get());
            return false;
        }
        sqlite3_bind_text(statement.get(), 1, code, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement.get(), 2, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
        if (sqlite3_step(statement.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db.get());
            return false;
        }
    }
    if (!exec("commit transaction;", 8))
        return false;
    if (sqlite3_close(db.release()) != SQLITE_OK) {
        error = "cannot close " + path;
        return false;
    }
    return true;
}

}  // namespace

std::string ReadCfgValue(const std::string& path, const std::string& table, const std::string& code)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqlitePtr db(raw);
    // A file may define the table as a view that never ends or that makes a huge value:
    // reading gives up after a bounded amount of work and memory, and reads as empty.
    if (db) {
        sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kReadLengthLimit);
        sqlite3_progress_handler(db.get(), kReadSteps, [](void*) { return 1; }, nullptr);
    }
    // The table name is one of the system's constants, never input.
    const std::string sql = "SELECT desc FROM " + table + " WHERE code0=?";
    sqlite3_stmt* rawStatement = nullptr;
    if (!db || sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStatement, nullptr) != SQLITE_OK)
        return {};
    const StatementPtr statement(rawStatement);
    sqlite3_bind_text(statement.get(), 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    const int length = sqlite3_column_bytes(statement.get(), 0);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

ConnectionSettings ReadSettings(const std::string& path)
{
    return {ReadCfgValue(path, "data", "01"), ReadCfgValue(path, "data", "02"), ReadCfgValue(path, "data", "03"),
            ReadCfgValue(path, "data", "04")};
}

int WriteSettings(const std::string& path, const ConnectionSettings& settings, std::string* errorText)
{
    return settings_detail::WriteSettingsFile(path, settings, errorText, [](int) { return false; });
}

int settings_detail::WriteSettingsFile(const std::string& path, const ConnectionSettings& settings,
                                       std::string* errorText, const std::function<bool(int)>& fault)
{
    std::string error;
    auto fail = [&](const std::string& reason) {
        if (errorText != nullptr)
            *errorText = reason;
        return -1;
    };
    if (HasNul(settings))
        return fail("a value holds a NUL character");

    // A link stays a link: the file it leads to is replaced, beside itself, so the rename
    // stays within one directory.
    const std::optional<std::filesystem::path> found = FinalTarget(path);
    if (!found)
        return fail("cannot follow the symbolic links of " + path + ": they form a loop");
    const std::filesystem::path& target = *found;
    const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    const FileAccess access = AccessOf(target);

    std::string temporary = (dir / (target.filename().string() + ".XXXXXX")).string();
    const CUniqueFd fd(::mkstemp(temporary.data()));  // mode 0600 until the rows are in
    if (!fd.valid())
        return fail("cannot create a file in " + dir.string());

    const bool written = FillDatabase(temporary, settings, error, fault);
    if (!written) {
        std::remove(temporary.c_str());
        return fail(error);
    }
    if (fault(9) || !GiveAccess(fd.get(), access)) {
        std::remove(temporary.c_str());
        return fail("cannot give " + temporary + " the access rights of " + target.string());
    }
    if (fault(10) || ::fsync(fd.get()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot flush " + temporary);
    }
    if (fault(11) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot replace " + target.string());
    }
    SyncPath(dir.string(), O_RDONLY | O_DIRECTORY);
    return 1;
}

std::string ServerConnectString(const ConnectionSettings& settings)
{
    if (HasNul(settings))
        return {};
    return "Driver={SQL Server};Server=" + QuoteConnectValue(settings.server) + ";Database=" +
           QuoteConnectValue(settings.database) + ";Uid=" + QuoteConnectValue(settings.user) + ";pwd=" +
           QuoteConnectValue(settings.password) + ";";
}
