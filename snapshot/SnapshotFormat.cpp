#include "snapshot/SnapshotFormat.h"

#include "snapshot/CSha256.h"

#include <cstring>

namespace {

// The system's file access for SQLite, but with names taken as they are given (they are
// absolute): no link in them is resolved.
int KeepName(sqlite3_vfs*, const char* name, int size, char* out)
{
    if (std::strlen(name) >= static_cast<std::size_t>(size))
        return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
}

const char* PinnedVfs()
{
    static const char* const name = [] {
        static sqlite3_vfs pinned = *sqlite3_vfs_find(nullptr);
        pinned.zName = "kobalin-pinned";
        pinned.xFullPathname = KeepName;
        sqlite3_vfs_register(&pinned, 0);
        return pinned.zName;
    }();
    return name;
}

}  // namespace

SqlitePtr OpenPinnedDatabase(const std::string& pinnedPath, int flags, int& result)
{
    sqlite3* raw = nullptr;
    result = sqlite3_open_v2(pinnedPath.c_str(), &raw, flags, PinnedVfs());
    return SqlitePtr(raw);
}

std::string DescriptionChecksum(const SnapshotInfo& info, const std::vector<KeptTable>& tables)
{
    CSha256 sha;
    for (const std::string* field :
         {&info.takenUtc, &info.version, &info.job, &info.server, &info.database, &info.user, &info.driver})
        sha.AddField(*field);
    // Only where it was said, so that the checksums of older snapshots stay as they were.
    if (!info.serverIdentity.empty())
        sha.AddField(info.serverIdentity);
    for (const KeptTable& table : tables) {
        sha.AddField(table.name);
        sha.AddField(table.present ? 1 : 0);
        sha.AddField(table.rows);
        sha.AddField(table.sha256);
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

std::string RowsTableName(const std::string& table) { return "\"rows_" + table + "\""; }
