/*
 * Manages a directory of snapshot files: where it is, whether it can be written, what it holds and
 * which files go. No index is kept; each listing reads the directory and opens every candidate
 * file through CSnapshotReader. Names starting with a dot are left out of List and Find, and those
 * that also end in .partial are what RemoveLeftovers clears away. Prune builds on List, both for
 * its filter by server and database and for its newest-first order.
 */
#include "jobs/CSnapshotFolder.h"

#include "jobs/CSnapshotReader.h"
#include "support/CFileLock.h"
#include "support/Diagnostics.h"
#include "support/Profile.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr auto kLeftoverAge = std::chrono::minutes(1);

std::string DefaultPath() { return (fs::path(StateDir()) / "snapshots").string(); }

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::optional<SnapshotEntry> ReadEntry(const fs::path& file)
{
    CSnapshotReader reader(file.string());
    if (!reader.Open())
        return std::nullopt;
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    // The id is the file name without its extension, the form Find accepts. A size that cannot be
    // read is given as 0 and does not drop the entry.
    return SnapshotEntry{file.stem().string(), file.string(), reader.Info(), reader.TotalRows(),
                         error ? 0 : static_cast<long long>(bytes)};
}

}  // namespace

CSnapshotFolder::CSnapshotFolder()
{
    // The environment variable comes before the profile setting, and the default applies when both
    // are empty.
    if (const char* env = std::getenv("KOBALIN_SNAPSHOT_DIR"); env != nullptr && *env != '\0')
        m_path = env;
    else
        m_path = GetProfileString("Snapshots", "Directory", "");
    if (m_path.empty())
        m_path = DefaultPath();
    // Trailing slashes are cut, but a path of "/" alone keeps its one character.
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
}

CSnapshotFolder::CSnapshotFolder(std::string path) : m_path(std::move(path)) {}

int CSnapshotFolder::Keep()
{
    const std::string text = GetProfileString("Snapshots", "Keep", "");
    int keep = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), keep);
    // The whole text must be a number in range: "12" gives 12 and "0" gives 0, while "12x", " 12",
    // "-1" and an overflowing value all give the default.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || keep < 0)
        return kDefaultKeep;
    return keep;
}

bool CSnapshotFolder::Prepare(SettingsWriteFailure& failure) const
{
    // Each missing level is made owner-only: the snapshots hold the staff's passwords.
    const fs::path folder = fs::absolute(m_path);
    fs::path path;
    for (const fs::path& part : folder) {
        path /= part;
        // A level that is already there keeps its permissions; only those made here get mode 0700.
        if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.path = path.parent_path().string();
        failure.systemError = errno;
        return false;
    }
    std::error_code error;
    // EEXIST is also what mkdir reports for a plain file of that name, so the final path has to be
    // checked to be a directory.
    if (!fs::is_directory(folder, error)) {
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.path = folder.string();
        failure.systemError = ENOTDIR;
        return false;
    }
    return true;
}

bool CSnapshotFolder::CouldKeep(unsigned long long bytes, SettingsWriteFailure& failure) const
{
    // The folder, or the nearest level above it that is there, which Prepare would make it in.
    fs::path there = fs::absolute(m_path);
    std::error_code error;
    // For /a/b/c with only /a present, this stops at /a. The root has no relative part, which ends
    // the loop at the latest there.
    while (!fs::exists(there, error) && there.has_relative_path())
        there = there.parent_path();
    failure.path = there.string();
    if (!fs::is_directory(there, error)) {
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.systemError = ENOTDIR;
        return false;
    }
    if (::access(there.c_str(), W_OK | X_OK) != 0) {
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.systemError = errno;
        return false;
    }
    struct statvfs room {};
    // With 1000 available blocks of 4096 bytes there is room for 4096000 bytes, so a request for
    // 5000000 fails with ENOSPC. If statvfs itself fails, the space counts as enough.
    if (::statvfs(there.c_str(), &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < bytes) {
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.systemError = ENOSPC;
        return false;
    }
    return true;
}

void CSnapshotFolder::RemoveLeftovers() const
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_path, error)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        // lstat does not follow links, so a symbolic link fails the regular-file test and stays.
        // Files of other users are left alone too.
        if (name.front() != '.' || !EndsWith(name, ".partial") || ::lstat(entry.path().c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
        // A recently changed file is skipped even if its lock is free. A time in the future gives
        // a negative age and is skipped as well.
        if (std::chrono::system_clock::now() - changed < kLeftoverAge)
            continue;
        CFileLock writer;
        // A lock that can be taken shows that no writer holds the file; busy or failed leaves it
        // in place.
        if (writer.TryLock(entry.path().string()) == CFileLock::held)
            ::unlink(entry.path().c_str());
    }
}

std::vector<SnapshotEntry> CSnapshotFolder::List() const
{
    std::vector<SnapshotEntry> entries;
    std::error_code error;
    // A folder that is missing or cannot be opened yields no entries, so the list is then empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(m_path, error)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' || !EndsWith(name, kSnapshotExtension) || !entry.is_regular_file(error))
            continue;
        if (auto read = ReadEntry(entry.path()))
            entries.push_back(std::move(*read));
    }
    std::sort(entries.begin(), entries.end(), [](const SnapshotEntry& a, const SnapshotEntry& b) {
        // Newest first, with the higher id first among equal times, so that the order is the same
        // on every call.
        return a.info.takenUtc != b.info.takenUtc ? a.info.takenUtc > b.info.takenUtc : a.id > b.id;
    });
    return entries;
}

std::vector<SnapshotEntry> CSnapshotFolder::List(const std::string& server, const std::string& database) const
{
    std::vector<SnapshotEntry> entries = List();
    std::erase_if(entries, [&](const SnapshotEntry& e) {
        return e.info.server != server || e.info.database != database;
    });
    return entries;
}

std::optional<SnapshotEntry> CSnapshotFolder::Find(const std::string& id) const
{
    // An id names a file of this folder only.
    if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos)
        return std::nullopt;
    const fs::path file = fs::path(m_path) / (id + kSnapshotExtension);
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    const auto entry = ReadEntry(file);
    // A file that exists but cannot be read still gives an entry, with empty info and zero counts,
    // so the caller can tell it from an id that is not there.
    return entry ? entry : std::optional<SnapshotEntry>(SnapshotEntry{id, file.string(), {}, 0, 0});
}

void CSnapshotFolder::Prune(const std::string& server, const std::string& database, int keep,
                            const std::vector<std::string>& spare) const
{
    int kept = 0;
    for (const SnapshotEntry& entry : List(server, database)) {
        const bool spared = std::find(spare.begin(), spare.end(), entry.id) != spare.end();
        // Spared entries count towards the limit. With keep 2 and A, B, C, D from newest to
        // oldest, sparing D keeps A, B and D and removes C; sparing A keeps only A and B. Files
        // that List could not read are not seen here and stay.
        if (spared || kept < keep) {
            ++kept;
            continue;
        }
        ::unlink(entry.path.c_str());
    }
}
