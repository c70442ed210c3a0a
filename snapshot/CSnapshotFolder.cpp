/*
 * Finds the snapshot folder, makes it, lists what it holds and clears out old files. Prepare
 * creates the folder, while CouldKeep answers beforehand whether that would work. Listing and
 * removing first open the folder through CPrivateFolder and do nothing when it is not trusted;
 * removal then goes through the open descriptor, so that it reaches the folder that was checked.
 * What a snapshot says comes from CSnapshotReader, which List opens for each candidate file, and
 * Prune relies on the order List returns.
 */
#include "snapshot/CSnapshotFolder.h"

#include "snapshot/CSnapshotReader.h"
#include "support/Diagnostics.h"
#include "support/Profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <chrono>
#include <cstdlib>

namespace {

constexpr auto kLeftoverAge = std::chrono::minutes(1);

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in the open folder, "." and ".." left out.
std::vector<std::string> Names(const CPrivateFolder& folder)
{
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and the folder's own
    // stays open. The two share one read position, hence the rewind: without it a second listing
    // could start at the end.
    DIR* const dir = ::fdopendir(::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr)
        return names;
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The open folder, or none (the caller's Check says why).
std::optional<CPrivateFolder> OpenTrusted(const std::string& path)
{
    CPrivateFolder folder;
    if (!folder.Open(path).Trusted())
        return std::nullopt;
    return folder;
}

}  // namespace

// Turns a verdict on the folder into the failure the front ends can word. A missing folder gives
// no failure, so a caller that needs the folder to be there must test for that itself, as Prepare
// does.
SettingsWriteFailure FolderRefusal(const std::string& path, const CPrivateFolder::Verdict& verdict)
{
    switch (verdict.kind) {
    case CPrivateFolder::Verdict::trusted:
    case CPrivateFolder::Verdict::missing:
        return {};
    case CPrivateFolder::Verdict::foreign:
        return {SettingsWriteFailure::foreignFolder, path, {}, UserName(verdict.owner), 0};
    case CPrivateFolder::Verdict::shared: {
        // Four octal digits and the final NUL fit: a folder open to its group gives "0775".
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(verdict.mode));
        return {SettingsWriteFailure::sharedFolder, path, {}, mode, 0};
    }
    case CPrivateFolder::Verdict::notOneOfUs:
        return {SettingsWriteFailure::cannotCreate, path, {}, {}, ENOTDIR};
    case CPrivateFolder::Verdict::symbolicLink:
    case CPrivateFolder::Verdict::unreadable:
        break;
    }
    return {SettingsWriteFailure::cannotCreate, path, {}, {}, verdict.error};
}

CSnapshotFolder::CSnapshotFolder()
{
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("KOBALIN_SNAPSHOT_DIR"); env != nullptr && *env != '\0')
        m_path = env;
    else
        m_path = GetProfileString("Snapshots", "Directory", "");
    if (m_path.empty())
        m_path = StateDir() + "/snapshots";
    // Names are joined with a '/' of their own, so trailing ones go: "/data/snaps//" becomes
    // "/data/snaps", while "/" alone stays.
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
}

CSnapshotFolder::CSnapshotFolder(std::string path) : m_path(std::move(path)) {}

int CSnapshotFolder::Keep()
{
    const std::string text = GetProfileString("Snapshots", "Keep", "");
    int keep = 0;
    // The whole text must be the number: "20" gives 20 and "0" gives 0, but "20x", " 20", "-1" and
    // a number too big for int all give kDefaultKeep.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), keep);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || keep < 0)
        return kDefaultKeep;
    return keep;
}

bool CSnapshotFolder::Prepare(SettingsWriteFailure& failure) const
{
    // Each missing level is made owner-only: the snapshots hold the staff's passwords.
    for (std::size_t end = m_path.find('/', 1);; end = m_path.find('/', end + 1)) {
        // The search starts at 1 to pass over the root's slash: "/a/b" is made as "/a", then
        // "/a/b". The last round finds no slash, and substr then takes the whole path.
        const std::string level = m_path.substr(0, end);
        // EEXIST says only that the name is taken, perhaps by a file; the check after the loop
        // judges what is there.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            // The failure names the directory in which the level could not be made: "/a" for
            // "/a/b", "/" for "/a" and "." for "a".
            const std::size_t parent = level.rfind('/');
            failure = {SettingsWriteFailure::cannotCreate,
                       parent == std::string::npos ? "."
                       : parent == 0               ? "/"
                                                   : level.substr(0, parent),
                       {},
                       {},
                       errno};
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    CPrivateFolder folder;
    const CPrivateFolder::Verdict verdict = folder.Open(m_path);
    failure = FolderRefusal(m_path, verdict);
    // FolderRefusal lets a missing folder pass, but after the loop above it has to be there.
    if (verdict.kind == CPrivateFolder::Verdict::missing)
        failure = {SettingsWriteFailure::cannotCreate, m_path, {}, {}, ENOENT};
    return !failure;
}

bool CSnapshotFolder::Check(SettingsWriteFailure& failure) const
{
    CPrivateFolder folder;
    failure = FolderRefusal(m_path, folder.Open(m_path));
    return !failure;
}

bool CSnapshotFolder::CouldKeep(unsigned long long bytes, SettingsWriteFailure& failure) const
{
    // A folder that is there must be one the run would trust.
    if (!Check(failure))
        return false;
    // The folder, or the nearest level above it that is there, which Prepare would make it in.
    std::string there = m_path.empty() ? "." : m_path;
    struct stat status {};
    // Climbs one level at a time while nothing is there: "/a/b" leads to "/a", then "/"; a
    // relative "a" leads to ".". Starting the search one character before the end skips a trailing
    // slash.
    while (::stat(there.c_str(), &status) != 0 && errno == ENOENT) {
        const std::size_t slash = there.find_last_of('/', there.size() > 1 ? there.size() - 2 : 0);
        there = slash == std::string::npos ? "." : slash == 0 ? "/" : there.substr(0, slash);
    }
    // Filling in the path alone reports nothing: a failure counts as one only once its reason is
    // set.
    failure.path = there;
    if (!S_ISDIR(status.st_mode)) {
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.systemError = ENOTDIR;
        return false;
    }
    // Making an entry in a directory needs both the right to write to it and the right to search
    // it.
    if (::access(there.c_str(), W_OK | X_OK) != 0) {
        failure.reason = SettingsWriteFailure::cannotCreate;
        failure.systemError = errno;
        return false;
    }
    // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize: 1000
    // blocks of 4096 bytes are 4096000 bytes. When the system cannot tell the room, that is no
    // reason to refuse.
    struct statvfs room {};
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
    const std::optional<CPrivateFolder> folder = OpenTrusted(m_path);
    if (!folder)
        return;
    for (const std::string& name : Names(*folder)) {
        if (name.front() != '.' || !EndsWith(name, ".partial"))
            continue;
        CUniqueFd fd;
        struct stat status {};
        if (!folder->OpenFile(name, O_RDONLY, fd, &status).Trusted())
            continue;
        const auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
        // A file changed 30 seconds ago, or dated in the future, is left alone. The lock is tried
        // without waiting, so a file whose writer still holds its lock is passed over.
        if (std::chrono::system_clock::now() - changed < kLeftoverAge || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was looked at: the name may have been given to another meanwhile.
        struct stat named {};
        if (::fstatat(folder->Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == status.st_ino &&
            named.st_dev == status.st_dev)
            ::unlinkat(folder->Fd(), name.c_str(), 0);
    }
}

std::vector<SnapshotEntry> CSnapshotFolder::List(std::vector<SkippedSnapshot>* skipped) const
{
    std::vector<SnapshotEntry> entries;
    const std::optional<CPrivateFolder> folder = OpenTrusted(m_path);
    if (!folder)
        return entries;
    std::vector<std::string> names = Names(*folder);
    // Gives `skipped` a steady order by name; the entries are sorted again below.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.front() == '.' || !EndsWith(name, kSnapshotExtension))
            continue;
        CSnapshotReader reader(m_path + "/" + name);
        if (!reader.Open()) {
            if (skipped != nullptr)
                skipped->push_back({name, reader.Error()});
            continue;
        }
        entries.push_back({name.substr(0, name.size() - std::string(kSnapshotExtension).size()), m_path + "/" + name,
                           reader.Info(), reader.TotalRows(), reader.FileSize()});
    }
    std::sort(entries.begin(), entries.end(), [](const SnapshotEntry& a, const SnapshotEntry& b) {
        // The times are compared as text, so "newest first" holds only while takenUtc is written
        // in a form that sorts as time does. Equal times fall back on the id, which keeps the
        // order the same from call to call.
        return a.info.takenUtc != b.info.takenUtc ? a.info.takenUtc > b.info.takenUtc : a.id > b.id;
    });
    return entries;
}

std::vector<SnapshotEntry> CSnapshotFolder::List(const std::string& server, const std::string& database,
                                                 std::vector<SkippedSnapshot>* skipped) const
{
    // `skipped` still covers the whole folder, since a file that cannot be read does not say which
    // database it belongs to.
    std::vector<SnapshotEntry> entries = List(skipped);
    std::erase_if(entries,
                  [&](const SnapshotEntry& e) { return e.info.server != server || e.info.database != database; });
    return entries;
}

std::optional<SnapshotEntry> CSnapshotFolder::Find(const std::string& id) const
{
    // An id names a file of this folder only.
    if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos)
        return std::nullopt;
    const std::optional<CPrivateFolder> folder = OpenTrusted(m_path);
    const std::string name = id + kSnapshotExtension;
    struct stat status {};
    if (!folder || ::fstatat(folder->Fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    SnapshotEntry entry{id, m_path + "/" + name, {}, 0, 0};
    // When the file does not open as a snapshot the entry is still returned, with empty info and
    // zero counts, so that a caller can tell a bad snapshot from an id that does not exist.
    if (CSnapshotReader reader(entry.path); reader.Open()) {
        entry.info = reader.Info();
        entry.rows = reader.TotalRows();
        entry.bytes = reader.FileSize();
    }
    return entry;
}

void CSnapshotFolder::Prune(const std::string& server, const std::string& database, int keep,
                            const std::vector<std::string>& spare) const
{
    const std::optional<CPrivateFolder> folder = OpenTrusted(m_path);
    if (!folder)
        return;
    int kept = 0;
    // The list runs from newest to oldest, and a spared snapshot takes up a place too. With keep
    // 2, snapshots A, B, C, D and D spared, A and B stay, C goes and D stays, so three remain.
    // Files that List skips are not removed here.
    for (const SnapshotEntry& entry : List(server, database)) {
        const bool spared = std::find(spare.begin(), spare.end(), entry.id) != spare.end();
        if (spared || kept < keep) {
            ++kept;
            continue;
        }
        ::unlinkat(folder->Fd(), (entry.id + kSnapshotExtension).c_str(), 0);
    }
}
