#pragma once
#include "jobs/SnapshotFormat.h"
#include "settings/SettingsWriteFailure.h"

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

// The folder that keeps the snapshots: KOBALIN_SNAPSHOT_DIR, else the profile's [Snapshots]
// Directory, else $XDG_STATE_HOME/kobalin/snapshots (beside the diagnostic log's default
// place). How many it keeps of each database is the profile's [Snapshots] Keep.
class CSnapshotFolder {
public:
    static constexpr int kDefaultKeep = 20;

    CSnapshotFolder();
    explicit CSnapshotFolder(std::string path);

    const std::string& Path() const { return m_path; }
    // [Snapshots] Keep: how many snapshots of each server and database are kept; 0 turns
    // snapshots off. A value that is not a whole number from 0 up is passed over.
    static int Keep();

    // Creates the folder (and what is missing above it) readable by its owner only (0700).
    bool Prepare(SettingsWriteFailure& failure) const;
    // Whether Prepare could make the folder, or it is there, and a snapshot of about `bytes`
    // could be written into it, without making or writing anything (a dry run).
    bool CouldKeep(unsigned long long bytes, SettingsWriteFailure& failure) const;
    // Removes temporary files that runs killed while writing left behind: only this user's,
    // unchanged for a minute and not locked by a writer.
    void RemoveLeftovers() const;

    // The snapshots that can be read, newest first: all, or those of one server and database.
    std::vector<SnapshotEntry> List() const;
    std::vector<SnapshotEntry> List(const std::string& server, const std::string& database) const;
    std::optional<SnapshotEntry> Find(const std::string& id) const;

    // Removes the snapshots of the server and database beyond the newest `keep`, never one
    // whose id is in `spare`.
    void Prune(const std::string& server, const std::string& database, int keep,
               const std::vector<std::string>& spare) const;

private:
    std::string m_path;
};
