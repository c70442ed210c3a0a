/*
 * Hashes a snapshot's description field by field and names the SQLite tables that hold its rows.
 */
#include "jobs/SnapshotFormat.h"

#include "jobs/CSha256.h"

// The order of the AddField calls is part of the checksum: moving or adding one changes the digest
// computed for snapshots already written.
std::string DescriptionChecksum(const SnapshotInfo& info, const std::vector<KeptTable>& tables)
{
    CSha256 sha;
    for (const std::string* field : {&info.takenUtc, &info.version, &info.job, &info.server, &info.database,
                                     &info.user, &info.driver})
        sha.AddField(*field);
    for (const KeptTable& table : tables) {
        sha.AddField(table.name);
        sha.AddField(table.present ? 1 : 0);
        sha.AddField(table.rows);
        sha.AddField(table.sha256);
        // Fixes where this table's columns end and the next table begins.
        sha.AddField(static_cast<long long>(table.columns.size()));
        for (const TableColumn& column : table.columns) {
            sha.AddField(column.name);
            sha.AddField(column.typeName);
            sha.AddField(column.sqlType);
            sha.AddField(column.size);
            sha.AddField(column.digits);
            sha.AddField(column.nullable);
            sha.AddField(column.identity ? 1 : 0);
        }
    }
    return sha.HexDigest();
}

// The double quotes, SQL's for identifiers, are part of the result.
std::string RowsTableName(const std::string& table) { return "\"rows_" + table + "\""; }
