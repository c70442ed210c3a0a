#include "db/CBoundInsert.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/COdbcStatement.h"
#include "support/Format.h"

#include <sqlext.h>

#include <algorithm>
#include <utility>

namespace {

// A statement's rows are sent once they hold this many bytes, whatever their number.
constexpr std::size_t kBytesPerStatement = 256 * 1024;

// The driver's way of binding a column's kept values where it cannot take them as their own
// kind; none where it can.
const KeptValueBinding* BindingOf(const OdbcDriver& driver, const TableColumn& column)
{
    const auto& bindings = driver.keptValueBindings;
    const auto found = std::find_if(bindings.begin(), bindings.end(), [&](const KeptValueBinding& binding) {
        return binding.sqlType == column.sqlType &&
               (binding.widerThan < 0 || column.size == 0 || column.size > binding.widerThan);
    });
    return found != bindings.end() ? &*found : nullptr;
}

// "1-01-01 ..." as "0001-01-01 ...": the year in four digits.
std::string WithFourDigitYear(std::string text)
{
    constexpr std::size_t kYearDigits = 4;
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits < kYearDigits && text[digits] == '-')
        text.insert(0, kYearDigits - digits, '0');
    return text;
}

// "INSERT INTO t (a,b) [clause] VALUES (?,?),(?,?)" for `rows` rows.
std::string InsertText(const COdbcConnection& connection, const std::string& table,
                       const std::vector<TableColumn>& columns, const std::vector<const KeptValueBinding*>& bindings,
                       const std::string& identityClause, std::size_t rows)
{
    std::string names;
    std::string marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (names.empty() ? "" : ",") + connection.QuoteIdentifier(columns[i].name);
        const KeptValueBinding* binding = bindings[i];
        marks += (i == 0 ? "" : ",") + (binding != nullptr && binding->mark != nullptr
                                            ? binding->mark(columns[i].size, columns[i].digits)
                                            : std::string("?"));
    }
    std::string values;
    for (std::size_t row = 0; row < rows; ++row)
        values += (row == 0 ? "(" : ",(") + marks + ")";
    return "INSERT INTO " + table + " (" + names + ")" + (identityClause.empty() ? "" : " " + identityClause) +
           " VALUES " + values;
}

}  // namespace

struct CBoundInsert::Impl {
    std::shared_ptr<COdbcConnection> connection;  // keeps the parent handles alive
    std::optional<COdbcStatement> statement;
    std::size_t preparedRows = 0;  // the rows of the statement prepared now
    std::string sql;
    std::string table;
    std::vector<TableColumn> columns;
    std::vector<const KeptValueBinding*> bindings;  // for each column; null: bound as its own kind
    std::string identityClause;
    std::string identityOff;  // run by Finish, when the server was told to take identity values
    std::size_t rowsPerStatement = 1;
    std::vector<TableRow> pending;  // the rows of the next statement
    std::size_t pendingBytes = 0;
    std::vector<SQLLEN> indicators;

    OdbcErrorContext Context() const { return connection->StatementContext(sql); }
    void Prepare(std::size_t rows);
    void Bind(std::size_t parameter, const TableColumn& column, const KeptValueBinding* binding,
              const std::optional<std::string>& value);
    void Run();
};

void CBoundInsert::Impl::Prepare(std::size_t rows)
{
    if (rows == preparedRows)
        return;
    preparedRows = 0;
    sql = InsertText(*connection, table, columns, bindings, identityClause, rows);
    statement.reset();
    statement.emplace(*connection, sql).Prepare();
    preparedRows = rows;
}

// Binds one value with its column's own SQL type, or the driver's `binding` for it: text as
// SQL_C_CHAR, binary kinds as SQL_C_BINARY, NULL apart from ''. The length comes from the
// indicator, so a value may hold any byte.
void CBoundInsert::Impl::Bind(std::size_t parameter, const TableColumn& column, const KeptValueBinding* binding,
                              const std::optional<std::string>& value)
{
    static char nothing = '\0';
    const auto length = static_cast<SQLLEN>(value ? value->size() : 0);
    indicators[parameter] = value ? length : SQL_NULL_DATA;
    // A size the driver described too small (or not at all) never cuts a value.
    const auto size = static_cast<SQLULEN>(std::max<long long>({column.size, length, 1}));
    auto* data = value && !value->empty() ? const_cast<char*>(value->data()) : &nothing;
    const auto sqlType = static_cast<SQLSMALLINT>(binding != nullptr ? binding->boundSqlType : column.sqlType);
    const auto digits = static_cast<SQLSMALLINT>(binding != nullptr ? 0 : column.digits);
    statement->Check(SQLBindParameter(statement->get(), static_cast<SQLUSMALLINT>(parameter + 1), SQL_PARAM_INPUT,
                                      IsBinarySqlType(column.sqlType) ? SQL_C_BINARY : SQL_C_CHAR, sqlType, size,
                                      digits, data, length, &indicators[parameter]));
}

// Inserts the pending rows with one statement.
void CBoundInsert::Impl::Run()
{
    if (pending.empty())
        return;
    Prepare(pending.size());
    indicators.assign(pending.size() * columns.size(), 0);
    std::size_t parameter = 0;
    for (const TableRow& row : pending) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            Bind(parameter++, columns[i], bindings[i], row[i]);
    }
    statement->Execute();
    pending.clear();
    pendingBytes = 0;
}

CBoundInsert::CBoundInsert(CDatabase& database, const std::string& table, const std::vector<TableColumn>& columns)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->connection = database.Connection();
    if (!m_impl->connection)
        throw LayerError("the database connection is not open: INSERT INTO " + table, "08003", {"ODBC", {}, {}});
    m_impl->table = table;
    m_impl->columns = columns;
    COdbcConnection& connection = *m_impl->connection;
    for (const TableColumn& column : columns)
        m_impl->bindings.push_back(BindingOf(connection.driver(), column));
    m_impl->rowsPerStatement =
        std::clamp<std::size_t>(connection.driver().boundRowsPerStatement, 1,
                                connection.driver().mostParameters / std::max<std::size_t>(columns.size(), 1));
    const IdentityInsert& identity = connection.driver().identityInsert;
    m_impl->identityClause = identity.clause;
    const bool hasIdentity =
        std::any_of(columns.begin(), columns.end(), [](const TableColumn& c) { return c.identity; });
    if (hasIdentity && !identity.on.empty()) {
        connection.Execute(FormatText(identity.on.c_str(), table.c_str()));
        m_impl->identityOff = FormatText(identity.off.c_str(), table.c_str());
    }
    m_impl->Prepare(m_impl->rowsPerStatement);
}

CBoundInsert::~CBoundInsert()
{
    try {
        if (m_impl->connection) {
            m_impl->pending.clear();  // given up: the transaction they belonged to rolls back
            Finish();
        }
    } catch (const CDBException&) {
        // The transaction this ran in is rolled back; the setting ends with the session.
    }
}

void CBoundInsert::Insert(const TableRow& row)
{
    if (row.size() != m_impl->columns.size())
        throw LayerError("a kept row of " + m_impl->table + " has " + std::to_string(row.size()) + " values for " +
                             std::to_string(m_impl->columns.size()) + " columns",
                         "07002", m_impl->Context());
    TableRow& pending = m_impl->pending.emplace_back(row);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const KeptValueBinding* binding = m_impl->bindings[i];
        if (binding != nullptr && binding->shortYears && pending[i])
            pending[i] = WithFourDigitYear(std::move(*pending[i]));
    }
    for (const std::optional<std::string>& value : pending)
        m_impl->pendingBytes += value ? value->size() : 0;
    if (m_impl->pending.size() >= m_impl->rowsPerStatement || m_impl->pendingBytes >= kBytesPerStatement)
        m_impl->Run();
}

void CBoundInsert::Finish()
{
    if (!m_impl->connection)
        return;
    m_impl->Run();
    m_impl->statement.reset();
    const std::string off = std::exchange(m_impl->identityOff, {});
    std::shared_ptr<COdbcConnection> connection = std::move(m_impl->connection);
    if (!off.empty() && connection->IsConnected())
        connection->Execute(off);
}
