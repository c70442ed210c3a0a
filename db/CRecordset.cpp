#include "db/CRecordset.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/COdbcStatement.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = 16 * 1024;

// Whether the warning of the last call is 01004, "string data, right truncated".
bool IsTruncation(const COdbcStatement& statement)
{
    return HasDiagnosticState(SQL_HANDLE_STMT, statement.get(), SqlStates::kRightTruncated);
}

}  // namespace

struct CRecordset::Impl {
    CDatabase* database = nullptr;
    std::shared_ptr<COdbcConnection> connection;  // keeps the parent handles alive
    std::optional<COdbcStatement> statement;
    std::string sql;
    short columns = 0;
    // Each result column's concise SQL type as the driver describes it.
    std::vector<SQLSMALLINT> types;
    // Each column read as bytes (bytesOfBinary): SQLDescribeCol's type is binary. The SQLite
    // driver answers SQL_CHAR to SQL_DESC_CONCISE_TYPE for every column.
    std::vector<bool> bytes;
    bool eof = true;
    bool binaryAsBytes = false;  // for the next Open
    bool bytesOfBinary = false;  // for this result
    // The current record's values read so far, in column order (NULL as nullopt).
    std::vector<std::optional<std::string>> values;
    std::vector<char> buffer = std::vector<char>(kChunkBytes);

    OdbcErrorContext Context() const
    {
        return connection ? connection->StatementContext(sql) : OdbcErrorContext{"ODBC", {}, {}};
    }
    bool IsOpen() const { return connection && statement && statement->get() != SQL_NULL_HSTMT; }
    void RequireOpen() const;
    void RequireRecord() const;
    void RequireColumn(short index) const;
    void DescribeColumns();
    void Fetch();
    std::optional<std::string> ReadColumn(SQLUSMALLINT column);
};

void CRecordset::Impl::RequireOpen() const
{
    if (!IsOpen())
        throw LayerError("the result set is not open: " + sql, "24000", Context());
}

void CRecordset::Impl::RequireRecord() const
{
    RequireOpen();
    if (eof)
        throw LayerError("no current record (end of data): " + sql, "24000", Context());
}

void CRecordset::Impl::RequireColumn(short index) const
{
    if (index < 0 || index >= columns)
        throw LayerError("no column " + std::to_string(index) + " in the result of: " + sql, "07009", Context());
}

void CRecordset::Impl::DescribeColumns()
{
    types.clear();
    bytes.clear();
    for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
        // Types fit in 16 bits; taking those also copes with a driver that fills only 32.
        types.push_back(static_cast<SQLSMALLINT>(statement->NumericAttribute(column, SQL_DESC_CONCISE_TYPE)));
        COdbcStatement::ColumnDescription description;
        if (bytesOfBinary && !SQL_SUCCEEDED(statement->DescribeColumn(column, description)))
            description.type = SQL_UNKNOWN_TYPE;
        bytes.push_back(bytesOfBinary && IsBinarySqlType(description.type));
    }
}

void CRecordset::Impl::Fetch()
{
    values.clear();
    // Only the fetch can wait on a server; reading its values comes from the fetched row.
    eof = !statement->Fetch();
}

// Reads the value in chunks until the driver says it is complete. Each chunk is taken by
// the length indicator, never by a terminating NUL (bytes have none).
std::optional<std::string> CRecordset::Impl::ReadColumn(SQLUSMALLINT column)
{
    std::string text;
    const bool asBytes = bytes[column - 1];
    const auto room = static_cast<SQLLEN>(buffer.size() - (asBytes ? 0 : 1));
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(statement->get(), column, asBytes ? SQL_C_BINARY : SQL_C_CHAR,
                                            buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
        if (result == SQL_NO_DATA)
            break;  // the previous chunk was the last
        statement->Check(result);
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const bool unknownRest = indicator == SQL_NO_TOTAL || indicator > room;
        const bool partial = result == SQL_SUCCESS_WITH_INFO && (unknownRest || IsTruncation(*statement));
        const SQLLEN length = unknownRest ? room : std::clamp<SQLLEN>(indicator, 0, room);
        text.append(buffer.data(), static_cast<std::size_t>(length));
        if (!partial)
            break;
    }
    return text;
}

CRecordset::CRecordset(CDatabase* database) : m_impl(std::make_unique<Impl>()) { m_impl->database = database; }

CRecordset::~CRecordset() { Close(); }

void CRecordset::Open(const std::string& sql)
{
    Close();
    m_impl->sql = sql;
    if (m_impl->database == nullptr || !m_impl->database->IsOpen())
        throw LayerError("the database connection is not open: " + sql, "08003", m_impl->Context());
    m_impl->connection = m_impl->database->Connection();
    m_impl->bytesOfBinary = m_impl->binaryAsBytes;
    try {
        COdbcStatement& statement = m_impl->statement.emplace(*m_impl->connection, sql);
        if (!statement.Open())
            return;  // no result set: at end of data at once
        const short columns = statement.ResultColumns();
        m_impl->columns = columns;
        m_impl->DescribeColumns();
        if (columns > 0)
            m_impl->Fetch();
    } catch (...) {
        Close();
        throw;
    }
}

void CRecordset::ReadBinaryAsBytes(bool on) { m_impl->binaryAsBytes = on; }

bool CRecordset::IsOpen() const { return m_impl->IsOpen(); }

bool CRecordset::IsEOF() const { return !m_impl->IsOpen() || m_impl->eof; }

short CRecordset::GetODBCFieldCount() const { return m_impl->IsOpen() ? m_impl->columns : short{0}; }

void CRecordset::GetFieldValue(short index, std::string& value)
{
    bool isNull = false;
    GetFieldValue(index, value, isNull);
}

void CRecordset::GetFieldValue(short index, std::string& value, bool& isNull)
{
    m_impl->RequireRecord();
    m_impl->RequireColumn(index);
    // Drivers hand out columns in order, each once: read up to this one and keep them.
    while (m_impl->values.size() <= static_cast<std::size_t>(index))
        m_impl->values.push_back(m_impl->ReadColumn(static_cast<SQLUSMALLINT>(m_impl->values.size() + 1)));
    const std::optional<std::string>& field = m_impl->values[static_cast<std::size_t>(index)];
    isNull = !field.has_value();
    value = field.value_or(std::string());
}

void CRecordset::GetRow(TableRow& row)
{
    const short count = GetODBCFieldCount();
    row.resize(static_cast<std::size_t>(count));
    for (short i = 0; i < count; ++i) {
        std::string value;
        bool isNull = false;
        GetFieldValue(i, value, isNull);
        row[static_cast<std::size_t>(i)] = isNull ? std::nullopt : std::optional<std::string>(std::move(value));
    }
}

bool CRecordset::IsCharacterField(short index) const
{
    m_impl->RequireOpen();
    m_impl->RequireColumn(index);
    return IsCharacterSqlType(m_impl->types[static_cast<std::size_t>(index)], m_impl->connection->driver());
}

TableColumn CRecordset::DescribeField(short index) const
{
    m_impl->RequireOpen();
    m_impl->RequireColumn(index);
    const auto column = static_cast<SQLUSMALLINT>(index + 1);
    const COdbcStatement& statement = *m_impl->statement;
    COdbcStatement::ColumnDescription description;
    statement.Check(statement.DescribeColumn(column, description));
    const std::string typeName = statement.TextAttribute(column, SQL_DESC_TYPE_NAME);
    const bool autoUnique = statement.NumericAttribute(column, SQL_DESC_AUTO_UNIQUE_VALUE) == SQL_TRUE;
    return {description.name,   typeName,
            description.type,   static_cast<long long>(description.size),
            description.digits, description.nullable,
            autoUnique};
}

std::vector<TableColumn> CRecordset::DescribeFields(const std::vector<std::string>& identity) const
{
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::vector<std::string> named;
    std::transform(identity.begin(), identity.end(), std::back_inserter(named), lower);
    std::vector<TableColumn> columns;
    for (short i = 0; i < GetODBCFieldCount(); ++i) {
        TableColumn column = DescribeField(i);
        column.identity = column.identity || std::find(named.begin(), named.end(), lower(column.name)) != named.end();
        columns.push_back(std::move(column));
    }
    return columns;
}

void CRecordset::MoveNext()
{
    m_impl->RequireRecord();
    m_impl->Fetch();
}

void CRecordset::Close()
{
    m_impl->statement.reset();
    m_impl->connection.reset();
    m_impl->columns = 0;
    m_impl->types.clear();
    m_impl->bytes.clear();
    m_impl->eof = true;
    m_impl->values.clear();
}
