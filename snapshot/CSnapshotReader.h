#pragma once
#include "snapshot/SnapshotFormat.h"
#include "support/CPrivateFolder.h"

#include <functional>
#include <string>
#include <vector>

// Reads one snapshot file: what it says about itself, its tables, its rows, and whether it
// holds exactly what its checksums say. Reading changes nothing in it. Each step says false
// when it fails, with what went wrong in Error(). Only a file that can be trusted is read: a
// regular file of the user's own that nobody else may read or write, in a folder of the
// user's own that nobody else may write to (CPrivateFolder); it is checked through the
// descriptor it was opened with, and SQLite reaches it through the folder's descriptor.
class CSnapshotReader {
public:
    explicit CSnapshotReader(std::string path);

    // Opens the file and reads what it says about itself and its tables. False when it cannot,
    // or when it is not trusted (Refused()).
    bool Open();
    bool Refused() const { return m_refused; }
    long long FileSize() const { return m_size; }
    const SnapshotInfo& Info() const { return m_info; }
    const std::vector<KeptTable>& Tables() const { return m_tables; }
    long long TotalRows() const;

    // Whether the file is whole: SQLite finds its structure sound, the description agrees
    // with its checksum, and every table's rows with its count and checksum.
    bool Verify();
    // Hands each kept row of the table to `row`, in the order kept, while it says true.
    bool ReadRows(const KeptTable& table, const std::function<bool(const TableRow&)>& row);

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& error);
    bool ReadInfo();
    bool ReadTables();

    const std::string m_path;
    CPrivateFolder m_folder;  // before m_db: SQLite reaches the file through its descriptor
    SqlitePtr m_db;
    bool m_refused = false;
    long long m_size = 0;
    SnapshotInfo m_info;
    std::string m_checksum;
    std::vector<KeptTable> m_tables;
    std::string m_error;
};

// Writes the run's outcome into the snapshot at `path`, a file trusted as the reader's are;
// false when it cannot.
bool SetSnapshotOutcome(const std::string& path, const std::string& outcome);
