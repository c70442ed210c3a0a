#include "db/COdbcConnection.h"

#include "db/CDatabase.h"
#include "db/CClassicLocale.h"
#include "db/COdbcStatement.h"
#include "db/CRunningStatement.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>

namespace {

SQLPOINTER IntegerAttribute(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// The report context of a connect: what the driver says when it leaves no record.
OdbcErrorContext ConnectContext(const OdbcDriver& driver, const std::vector<ConnectAttribute>& attributes)
{
    if (driver.silentConnectFailure == nullptr)
        return {driver.label,
                driver.label + " reported an error without detail while connecting",
                {},
                driver.messageCharset};
    const std::string silent = driver.silentConnectFailure(attributes);
    return {driver.label, silent, silent, driver.messageCharset};
}

}  // namespace

void COdbcConnection::RequireConnected(const OdbcErrorContext& context) const
{
    if (!IsConnected())
        throw LayerError("the database connection is not open", "08003", context);
}

COdbcConnection::COdbcConnection(const std::string& connect, int loginTimeout, int queryTimeout, bool exactCopies)
    : m_queryTimeout(std::clamp(queryTimeout, 0, CDatabase::kMaxQueryTimeout))
{
    const std::vector<ConnectAttribute> attributes = ParseConnectString(connect);
    const OdbcDriverKind kind = DriverKindOf(attributes);
    m_driver = &DriverOf(kind);
    std::string driverConnect = DriverConnectString(connect, kind, m_queryTimeout);
    if (exactCopies) {
        if (!driverConnect.empty() && driverConnect.back() != ';')
            driverConnect += ';';
        driverConnect += m_driver->rowByRowReadAttributes;
    }
    Connect(driverConnect, attributes, loginTimeout);
    if (exactCopies) {
        for (const std::string& statement : m_driver->exactValueStatements)
            Execute(statement);
    }
}

COdbcConnection::~COdbcConnection() { Disconnect(); }

void COdbcConnection::Connect(const std::string& driverConnect, const std::vector<ConnectAttribute>& attributes,
                              int loginTimeout)
{
    const OdbcErrorContext context = ConnectContext(*m_driver, attributes);
    // The connection's handle is made in the C locale, so that its diagnostics keep the bytes
    // the driver gave them.
    const CClassicLocale classic;
    // Refused rather than leave a file named after the connection string in the current directory.
    if (!m_driver->requiredFileAttribute.empty() &&
        FindConnectAttribute(attributes, m_driver->requiredFileAttribute).value_or("").empty())
        throw LayerError("no database file is named in the connection settings", "HY000", context);
    m_env = COdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (!m_env.valid())
        throw LayerError("cannot allocate an ODBC environment", "HY001", context);
    SQLSetEnvAttr(m_env.get(), SQL_ATTR_ODBC_VERSION, IntegerAttribute(SQL_OV_ODBC3), 0);
    COdbcHandle dbc(SQL_HANDLE_DBC, m_env.get());
    if (!dbc.valid())
        throw OdbcError(dbc.allocResult(), SQL_HANDLE_ENV, m_env.get(), context);

    // A server that never answers must end in an error, not a wait without end.
    const auto timeout = static_cast<SQLULEN>(loginTimeout > 0 ? std::min(loginTimeout, CDatabase::kMaxLoginTimeout)
                                                               : CDatabase::kDefaultLoginTimeout);
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, IntegerAttribute(timeout), SQL_IS_UINTEGER);
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, IntegerAttribute(timeout), SQL_IS_UINTEGER);

    std::string text = driverConnect;
    // A driver that does not keep its own login time limit is given up on; what it is asked
    // right after the login is part of the connect.
    const CRunningStatement running(*this, StalledCall::connect, static_cast<int>(timeout));
    const SQLRETURN result = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_DBC, dbc.get(), context);
    m_dbc = std::move(dbc);
    SQLUSMALLINT supported = SQL_FALSE;
    m_hasMoreResults =
        SQL_SUCCEEDED(SQLGetFunctions(m_dbc.get(), SQL_API_SQLMORERESULTS, &supported)) && supported == SQL_TRUE;
    char quote[8] = {};
    SQLSMALLINT quoteLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(m_dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength)) &&
        quoteLength > 0 && quote[0] != ' ')
        m_identifierQuote.assign(quote, static_cast<std::size_t>(std::min<SQLSMALLINT>(quoteLength, sizeof quote - 1)));
}

void COdbcConnection::Disconnect() noexcept
{
    if (m_givenUp) {
        // No further call reaches a connection given up on: its handles are let go unfreed.
        for (const OpenStatementEntry& statement : m_statements)
            statement.handle->Forget();
        m_statements.clear();
        m_dbc.Forget();
        m_env.Forget();
        m_inTransaction = false;
        return;
    }
    while (!m_statements.empty())
        CloseStatement(*m_statements.back().handle, *m_statements.back().sql);
    if (m_dbc.valid()) {
        try {
            if (m_inTransaction)
                EndTran(SQL_ROLLBACK);
            const CRunningStatement running(*this, StalledCall::disconnect, m_queryTimeout);
            SQLDisconnect(m_dbc.get());
        } catch (const CDBException&) {
            // Given up on meanwhile: the server drops the session with the process.
        }
        if (m_givenUp)
            m_dbc.Forget();
        m_dbc.reset();
    }
    m_inTransaction = false;
    if (m_givenUp)
        m_env.Forget();
    m_env.reset();
}

OdbcErrorContext COdbcConnection::StatementContext(const std::string& sql) const
{
    return {m_driver->label, m_driver->label + " reported an error without detail while running: " + sql,
            m_driver->label + " could not run: " + sql, m_driver->messageCharset};
}

void COdbcConnection::OpenStatement(COdbcHandle& statement, const std::string& sql)
{
    const OdbcErrorContext context = StatementContext(sql);
    RequireConnected(context);
    COdbcHandle allocated(SQL_HANDLE_STMT, m_dbc.get());
    if (!allocated.valid())
        throw OdbcError(allocated.allocResult(), SQL_HANDLE_DBC, m_dbc.get(), context);
    // A lock held by another session must end in an error, not a wait without end. A driver
    // that ignores the attribute is bounded otherwise or has nothing to wait for. One that
    // refuses it (a changed value is only a warning) would run the statement without a limit.
    if (m_queryTimeout > 0 && m_driver->timeLimit == OdbcTimeLimit::statementAttribute) {
        const SQLRETURN result =
            SQLSetStmtAttr(allocated.get(), SQL_ATTR_QUERY_TIMEOUT,
                           IntegerAttribute(static_cast<SQLULEN>(m_queryTimeout)), SQL_IS_UINTEGER);
        if (!SQL_SUCCEEDED(result))
            throw OdbcError(result, SQL_HANDLE_STMT, allocated.get(), context);
    }
    CloseStatement(statement, sql);
    statement = std::move(allocated);
    m_statements.push_back({&statement, &sql});
}

void COdbcConnection::CloseStatement(COdbcHandle& statement, const std::string& sql) noexcept
{
    m_statements.erase(std::remove_if(m_statements.begin(), m_statements.end(),
                                      [&](const OpenStatementEntry& open) { return open.handle == &statement; }),
                       m_statements.end());
    if (!statement.valid())
        return;
    try {
        const CRunningStatement running(*this, statement.get(), sql, StalledCall::closeStatement);
        statement.reset();
    } catch (const CDBException&) {
        // Given up on: the handle is let go unfreed, with its connection.
        statement.Forget();
    }
}

void COdbcConnection::Execute(const std::string& sql) { COdbcStatement(*this, sql).Run(); }

SQLRETURN COdbcConnection::SetAttribute(SQLINTEGER attribute, SQLULEN value, StalledCall::Kind kind, const char* what)
{
    // FreeTDS sends SET statements for these; psqlODBC sends the isolation at once.
    const CRunningStatement running(*this, kind, m_queryTimeout, what);
    return SQLSetConnectAttr(m_dbc.get(), attribute, IntegerAttribute(value), SQL_IS_UINTEGER);
}

void COdbcConnection::SetAutocommit(bool on, const OdbcErrorContext& context)
{
    // Back to autocommit ends a transaction and runs after a cancel; leaving it begins one.
    const SQLRETURN result = SetAttribute(SQL_ATTR_AUTOCOMMIT, on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF,
                                          on ? StalledCall::autocommit : StalledCall::setting, "autocommit");
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_DBC, m_dbc.get(), context);
}

void COdbcConnection::SetIsolation(unsigned long isolation)
{
    if (isolation == 0)
        return;
    const OdbcErrorContext context = StatementContext("SET TRANSACTION ISOLATION LEVEL " + IsolationName(isolation));
    RequireConnected(context);
    const SQLRETURN result =
        SetAttribute(SQL_ATTR_TXN_ISOLATION, isolation, StalledCall::setting, "transaction isolation");
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_DBC, m_dbc.get(), context);
}

unsigned long COdbcConnection::Isolation()
{
    const OdbcErrorContext context = StatementContext("the transaction isolation");
    RequireConnected(context);
    SQLUINTEGER isolation = 0;
    const SQLRETURN result = SQLGetConnectAttr(m_dbc.get(), SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr);
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_DBC, m_dbc.get(), context);
    return isolation;
}

bool COdbcConnection::BeginTrans()
{
    const OdbcErrorContext context = StatementContext("BEGIN TRANSACTION");
    RequireConnected(context);
    if (m_inTransaction)
        return false;
    SetAutocommit(false, context);
    m_inTransaction = true;
    return true;
}

bool COdbcConnection::CommitTrans() { return EndTransaction(SQL_COMMIT, "COMMIT"); }

bool COdbcConnection::Rollback() { return EndTransaction(SQL_ROLLBACK, "ROLLBACK"); }

bool COdbcConnection::EndTransaction(SQLSMALLINT completion, const char* what)
{
    const OdbcErrorContext context = StatementContext(what);
    RequireConnected(context);
    if (!m_inTransaction)
        return false;
    m_inTransaction = false;
    SQLRETURN result = SQL_ERROR;
    try {
        result = EndTran(completion);
    } catch (const CDBException&) {
        AbandonTransaction();
        throw;
    }
    if (!SQL_SUCCEEDED(result)) {
        CDBException error = OdbcError(result, SQL_HANDLE_DBC, m_dbc.get(), context);
        // A failed commit leaves nothing half done behind it.
        if (completion == SQL_COMMIT) {
            AbandonTransaction();
            throw error;
        }
        // After a failed rollback the connection is closed, since autocommit would commit
        // what it may still hold; unless the server had rolled the transaction back itself.
        if (ServerEndedTransaction(error, context))
            return true;
        Disconnect();
        throw error;
    }
    SetAutocommit(true, context);
    return true;
}

bool COdbcConnection::ServerEndedTransaction(const CDBException& error, const OdbcErrorContext& context) noexcept
{
    const OdbcDriver::NoTransaction& noTransaction = m_driver->noTransaction;
    if (noTransaction.state.empty() || m_givenUp || !error.HasState(noTransaction.state))
        return false;
    try {
        SetAutocommit(true, context);
        COdbcStatement statement(*this, noTransaction.openTransactions);
        if (!statement.Open() || !statement.Fetch())
            return false;
        SQLINTEGER open = -1;
        SQLLEN length = 0;
        return SQL_SUCCEEDED(SQLGetData(statement.get(), 1, SQL_C_SLONG, &open, sizeof open, &length)) &&
               length != SQL_NULL_DATA && open == 0;
    } catch (const CDBException&) {
        return false;
    }
}

SQLRETURN COdbcConnection::EndTran(SQLSMALLINT completion)
{
    const CRunningStatement running(*this, completion == SQL_COMMIT ? StalledCall::commit : StalledCall::rollback,
                                    m_queryTimeout);
    return SQLEndTran(SQL_HANDLE_DBC, m_dbc.get(), completion);
}

// Where the rollback fails too, the connection is closed instead of returning to autocommit:
// switching autocommit on would commit what is still open, while the server rolls back the
// transaction of a connection that is gone.
void COdbcConnection::AbandonTransaction() noexcept
{
    try {
        if (SQL_SUCCEEDED(EndTran(SQL_ROLLBACK))) {
            SetAttribute(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, StalledCall::autocommit, "autocommit");
            return;
        }
    } catch (const CDBException&) {
        // Given up on: disconnecting below only lets go of it.
    }
    Disconnect();
}

std::vector<std::string> COdbcConnection::TableNames()
{
    const std::string& query = m_driver->tableListQuery;
    COdbcStatement statement(*this, query.empty() ? "the catalogue's list of tables" : query);
    if (query.empty())
        statement.Tables("TABLE");
    else
        statement.Open();
    // SQLTables gives the name in its third column.
    const SQLUSMALLINT column = query.empty() ? 3 : 1;
    std::vector<std::string> names;
    while (statement.Fetch()) {
        char found[256] = {};
        SQLLEN length = 0;
        if (!SQL_SUCCEEDED(SQLGetData(statement.get(), column, SQL_C_CHAR, found, sizeof found, &length)) ||
            length == SQL_NULL_DATA)
            continue;
        std::string name = found;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(std::move(name));
    }
    return names;
}

std::string COdbcConnection::QuoteIdentifier(const std::string& name) const
{
    if (m_identifierQuote.empty())
        return name;
    std::string quoted = m_identifierQuote;
    for (std::size_t at = 0; at < name.size(); ++at) {
        // Doubles a quote inside the name, so it cannot end the identifier early: with the quote
        // ", the name a"b becomes "a""b".
        if (name.compare(at, m_identifierQuote.size(), m_identifierQuote) == 0)
            quoted += m_identifierQuote;
        quoted += name[at];
    }
    return quoted + m_identifierQuote;
}
