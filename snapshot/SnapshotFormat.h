#pragma once
#include "db/TableColumn.h"
#include "settings/SqliteHandles.h"

#include <string>
#include <vector>

// A snapshot is one SQLite 3 file, <id>.snapshot: the table `snapshot` (name, value) says
// when and from where it was taken; `kept_table` and `kept_column` describe each of the
// restore's tables as the server had it; `rows_<table>` holds its rows in the order read, one
// BLOB per column (the driver's bytes, NULL as NULL). The checksums are CSha256's: per table
// over its rows, and one over everything the file says about itself (docs/operating.md: every run can be undone).

// What a snapshot says about itself. Texts of the server side are GBK bytes.
struct SnapshotInfo {
    std::string takenUtc;  // 2026-12-16T14:46:39.123Z
    std::string version;   // of the program that took it
    std::string job;       // init, migrate, restore or undo
    std::string server;    // as system.cfg names them
    std::string database;
    std::string user;     // never the password
    std::string driver;   // the driver's label (psqlODBC, ...)
    std::string outcome;  // what the run did; written after it, outside the checksum
    // What the server said its own name and the database's are (CDatabase::ServerIdentity);
    // empty where it could not say, and in snapshots taken before it was asked.
    std::string serverIdentity;
};

// One of the tables as kept.
struct KeptTable {
    std::string name;
    bool present = true;  // whether the server had the table at all
    std::vector<TableColumn> columns;
    long long rows = 0;
    std::string sha256;  // over its rows
};

// What a run that kept a snapshot did, as its outcome says it.
namespace snapshot_outcome {
constexpr const char* unfinished = "unfinished";  // the run has not said (it runs, or was killed)
constexpr const char* migrated = "migrated";
constexpr const char* restored = "restored";
constexpr const char* undone = "undone";
constexpr const char* failed = "failed";  // its open transaction rolled back
constexpr const char* interrupted = "interrupted";
}  // namespace snapshot_outcome

constexpr const char* kSnapshotExtension = ".snapshot";

// The checksum over everything the file says about itself and its tables but the outcome.
std::string DescriptionChecksum(const SnapshotInfo& info, const std::vector<KeptTable>& tables);

// The name of the SQLite table that holds a kept table's rows.
std::string RowsTableName(const std::string& table);

// Opens a database file by a name that leads through a folder's descriptor
// (CPrivateFolder::PinnedPath) with sqlite3_open_v2's `flags`, and SQLite keeps that name as
// given: its own would follow the link to the folder's path, which may lead elsewhere by then.
// The journal beside it is reached the same way. `result` gets SQLite's result code.
SqlitePtr OpenPinnedDatabase(const std::string& pinnedPath, int flags, int& result);
