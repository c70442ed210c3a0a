/*
 * Loads a snapshot's description from a SQLite file, checks it against its checksums and streams
 * its rows. Open must succeed before Verify or ReadRows: it fills m_info, m_checksum and m_tables,
 * which they compare with or read through. Verify runs on ReadRows, so hashing and plain reading
 * share one path and one set of format checks. Errors found here go through Fail, which keeps the
 * last message for Error(). SetSnapshotOutcome stands apart: it opens its own writable connection
 * for one update.
 */
#include "jobs/CSnapshotReader.h"

#include "jobs/CSha256.h"

#include <map>
#include <optional>

namespace {

SqliteStatement Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    return SqliteStatement(raw);
}

// Gives an empty string both for NULL and for a zero-length value, since SQLite hands back a null
// pointer for either. A caller that must tell them apart has to look at the column type first, as
// ReadRows does.
std::string Bytes(sqlite3_stmt* statement, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return data != nullptr && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

CSnapshotReader::CSnapshotReader(std::string path) : m_path(std::move(path)) {}

bool CSnapshotReader::Fail(const std::string& error)
{
    m_error = error;
    return false;
}

// Meant for one call per reader: ReadTables appends to m_tables, so a second call would list each
// table twice.
bool CSnapshotReader::Open()
{
    sqlite3* raw = nullptr;
    // Read-write where allowed, so that an outcome's update cut short is rolled back first.
    int opened = sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    if (opened != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, so it is closed before the
        // second try reuses the pointer. Closing null does nothing.
        sqlite3_close(raw);
        raw = nullptr;
        opened = sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    // Owned before the result is checked, so that the error text can still be read from the handle
    // and the handle is freed on failure too.
    m_db.reset(raw);
    if (opened != SQLITE_OK)
        return Fail("cannot open " + m_path + ": " + (m_db ? sqlite3_errmsg(m_db.get()) : "out of memory"));
    // Rows are streamed: a small page cache does, however many there are. A run writing its
    // outcome holds the file for a moment.
    sqlite3_busy_timeout(m_db.get(), 5000);
    // The connection may be writable, so query_only is what keeps later statements from changing
    // the file. The negative cache size counts KiB: 512 KiB.
    sqlite3_exec(m_db.get(), "PRAGMA query_only=ON; PRAGMA cache_size=-512", nullptr, nullptr, nullptr);
    return ReadInfo() && ReadTables();
}

bool CSnapshotReader::ReadInfo()
{
    const SqliteStatement select = Prepare(m_db.get(), "SELECT name, value FROM snapshot");
    // Opening a file does not prove that it is a database, so a foreign file, or one without this
    // table, is reported here when the statement cannot be prepared.
    if (!select)
        return Fail("not a snapshot: " + std::string(sqlite3_errmsg(m_db.get())));
    std::map<std::string, std::string> values;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select.get())) == SQLITE_ROW)
        values[Bytes(select.get(), 0)] = Bytes(select.get(), 1);
    if (stepped != SQLITE_DONE)
        return Fail(sqlite3_errmsg(m_db.get()));
    const std::pair<const char*, std::string*> fields[] = {
        {"taken", &m_info.takenUtc}, {"version", &m_info.version}, {"job", &m_info.job},
        {"server", &m_info.server},  {"database", &m_info.database}, {"user", &m_info.user},
        {"driver", &m_info.driver},  {"outcome", &m_info.outcome}, {"checksum", &m_checksum}};
    // All nine names must be there, though a value may be empty; names not listed are ignored. The
    // writer adds the checksum row last, so a file that was never sealed is refused here.
    for (const auto& [name, value] : fields) {
        const auto found = values.find(name);
        if (found == values.end())
            return Fail(std::string("the snapshot does not say its ") + name);
        *value = found->second;
    }
    return true;
}

bool CSnapshotReader::ReadTables()
{
    const SqliteStatement tables =
        Prepare(m_db.get(), "SELECT position, name, present, row_count, sha256 FROM kept_table ORDER BY position");
    const SqliteStatement columns = Prepare(m_db.get(),
        "SELECT name, type_name, sql_type, size, digits, nullable, is_identity FROM kept_column "
        "WHERE table_position = ? ORDER BY position");
    if (!tables || !columns)
        return Fail("not a snapshot: " + std::string(sqlite3_errmsg(m_db.get())));
    int stepped = SQLITE_ROW;
    // Both loops share `stepped`: when the inner one ends in an error, the break leaves that code
    // for the check after the outer loop. A table is added only once its columns were read to the
    // end.
    while ((stepped = sqlite3_step(tables.get())) == SQLITE_ROW) {
        KeptTable table{Bytes(tables.get(), 1), sqlite3_column_int(tables.get(), 2) != 0, {},
                        sqlite3_column_int64(tables.get(), 3), Bytes(tables.get(), 4)};
        sqlite3_bind_int64(columns.get(), 1, sqlite3_column_int64(tables.get(), 0));
        while ((stepped = sqlite3_step(columns.get())) == SQLITE_ROW) {
            const auto number = [&](int i) { return sqlite3_column_int(columns.get(), i); };
            table.columns.push_back({Bytes(columns.get(), 0), Bytes(columns.get(), 1), number(2),
                                     sqlite3_column_int64(columns.get(), 3), number(4), number(5), number(6) != 0});
        }
        // A statement must be reset before it can be bound again, here for the next table's
        // position.
        sqlite3_reset(columns.get());
        if (stepped != SQLITE_DONE)
            break;
        m_tables.push_back(std::move(table));
    }
    if (stepped != SQLITE_DONE)
        return Fail(sqlite3_errmsg(m_db.get()));
    return true;
}

// Adds up the counts the snapshot states, without reading rows; Verify is what compares them with
// the rows.
long long CSnapshotReader::TotalRows() const
{
    long long rows = 0;
    for (const KeptTable& table : m_tables)
        rows += table.rows;
    return rows;
}

// Goes from structure to description to rows, and stops at the first mismatch. The last step reads
// every kept row, so its time grows with the snapshot.
bool CSnapshotReader::Verify()
{
    const SqliteStatement check = Prepare(m_db.get(), "PRAGMA quick_check");
    if (!check || sqlite3_step(check.get()) != SQLITE_ROW)
        return Fail("the file is damaged: " + std::string(sqlite3_errmsg(m_db.get())));
    if (const std::string verdict = Bytes(check.get(), 0); verdict != "ok")
        return Fail("the file is damaged: " + verdict);
    if (DescriptionChecksum(m_info, m_tables) != m_checksum)
        return Fail("what the snapshot says about itself does not match its checksum");
    for (const KeptTable& table : m_tables) {
        CSha256 sha;
        long long rows = 0;
        // Must feed the hash as CSnapshotWriter::AddRow does: value by value in column order, NULL
        // as nullopt. An absent table hands over no row, which matches the count 0 and the digest
        // of no input that AddAbsentTable stores.
        const bool read = ReadRows(table, [&](const TableRow& row) {
            for (const std::optional<std::string>& value : row)
                sha.AddField(value ? std::optional<std::string_view>(*value) : std::nullopt);
            ++rows;
            return true;
        });
        // The callback does not stop early, so false means a failed read, and ReadRows has already
        // set the error.
        if (!read)
            return false;
        if (rows != table.rows || sha.HexDigest() != table.sha256)
            return Fail("the rows of table " + table.name + " do not match their checksum");
    }
    return true;
}

// An absent table succeeds without a call. When `row` says false the result is false too, but
// Error() is left as it was, so the caller must know that it stopped the reading itself.
bool CSnapshotReader::ReadRows(const KeptTable& table, const std::function<bool(const TableRow&)>& row)
{
    if (!table.present)
        return true;
    // The rowid order is the order of insertion. The digest depends on it, so another order would
    // make a whole table look changed.
    const SqliteStatement select = Prepare(m_db.get(), "SELECT * FROM " + RowsTableName(table.name) + " ORDER BY rowid");
    if (!select)
        return Fail("the rows of table " + table.name + " cannot be read: " + sqlite3_errmsg(m_db.get()));
    const int count = sqlite3_column_count(select.get());
    if (count != static_cast<int>(table.columns.size()))
        return Fail("the rows of table " + table.name + " do not have the table's columns");
    // One buffer serves all rows: a callback that wants to keep values must copy them.
    TableRow values(static_cast<std::size_t>(count));
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select.get())) == SQLITE_ROW) {
        for (int i = 0; i < count; ++i) {
            // The type decides between NULL and an empty value, which Bytes would both return as
            // an empty string. Numbers and text are refused, because the writer binds only blobs
            // and NULL.
            const int type = sqlite3_column_type(select.get(), i);
            if (type != SQLITE_NULL && type != SQLITE_BLOB)
                return Fail("a value of table " + table.name + " is not kept as bytes");
            values[static_cast<std::size_t>(i)] =
                type == SQLITE_NULL ? std::nullopt : std::optional<std::string>(Bytes(select.get(), i));
        }
        if (!row(values))
            return false;
    }
    if (stepped != SQLITE_DONE)
        return Fail("the rows of table " + table.name + " cannot be read: " + sqlite3_errmsg(m_db.get()));
    return true;
}

bool SetSnapshotOutcome(const std::string& path, const std::string& outcome)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Takes the handle before the check, so it is closed on every return; the statement, declared
    // later, is finalized before it.
    const SqlitePtr db(raw);
    if (opened != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db.get(), 5000);
    const SqliteStatement update = Prepare(db.get(), "UPDATE snapshot SET value = ? WHERE name = 'outcome'");
    if (!update)
        return false;
    sqlite3_bind_blob(update.get(), 1, outcome.data(), static_cast<int>(outcome.size()), SQLITE_STATIC);
    return sqlite3_step(update.get()) == SQLITE_DONE;
}
