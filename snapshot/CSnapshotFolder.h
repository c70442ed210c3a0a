#pragma once
#include "snapshot/SnapshotFormat.h"
#include "settings/SettingsWriteFailure.h"
#include "support/CPrivateFolder.h"

#include <optional>
#include <string>
#include <vector>

// One snapshot as the folder lists it.
struct SnapshotEntry {
    std::string id;  // the file's name without .snapshot
    std::string path;
    SnapshotInfo info;
    long long rows = 0;   // of every table together
    long long bytes = 0;  // the file's size
};

// A file of the folder that is not listed, and why (English).
struct SkippedSnapshot {
    std::string name;
    std::string reason;
};

// The folder that keeps the snapshots: KOBALIN_SNAPSHOT_DIR, else the profile's [Snapshots]
// Directory, else $XDG_STATE_HOME/kobalin/snapshots (beside the diagnostic log's default
// place). How many it keeps of each database is the profile's [Snapshots] Keep.
//
// An undo writes what a snapshot holds into the database, staff logins and rights included,
// so snapshots are trusted only from a folder of the user's own that nobody else may write
// to, and only in files of the user's own that nobody else may read or write
// (CPrivateFolder); a folder reached through a link is judged where it leads.
class CSnapshotFolder {
public:
    static constexpr int kDefaultKeep = 20;

    CSnapshotFolder();
    explicit CSnapshotFolder(std::string path);

    const std::string& Path() const { return m_path; }
    // [Snapshots] Keep: how many snapshots of each server and database are kept; 0 turns
    // snapshots off. A value that is not a whole number from 0 up is passed over.
    static int Keep();

    // Creates the folder (and what is missing above it) readable by its owner only (0700),
    // then checks it as Check does; false, with why, when it cannot be made or trusted.
    bool Prepare(SettingsWriteFailure& failure) const;
    // Whether Prepare could make the folder, or it is there, and a snapshot of about `bytes`
    // could be written into it, without making or writing anything (a dry run).
    bool CouldKeep(unsigned long long bytes, SettingsWriteFailure& failure) const;
    // Whether snapshots may be kept in and read from the folder: false, with why, for a folder
    // of another user's or one that others may write to. A folder that is not there holds none.
    bool Check(SettingsWriteFailure& failure) const;
    // Removes temporary files that runs killed while writing left behind: only this user's,
    // unchanged for a minute and not locked by a writer.
    void RemoveLeftovers() const;

    // The snapshots that can be read and trusted, newest first: all, or those of one server
    // and database. Each other file named like a snapshot goes to `skipped`, with why.
    std::vector<SnapshotEntry> List(std::vector<SkippedSnapshot>* skipped = nullptr) const;
    std::vector<SnapshotEntry> List(const std::string& server, const std::string& database,
                                    std::vector<SkippedSnapshot>* skipped = nullptr) const;
    // The snapshot of that id when a file has its name; what it says only when it reads
    // (CSnapshotReader then says why not).
    std::optional<SnapshotEntry> Find(const std::string& id) const;

    // Removes the snapshots of the server and database beyond the newest `keep`, never one
    // whose id is in `spare`.
    void Prune(const std::string& server, const std::string& database, int keep,
               const std::vector<std::string>& spare) const;

private:
    std::string m_path;
};

// Why snapshots are not kept in or read from the folder `path`, as CPrivateFolder found it;
// none when it is trusted or not there.
SettingsWriteFailure FolderRefusal(const std::string& path, const CPrivateFolder::Verdict& verdict);
