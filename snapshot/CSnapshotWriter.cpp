/*
 * Builds a snapshot as an SQLite database under a temporary name and gives it its final name once
 * it is complete and flushed. Begin reserves the names, creates the schema and opens one
 * transaction; each table then goes through BeginTable, AddRow per row and EndTable, or through
 * AddAbsentTable, and Finish adds the checksum, commits and publishes. Counts and row hashes
 * gather in m_tables while the rows stream out, and the description checksum is made from them at
 * the end. A failed step ends in Fail, which drops the temporary file, so the writer cannot go on
 * after a false.
 */
#include "snapshot/CSnapshotWriter.h"

#include "snapshot/CSnapshotFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// Column and type names are BLOB because they are kept as the server's own bytes, which need not
// be the UTF-8 that SQLite expects of TEXT.
constexpr const char* kSchema =
    "CREATE TABLE snapshot (name TEXT PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE kept_table (position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, present INTEGER NOT NULL,"
    " row_count INTEGER NOT NULL, sha256 TEXT NOT NULL);"
    "CREATE TABLE kept_column (table_position INTEGER NOT NULL, position INTEGER NOT NULL, name BLOB NOT NULL,"
    " type_name BLOB NOT NULL, sql_type INTEGER NOT NULL, size INTEGER NOT NULL, digits INTEGER NOT NULL,"
    " nullable INTEGER NOT NULL, is_identity INTEGER NOT NULL, PRIMARY KEY (table_position, position));";

// 2026-12-16T14:46:39.123Z gives 20261216-144639-123.
std::string IdOf(const std::string& takenUtc)
{
    std::string digits;
    for (const char c : takenUtc) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    // Date, time and milliseconds need 8 + 6 + 3 digits. 2026-12-16T14:46:39Z has only 14, so its
    // id is the plain word, and Reserve tells several of those apart by number.
    if (digits.size() < 17)
        return "snapshot";
    return digits.substr(0, 8) + "-" + digits.substr(8, 6) + "-" + digits.substr(14, 3);
}

// SQLite takes no copy of the bytes (SQLITE_STATIC), so they must stay alive and unchanged until
// the statement has been stepped.
void BindBytes(sqlite3_stmt* statement, int index, const std::string& bytes)
{
    if (bytes.empty())
        sqlite3_bind_zeroblob(statement, index, 0);  // an empty value, not NULL
    else
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

}  // namespace

CSnapshotWriter::CSnapshotWriter(std::string folder) : m_folder(std::move(folder)) {}

// After a successful Finish the temporary name is already empty, so this unlinks nothing.
CSnapshotWriter::~CSnapshotWriter() { GiveUp(); }

bool CSnapshotWriter::Fail(SettingsWriteFailure::Reason reason, const std::string& path, int systemError,
                           const std::string& detail)
{
    // `path` may refer to m_partial, which GiveUp clears, so the failure is filled in before
    // GiveUp runs.
    m_failure.reason = reason;
    m_failure.path = path;
    m_failure.systemError = systemError;
    m_failure.detail = detail;
    GiveUp();
    return false;
}

bool CSnapshotWriter::SqlFailed(const char* what)
{
    // Copied at once, because Fail closes the connection that owns the message. SQLite gives no
    // handle at all when it cannot allocate one, hence the words for a null m_db.
    const std::string words = m_db ? sqlite3_errmsg(m_db.get()) : "out of memory";
    return Fail(SettingsWriteFailure::notWritten, m_partial, 0,
                words + (*what != '\0' ? std::string(" (") + what + ")" : ""));
}

bool CSnapshotWriter::Execute(const std::string& sql)
{
    return sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || SqlFailed("");
}

void CSnapshotWriter::GiveUp() noexcept
{
    // The statement goes before its connection: sqlite3_close refuses while a statement is still
    // prepared.
    m_insert.reset();
    m_db.reset();
    {
        const std::lock_guard guard(m_partialLock);
        if (!m_partialName.empty())
            ::unlinkat(m_dir.Fd(), m_partialName.c_str(), 0);
        m_partialName.clear();
    }
    m_partial.clear();
    m_fd = CUniqueFd();
}

void CSnapshotWriter::RemoveTemporaryFile() const noexcept
{
    // The name is not cleared here. A later GiveUp finds no file to unlink, and a later Publish
    // has nothing to rename and fails, so no snapshot appears.
    const std::lock_guard guard(m_partialLock);
    if (!m_partialName.empty())
        ::unlinkat(m_dir.Fd(), m_partialName.c_str(), 0);
}

// Takes a name no other snapshot has, and its temporary file, locked: a run of another
// installation may write into the same folder in the same millisecond.
bool CSnapshotWriter::Reserve(const std::string& base)
{
    if (const CPrivateFolder::Verdict verdict = m_dir.Open(m_folder); !verdict.Trusted()) {
        const SettingsWriteFailure refusal = FolderRefusal(m_folder, verdict);
        return refusal ? Fail(refusal.reason, refusal.path, refusal.systemError, refusal.detail)
                       : Fail(SettingsWriteFailure::cannotCreate, m_folder, ENOENT);
    }
    // Tries the base itself, then base-2 up to base-99: 20261216-144639-123 is followed by
    // 20261216-144639-123-2.
    for (int n = 1; n < 100; ++n) {
        const std::string id = n == 1 ? base : base + "-" + std::to_string(n);
        struct stat taken {};
        // Links are not followed, so even a dangling link under the final name counts as taken.
        if (::fstatat(m_dir.Fd(), (id + kSnapshotExtension).c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const std::string name = "." + id + ".partial";
        // O_EXCL makes creation the reservation: of two writers wanting the same name one gets
        // EEXIST and moves on to the next number. A partial file left behind is passed over in the
        // same way.
        CUniqueFd fd(::openat(m_dir.Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return Fail(SettingsWriteFailure::cannotCreate, m_folder, errno);
        }
        m_id = id;
        {
            // From here on RemoveTemporaryFile, perhaps on another thread, can find the file.
            const std::lock_guard guard(m_partialLock);
            m_partialName = name;
        }
        m_partial = m_folder + "/" + name;
        m_fd = std::move(fd);
        ::flock(m_fd.get(), LOCK_EX);
        return true;
    }
    return Fail(SettingsWriteFailure::cannotCreate, m_folder, EEXIST);
}

bool CSnapshotWriter::Begin(const SnapshotInfo& info)
{
    m_info = info;
    // Whatever outcome the caller gave is replaced; the real one is written after the run, and the
    // checksum leaves it out.
    m_info.outcome = snapshot_outcome::unfinished;
    if (!Reserve(IdOf(info.takenUtc)))
        return false;
    int opened = SQLITE_OK;
    // Without SQLITE_OPEN_CREATE this opens the empty file Reserve made, which SQLite takes as an
    // empty database.
    m_db = OpenPinnedDatabase(m_dir.PinnedPath(m_partialName), SQLITE_OPEN_READWRITE, opened);
    if (opened != SQLITE_OK)
        return SqlFailed("");
    // A partial file is thrown away, never repaired: no journal, and one flush at the end.
    // Rows are streamed: a small page cache does, however many there are.
    if (!Execute("PRAGMA journal_mode=OFF") || !Execute("PRAGMA synchronous=OFF") ||
        !Execute("PRAGMA cache_size=-512") || !Execute(kSchema) || !Execute("BEGIN"))
        return false;
    sqlite3_stmt* rawInsert = nullptr;
    sqlite3_prepare_v2(m_db.get(), "INSERT INTO snapshot (name, value) VALUES (?, ?)", -1, &rawInsert, nullptr);
    const SqliteStatement insert(rawInsert);
    if (!insert)
        return SqlFailed("");
    // The pointers lead into m_info, not into the caller's `info`; the bound values stay valid
    // through each step.
    std::vector<std::pair<const char*, const std::string*>> fields =
        {{"taken", &m_info.takenUtc}, {"version", &m_info.version},   {"job", &m_info.job},
         {"server", &m_info.server},  {"database", &m_info.database}, {"user", &m_info.user},
         {"driver", &m_info.driver},  {"outcome", &m_info.outcome}};
    // Left out when empty, just as DescriptionChecksum leaves it out.
    if (!m_info.serverIdentity.empty())
        fields.emplace_back("server_identity", &m_info.serverIdentity);
    for (const auto& [name, value] : fields) {
        sqlite3_bind_text(insert.get(), 1, name, -1, SQLITE_STATIC);
        BindBytes(insert.get(), 2, *value);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            return SqlFailed("");
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(insert.get());
    }
    return true;
}

bool CSnapshotWriter::BeginTable(const std::string& name, const std::vector<TableColumn>& columns)
{
    // Counted from 1, before the table is added. EndTable uses m_tables.size() after the addition,
    // so both give the same number and the column rows match their table.
    const auto position = static_cast<int>(m_tables.size() + 1);
    m_tables.push_back({name, true, columns, 0, {}});
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(m_db.get(),
                       "INSERT INTO kept_column (table_position, position, name, type_name, sql_type, size, digits,"
                       " nullable, is_identity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &raw, nullptr);
    const SqliteStatement column(raw);
    if (!column)
        return SqlFailed("");
    // The columns are named by position, not by the server's names: two columns give (v1 BLOB, v2
    // BLOB).
    std::string rowsTable = "CREATE TABLE " + RowsTableName(name) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TableColumn& c = columns[i];
        sqlite3_bind_int(column.get(), 1, position);
        sqlite3_bind_int(column.get(), 2, static_cast<int>(i + 1));
        BindBytes(column.get(), 3, c.name);
        BindBytes(column.get(), 4, c.typeName);
        sqlite3_bind_int(column.get(), 5, c.sqlType);
        sqlite3_bind_int64(column.get(), 6, c.size);
        sqlite3_bind_int(column.get(), 7, c.digits);
        sqlite3_bind_int(column.get(), 8, c.nullable);
        sqlite3_bind_int(column.get(), 9, c.identity ? 1 : 0);
        if (sqlite3_step(column.get()) != SQLITE_DONE)
            return SqlFailed("");
        sqlite3_reset(column.get());
        rowsTable += (i == 0 ? "v" : ", v") + std::to_string(i + 1) + " BLOB";
    }
    // SQLite accepts no table without columns, so a table with none gets a placeholder, v0.
    if (!Execute(rowsTable + (columns.empty() ? "v0 BLOB)" : ")")))
        return false;
    std::string insert = "INSERT INTO " + RowsTableName(name) + " VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        insert += i == 0 ? "?" : ", ?";
    raw = nullptr;
    sqlite3_prepare_v2(m_db.get(), (insert + ")").c_str(), -1, &raw, nullptr);
    m_insert.reset(raw);
    if (!m_insert)
        return SqlFailed("");
    // A new hash for each table; it must see the rows in the order they are inserted.
    m_rowHash = std::make_unique<CSha256>();
    return true;
}

// Needs a table begun with BeginTable, and one value in `row` for each of its columns, since the
// INSERT has that many parameters.
bool CSnapshotWriter::AddRow(const TableRow& row)
{
    sqlite3_stmt* insert = m_insert.get();
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto index = static_cast<int>(i + 1);
        if (row[i])
            BindBytes(insert, index, *row[i]);
        else
            sqlite3_bind_null(insert, index);
        // NULL and an empty value are handed to the hash differently, as they are stored
        // differently.
        m_rowHash->AddField(row[i] ? std::optional<std::string_view>(*row[i]) : std::nullopt);
    }
    if (sqlite3_step(insert) != SQLITE_DONE)
        return SqlFailed("");
    sqlite3_reset(insert);
    ++m_tables.back().rows;
    return true;
}

bool CSnapshotWriter::EndTable()
{
    // Finalised here, because Finish cannot close the database while the statement exists.
    m_insert.reset();
    KeptTable& table = m_tables.back();
    table.sha256 = std::exchange(m_rowHash, nullptr)->HexDigest();
    // Written last, as the row count and checksum are known only now.
    return Execute("INSERT INTO kept_table (position, name, present, row_count, sha256) VALUES (" +
                   std::to_string(m_tables.size()) + ", '" + table.name + "', 1, " + std::to_string(table.rows) +
                   ", '" + table.sha256 + "')");
}

bool CSnapshotWriter::AddAbsentTable(const std::string& name)
{
    // The checksum of no fields at all; `present` is what tells a missing table from an empty one.
    // No columns and no rows table are written for it.
    m_tables.push_back({name, false, {}, 0, CSha256().HexDigest()});
    return Execute("INSERT INTO kept_table (position, name, present, row_count, sha256) VALUES (" +
                   std::to_string(m_tables.size()) + ", '" + name + "', 0, 0, '" + m_tables.back().sha256 + "')");
}

std::optional<std::string> CSnapshotWriter::Finish()
{
    // Covers m_info and m_tables as gathered in memory, so every table must have been ended or
    // added as absent before this.
    const std::string checksum = DescriptionChecksum(m_info, m_tables);
    if (!Execute("INSERT INTO snapshot (name, value) VALUES ('checksum', '" + checksum + "')") || !Execute("COMMIT"))
        return std::nullopt;
    // Closed while m_db still owns the handle: on failure SqlFailed can read the message and
    // GiveUp can clean up. On success the handle is released, or it would be closed twice.
    if (sqlite3_close(m_db.get()) != SQLITE_OK) {
        SqlFailed("close");
        return std::nullopt;
    }
    static_cast<void>(m_db.release());  // closed above
    if (!Publish())
        return std::nullopt;
    return m_id;
}

// The file is flushed before it gets its name, and the folder after, so that after a crash
// the name leads to the whole file or is not there.
bool CSnapshotWriter::Publish()
{
    // SQLite was told not to flush, so this does it. Flushing through m_fd covers what SQLite
    // wrote through its own descriptor, since both are the same file.
    if (::fsync(m_fd.get()) != 0)
        return Fail(SettingsWriteFailure::cannotFlush, m_partial, errno);
    const int dir = m_dir.Fd();
    // Reserve saw the final name free, but another writer may have taken it since. The id then
    // changes to base-2, base-3 and so on, which is why Finish returns m_id only after this.
    for (int n = 2;; ++n) {
        const std::string name = m_id + kSnapshotExtension;
        int renamed = ::renameat2(dir, m_partialName.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: a link fails as well when the name is taken.
            renamed = ::linkat(dir, m_partialName.c_str(), dir, name.c_str(), 0);
            if (renamed == 0)
                ::unlinkat(dir, m_partialName.c_str(), 0);
        }
        if (renamed == 0)
            break;
        // With the name still taken, the last attempt is at n = 101, under base-100.
        if (errno != EEXIST || n > 100) {
            m_failure.target = m_folder + "/" + name;
            return Fail(SettingsWriteFailure::cannotReplace, m_partial, errno);
        }
        m_id = IdOf(m_info.takenUtc) + "-" + std::to_string(n);
    }
    {
        // The file now has its final name, so neither GiveUp nor RemoveTemporaryFile may look for
        // the old one.
        const std::lock_guard guard(m_partialLock);
        m_partialName.clear();
    }
    m_partial.clear();
    m_fd = CUniqueFd();
    if (::fsync(dir) != 0) {
        // Saved first, because unlinkat may overwrite errno.
        const int error = errno;
        // Not known to be on the disk: a failed keep leaves nothing behind.
        ::unlinkat(dir, (m_id + kSnapshotExtension).c_str(), 0);
        return Fail(SettingsWriteFailure::cannotFlush, m_folder, error);
    }
    return true;
}
