/*
 * Opens a snapshot, an SQLite file, once its folder and the file itself are found trustworthy, and
 * reads it back. Open loads the description and the list of tables with their columns into memory;
 * Verify and ReadRows build on those and come after it. Rows are not held but handed one at a time
 * to a callback, which is also how Verify recomputes each table's checksum. Methods that fail
 * leave the reason in m_error through Fail. SetSnapshotOutcome stands apart: it opens the file by
 * the same checks, but to change one value.
 */
#include "snapshot/CSnapshotReader.h"

#include "snapshot/CSha256.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <optional>

namespace {

// Gives an empty pointer when the SQL does not compile, for instance because a table is not there;
// callers take that as the sign of a file that is no snapshot.
SqliteStatement Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    return SqliteStatement(raw);
}

// Copies by length, so NUL bytes within a value survive. NULL and an empty value both come back as
// an empty string; where the difference matters, the column's type has to be asked first, as
// ReadRows does.
std::string Bytes(sqlite3_stmt* statement, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return data != nullptr && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Not there or not to be opened is not distrust: the caller says it as of a file it cannot read.
bool Distrusted(const CPrivateFolder::Verdict& verdict)
{
    return verdict.kind != CPrivateFolder::Verdict::missing && verdict.kind != CPrivateFolder::Verdict::unreadable;
}

// Opens the folder of `path` into `folder` and checks it and the file `name` of it: what the
// file's descriptor says, or none, with why in `error`, and `refused` when they are there but
// not to be trusted.
std::optional<struct stat> CheckTrusted(const std::string& path, CPrivateFolder& folder, std::string& name,
                                        std::string& error, bool& refused)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Without a slash, npos + 1 wraps round to 0 and the whole path is the name; "/s/x.snapshot"
    // gives the folder "/s" and the name "x.snapshot".
    name = path.substr(slash + 1);
    if (const CPrivateFolder::Verdict verdict = folder.Open(dir); !verdict.Trusted()) {
        refused = Distrusted(verdict);
        error = "the folder " + dir + " " + verdict.Text() +
                (refused ? ": only a folder of the user's own that nobody else may write to is trusted" : "");
        return std::nullopt;
    }
    CUniqueFd checked;
    struct stat status {};
    // This descriptor serves the check alone. SQLite opens the file by name for itself later,
    // which is why the status is returned for comparison with what the name leads to then.
    if (const CPrivateFolder::Verdict verdict = folder.OpenFile(name, O_RDONLY, checked, &status); !verdict.Trusted()) {
        refused = Distrusted(verdict);
        error =
            "the file " + path + " " + verdict.Text() +
            (refused ? ": only a regular file of the user's own that nobody else may read or write is trusted" : "");
        return std::nullopt;
    }
    return status;
}

// The snapshot file at `path` opened for SQLite, read-write (or, where `readOnlyToo` and
// it may not be written, read-only), once the folder and the file are found trustworthy;
// else none, with why in `error` and `refused` set when it is not trusted. `size`: the
// file's size as its descriptor says.
SqlitePtr OpenTrustedSnapshot(const std::string& path, CPrivateFolder& folder, bool readOnlyToo, std::string& error,
                              bool& refused, long long& size)
{
    refused = false;
    std::string name;
    const std::optional<struct stat> status = CheckTrusted(path, folder, name, error, refused);
    if (!status)
        return nullptr;
    size = status->st_size;
    const std::string pinned = folder.PinnedPath(name);
    int opened = SQLITE_OK;
    // Read-write where allowed, so that an outcome's update cut short is rolled back first.
    SqlitePtr db = OpenPinnedDatabase(pinned, SQLITE_OPEN_READWRITE, opened);
    // A reader can do with a file it may only read; SetSnapshotOutcome passes false, since it has
    // to write.
    if (opened != SQLITE_OK && readOnlyToo)
        db = OpenPinnedDatabase(pinned, SQLITE_OPEN_READONLY, opened);
    if (opened != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle holds the
        // message; no handle means that there was no memory for one.
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db.get()) : "out of memory");
        return nullptr;
    }
    // Only the folder's user can put another file under the name meanwhile; still, SQLite
    // must have opened the file that was checked.
    struct stat named {};
    if (::fstatat(folder.Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != status->st_dev ||
        named.st_ino != status->st_ino) {
        refused = true;
        error = "the file " + path + " was replaced while it was opened";
        return nullptr;
    }
    return db;
}

}  // namespace

CSnapshotReader::CSnapshotReader(std::string path) : m_path(std::move(path)) {}

bool CSnapshotReader::Fail(const std::string& error)
{
    m_error = error;
    return false;
}

bool CSnapshotReader::Open()
{
    std::string error;
    m_db = OpenTrustedSnapshot(m_path, m_folder, true, error, m_refused, m_size);
    if (!m_db)
        return Fail(error);
    // Rows are streamed: a small page cache does, however many there are. A run writing its
    // outcome holds the file for a moment.
    sqlite3_busy_timeout(m_db.get(), 5000);
    // query_only refuses changes through this connection although the file may be open read-write.
    // The negative cache size is in KiB, so the cache stays at about 512 KiB.
    sqlite3_exec(m_db.get(), "PRAGMA query_only=ON; PRAGMA cache_size=-512", nullptr, nullptr, nullptr);
    return ReadInfo() && ReadTables();
}

// Reads the name and value pairs into a map first, so their order in the file does not matter,
// then takes out the ones a snapshot must have. The first one missing fails the whole read and is
// named in the error.
bool CSnapshotReader::ReadInfo()
{
    const SqliteStatement select = Prepare(m_db.get(), "SELECT name, value FROM snapshot");
    if (!select)
        return Fail("not a snapshot: " + std::string(sqlite3_errmsg(m_db.get())));
    std::map<std::string, std::string> values;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select.get())) == SQLITE_ROW)
        values[Bytes(select.get(), 0)] = Bytes(select.get(), 1);
    // The loop ends on an error as well as at the last row; only SQLITE_DONE means that all rows
    // were read.
    if (stepped != SQLITE_DONE)
        return Fail(sqlite3_errmsg(m_db.get()));
    const std::pair<const char*, std::string*> fields[] = {{"taken", &m_info.takenUtc},    {"version", &m_info.version},
                                                           {"job", &m_info.job},           {"server", &m_info.server},
                                                           {"database", &m_info.database}, {"user", &m_info.user},
                                                           {"driver", &m_info.driver},     {"outcome", &m_info.outcome},
                                                           {"checksum", &m_checksum}};
    for (const auto& [name, value] : fields) {
        const auto found = values.find(name);
        if (found == values.end())
            return Fail(std::string("the snapshot does not say its ") + name);
        *value = found->second;
    }
    // Older snapshots do not say it.
    if (const auto found = values.find("server_identity"); found != values.end())
        m_info.serverIdentity = found->second;
    return true;
}

bool CSnapshotReader::ReadTables()
{
    const SqliteStatement tables =
        Prepare(m_db.get(), "SELECT position, name, present, row_count, sha256 FROM kept_table ORDER BY position");
    // Compiled once and run again for each table, with the table's position bound to its
    // parameter.
    const SqliteStatement columns =
        Prepare(m_db.get(), "SELECT name, type_name, sql_type, size, digits, nullable, is_identity FROM kept_column "
                            "WHERE table_position = ? ORDER BY position");
    if (!tables || !columns)
        return Fail("not a snapshot: " + std::string(sqlite3_errmsg(m_db.get())));
    int stepped = SQLITE_ROW;
    // Both loops share `stepped`. After a table's last column it is SQLITE_DONE and the outer step
    // overwrites it; after an error the break keeps it, so that the check below the loop sees it
    // and the half-read table is not added.
    while ((stepped = sqlite3_step(tables.get())) == SQLITE_ROW) {
        KeptTable table{Bytes(tables.get(), 1),
                        sqlite3_column_int(tables.get(), 2) != 0,
                        {},
                        sqlite3_column_int64(tables.get(), 3),
                        Bytes(tables.get(), 4)};
        sqlite3_bind_int64(columns.get(), 1, sqlite3_column_int64(tables.get(), 0));
        while ((stepped = sqlite3_step(columns.get())) == SQLITE_ROW) {
            const auto number = [&](int i) { return sqlite3_column_int(columns.get(), i); };
            table.columns.push_back({Bytes(columns.get(), 0), Bytes(columns.get(), 1), number(2),
                                     sqlite3_column_int64(columns.get(), 3), number(4), number(5), number(6) != 0});
        }
        // A statement that has been stepped takes no new binding until it is reset, so without
        // this the next table could not bind its position.
        sqlite3_reset(columns.get());
        if (stepped != SQLITE_DONE)
            break;
        m_tables.push_back(std::move(table));
    }
    if (stepped != SQLITE_DONE)
        return Fail(sqlite3_errmsg(m_db.get()));
    return true;
}

// Adds up the counts the snapshot records, without reading the rows; Verify is what compares them
// with the rows.
long long CSnapshotReader::TotalRows() const
{
    long long rows = 0;
    for (const KeptTable& table : m_tables)
        rows += table.rows;
    return rows;
}

// Goes from the file to its contents: first SQLite's own check of its structure, then the checksum
// over the description, then each table's rows. The rows come last because they are judged by the
// counts and checksums in that description.
bool CSnapshotReader::Verify()
{
    const SqliteStatement check = Prepare(m_db.get(), "PRAGMA quick_check");
    if (!check || sqlite3_step(check.get()) != SQLITE_ROW)
        return Fail("the file is damaged: " + std::string(sqlite3_errmsg(m_db.get())));
    // quick_check answers with the single row "ok", or with rows that tell of damage, of which the
    // first is reported.
    if (const std::string verdict = Bytes(check.get(), 0); verdict != "ok")
        return Fail("the file is damaged: " + verdict);
    if (DescriptionChecksum(m_info, m_tables) != m_checksum)
        return Fail("what the snapshot says about itself does not match its checksum");
    for (const KeptTable& table : m_tables) {
        // The fields go in one after another in rowid order, so, unlike with CRowSetDigest, the
        // same rows in another order give another checksum.
        CSha256 sha;
        long long rows = 0;
        const bool read = ReadRows(table, [&](const TableRow& row) {
            for (const std::optional<std::string>& value : row)
                sha.AddField(value ? std::optional<std::string_view>(*value) : std::nullopt);
            ++rows;
            return true;
        });
        // The callback never stops the reading, so false here means that it failed and ReadRows
        // has already set the error.
        if (!read)
            return false;
        // A table that was not present yields no rows, so it passes only with a recorded count of
        // 0 and the checksum of no bytes at all.
        if (rows != table.rows || sha.HexDigest() != table.sha256)
            return Fail("the rows of table " + table.name + " do not match their checksum");
    }
    return true;
}

// Hands each row to `row` until it returns false. That also makes the result false but sets no
// error, so a caller whose callback can stop must keep its own reason. A table that was not
// present counts as read, without a call.
bool CSnapshotReader::ReadRows(const KeptTable& table, const std::function<bool(const TableRow&)>& row)
{
    if (!table.present)
        return true;
    const SqliteStatement select =
        Prepare(m_db.get(), "SELECT * FROM " + RowsTableName(table.name) + " ORDER BY rowid");
    if (!select)
        return Fail("the rows of table " + table.name + " cannot be read: " + sqlite3_errmsg(m_db.get()));
    const int count = sqlite3_column_count(select.get());
    // Value i of a row belongs to table.columns[i], which holds only while both have the same
    // number of columns.
    if (count != static_cast<int>(table.columns.size()))
        return Fail("the rows of table " + table.name + " do not have the table's columns");
    // One row object is filled anew for each row, so a callback must copy what it wants to keep
    // after it returns.
    TableRow values(static_cast<std::size_t>(count));
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select.get())) == SQLITE_ROW) {
        for (int i = 0; i < count; ++i) {
            const int type = sqlite3_column_type(select.get(), i);
            // Only NULL and blobs are accepted, so that SQLite never converts a value and the
            // bytes hashed and handed on are the ones stored.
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

// Replaces the outcome in a finished snapshot and leaves the recorded checksum as it is. False
// covers every cause alike: a file that is not trusted, cannot be written or stays locked for
// longer than the five seconds waited.
bool SetSnapshotOutcome(const std::string& path, const std::string& outcome)
{
    CPrivateFolder folder;
    std::string error;
    bool refused = false;
    long long size = 0;
    const SqlitePtr db = OpenTrustedSnapshot(path, folder, false, error, refused, size);
    if (!db)
        return false;
    sqlite3_busy_timeout(db.get(), 5000);
    // Declared after `db`, so it is finalized first; sqlite3_close refuses to close a connection
    // that still has statements.
    const SqliteStatement update = Prepare(db.get(), "UPDATE snapshot SET value = ? WHERE name = 'outcome'");
    if (!update)
        return false;
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy; `outcome` outlives the
    // step below, so they stay valid.
    sqlite3_bind_blob(update.get(), 1, outcome.data(), static_cast<int>(outcome.size()), SQLITE_STATIC);
    return sqlite3_step(update.get()) == SQLITE_DONE;
}
