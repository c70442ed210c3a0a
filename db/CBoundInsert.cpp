#include "db/CBoundInsert.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/CRunningStatement.h"
#include "support/Format.h"

#include <sqlext.h>

#include <algorithm>
#include <utility>

struct CBoundInsert::Impl {
    std::shared_ptr<COdbcConnection> connection;  // keeps the parent handles alive
    COdbcHandle statement;
    std::string table;
    std::vector<TableColumn> columns;
    std::string sql;
    std::string identityOff;  // run by Finish, when the server was told to take identity values
    std::vector<SQLLEN> indicators;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The connection lists the statement until it is closed, also when the constructor fails.
    ~Impl()
    {
        if (connection)
            connection->CloseStatement(statement);
    }
    OdbcErrorContext Context() const { return connection->StatementContext(sql); }
    void Bind(std::size_t index, const std::optional<std::string>& value);
};

namespace {

std::string InsertText(const COdbcConnection& connection, const std::string& table,
                       const std::vector<TableColumn>& columns, const std::string& identityClause)
{
    std::string names;
    std::string marks;
    for (const TableColumn& column : columns) {
        names += (names.empty() ? "" : ",") + connection.QuoteIdentifier(column.name);
        marks += marks.empty() ? "?" : ",?";
    }
    return "INSERT INTO " + table + " (" + names + ")" + (identityClause.empty() ? "" : " " + identityClause) +
           " VALUES (" + marks + ")";
}

}  // namespace

void CBoundInsert::Impl::Bind(std::size_t index, const std::optional<std::string>& value)
{
    static char nothing = '\0';
    const TableColumn& column = columns[index];
    const bool bytes = IsBinarySqlType(column.sqlType);
    const auto length = static_cast<SQLLEN>(value ? value->size() : 0);
    indicators[index] = value ? length : SQL_NULL_DATA;
    // A size the driver described too small (or not at all) never cuts a value.
    const auto size = static_cast<SQLULEN>(std::max<long long>({column.size, length, 1}));
    auto* data = value && !value->empty() ? const_cast<char*>(value->data()) : &nothing;
    const SQLRETURN result =
        SQLBindParameter(statement.get(), static_cast<SQLUSMALLINT>(index + 1), SQL_PARAM_INPUT,
                         bytes ? SQL_C_BINARY : SQL_C_CHAR, static_cast<SQLSMALLINT>(column.sqlType), size,
                         static_cast<SQLSMALLINT>(column.digits), data, length, &indicators[index]);
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_STMT, statement.get(), Context());
}

CBoundInsert::CBoundInsert(CDatabase& database, const std::string& table, const std::vector<TableColumn>& columns)
    : m_impl(std::make_unique<Impl>())
{
    if (!database.IsOpen())
        throw LayerError("the database connection is not open: INSERT INTO " + table, "08003", {"ODBC", {}, {}});
    m_impl->connection = database.m_impl->connection;
    m_impl->table = table;
    m_impl->columns = columns;
    m_impl->indicators.resize(columns.size());
    COdbcConnection& connection = *m_impl->connection;
    const IdentityInsert identity = IdentityInsertFor(connection.driverKind());
    m_impl->sql = InsertText(connection, table, columns, identity.clause);
    const bool hasIdentity =
        std::any_of(columns.begin(), columns.end(), [](const TableColumn& c) { return c.identity; });
    if (hasIdentity && !identity.on.empty()) {
        connection.Execute(FormatText(identity.on.c_str(), table.c_str()));
        m_impl->identityOff = FormatText(identity.off.c_str(), table.c_str());
    }
    connection.OpenStatement(m_impl->statement, m_impl->sql);
    const CRunningStatement running(connection, m_impl->statement.get(), m_impl->sql);
    std::string text = m_impl->sql;
    const SQLRETURN result = SQLPrepare(m_impl->statement.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_STMT, m_impl->statement.get(), m_impl->Context());
}

CBoundInsert::~CBoundInsert()
{
    try {
        Finish();
    } catch (const CDBException&) {
        // The transaction this ran in is rolled back; the setting ends with the session.
    }
}

const std::string& CBoundInsert::Statement() const { return m_impl->sql; }

void CBoundInsert::Insert(const TableRow& row)
{
    if (row.size() != m_impl->columns.size())
        throw LayerError("a kept row of " + m_impl->table + " has " + std::to_string(row.size()) + " values for " +
                             std::to_string(m_impl->columns.size()) + " columns",
                         "07002", m_impl->Context());
    for (std::size_t i = 0; i < row.size(); ++i)
        m_impl->Bind(i, row[i]);
    const CRunningStatement running(*m_impl->connection, m_impl->statement.get(), m_impl->sql);
    const SQLRETURN result = SQLExecute(m_impl->statement.get());
    if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA)
        throw OdbcError(result, SQL_HANDLE_STMT, m_impl->statement.get(), m_impl->Context());
}

void CBoundInsert::Finish()
{
    if (!m_impl->connection)
        return;
    m_impl->connection->CloseStatement(m_impl->statement);
    const std::string off = std::exchange(m_impl->identityOff, {});
    std::shared_ptr<COdbcConnection> connection = std::move(m_impl->connection);
    if (!off.empty() && connection->IsConnected())
        connection->Execute(off);
}
