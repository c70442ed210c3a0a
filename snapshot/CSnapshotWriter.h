#pragma once
#include "snapshot/CSha256.h"
#include "snapshot/SnapshotFormat.h"
#include "settings/SettingsWriteFailure.h"
#include "support/CPrivateFolder.h"
#include "support/CUniqueFd.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Writes one snapshot into a folder, row by row: under a hidden temporary name (.<id>.partial),
// locked while it is written, flushed to the disk, then renamed to <id>.snapshot and the
// folder flushed, so that a snapshot is whole or absent. Each step says false when it
// fails, with the reason in Failure(); a writer given up removes its temporary file. The
// folder must be one snapshots are trusted from (CSnapshotFolder); it is opened once, and
// every file of it is reached through its descriptor.
class CSnapshotWriter {
public:
    explicit CSnapshotWriter(std::string folder);
    ~CSnapshotWriter();
    CSnapshotWriter(const CSnapshotWriter&) = delete;
    CSnapshotWriter& operator=(const CSnapshotWriter&) = delete;

    // Creates the temporary file (0600) and writes what the snapshot says about itself.
    bool Begin(const SnapshotInfo& info);
    // The tables, in the order they are kept.
    bool BeginTable(const std::string& name, const std::vector<TableColumn>& columns);
    bool AddRow(const TableRow& row);
    bool EndTable();
    bool AddAbsentTable(const std::string& name);
    // Seals the file and gives it its name: the snapshot's id.
    std::optional<std::string> Finish();

    const SettingsWriteFailure& Failure() const { return m_failure; }

    // From any thread, for a process that ends while the snapshot is written: removes the
    // temporary file, so that nothing of a copy never finished stays behind.
    void RemoveTemporaryFile() const noexcept;

private:
    bool Fail(SettingsWriteFailure::Reason reason, const std::string& path, int systemError,
              const std::string& detail = {});
    bool SqlFailed(const char* what);
    bool Execute(const std::string& sql);
    bool Reserve(const std::string& base);
    bool Publish();
    void GiveUp() noexcept;

    const std::string m_folder;
    CPrivateFolder m_dir;  // m_folder, opened
    std::string m_id;
    mutable std::mutex m_partialLock;  // m_partialName, for RemoveTemporaryFile
    std::string m_partialName;         // in the folder
    std::string m_partial;             // the same, for messages
    CUniqueFd m_fd;                    // the temporary file, locked while written
    SqlitePtr m_db;
    SqliteStatement m_insert;
    SnapshotInfo m_info;
    std::vector<KeptTable> m_tables;
    std::unique_ptr<CSha256> m_rowHash;  // of the table being written
    SettingsWriteFailure m_failure;
};
