#include "db/COdbcStatement.h"

#include "db/COdbcConnection.h"
#include "db/CRunningStatement.h"

#include <sqlext.h>

#include <algorithm>
#include <utility>

COdbcStatement::COdbcStatement(COdbcConnection& connection, std::string sql)
    : m_connection(connection), m_sql(std::move(sql))
{
    m_connection.OpenStatement(m_handle, m_sql);
}

COdbcStatement::~COdbcStatement() { m_connection.CloseStatement(m_handle, m_sql); }

OdbcErrorContext COdbcStatement::Context() const { return m_connection.StatementContext(m_sql); }

void COdbcStatement::Check(SQLRETURN result) const
{
    if (!SQL_SUCCEEDED(result))
        Fail(result);
}

void COdbcStatement::Fail(SQLRETURN result) const { throw OdbcError(result, SQL_HANDLE_STMT, get(), Context()); }

template <class Call>
SQLRETURN COdbcStatement::Listed(Call call, StalledCall::Kind kind) const
{
    const CRunningStatement running(m_connection, get(), m_sql, kind);
    return call();
}

void COdbcStatement::Run()
{
    Listed([this] {
        std::string text = m_sql;
        SQLRETURN result =
            SQLExecDirect(get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
        // A statement that affects no rows reports SQL_NO_DATA: that is success.
        if (result == SQL_NO_DATA)
            return result;
        Check(result);
        // Later results of a batch may carry the error (mdbtools has no SQLMoreResults).
        if (!m_connection.m_hasMoreResults)
            return result;
        while (SQL_SUCCEEDED(result = SQLMoreResults(get()))) {
        }
        if (result != SQL_NO_DATA)
            Fail(result);
        return result;
    });
}

bool COdbcStatement::Open()
{
    const SQLRETURN result = Listed([this] {
        std::string text = m_sql;
        return SQLExecDirect(get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    });
    if (result == SQL_NO_DATA)
        return false;
    Check(result);
    return true;
}

bool COdbcStatement::MoreResults()
{
    const SQLRETURN result = Listed([this] { return SQLMoreResults(get()); });
    if (result == SQL_NO_DATA)
        return false;
    Check(result);
    return true;
}

void COdbcStatement::Prepare()
{
    Check(Listed([this] {
        std::string text = m_sql;
        return SQLPrepare(get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }));
}

void COdbcStatement::Execute()
{
    const SQLRETURN result = Listed([this] { return SQLExecute(get()); });
    if (result != SQL_NO_DATA)
        Check(result);
}

void COdbcStatement::Tables(std::string type)
{
    Check(Listed(
        [&] {
            return SQLTables(get(), nullptr, 0, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(type.data()),
                             static_cast<SQLSMALLINT>(type.size()));
        },
        StalledCall::catalogue));
}

bool COdbcStatement::Fetch()
{
    const SQLRETURN result = Listed([this] { return SQLFetch(get()); });
    if (result == SQL_NO_DATA)
        return false;
    Check(result);
    return true;
}

short COdbcStatement::ResultColumns() const
{
    SQLSMALLINT columns = 0;
    Check(Listed([&] { return SQLNumResultCols(get(), &columns); }, StalledCall::describe));
    return columns;
}

SQLRETURN COdbcStatement::DescribeColumn(SQLUSMALLINT column, ColumnDescription& description) const
{
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0;
    const SQLRETURN result = Listed(
        [&] {
            return SQLDescribeCol(get(), column, name, sizeof name, &nameLength, &description.type, &description.size,
                                  &description.digits, &description.nullable);
        },
        StalledCall::describe);
    description.name.assign(reinterpret_cast<const char*>(name),
                            static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLength, 0, sizeof name - 1)));
    return result;
}

SQLLEN COdbcStatement::NumericAttribute(SQLUSMALLINT column, SQLUSMALLINT field) const
{
    SQLLEN value = 0;
    Check(Listed([&] { return SQLColAttribute(get(), column, field, nullptr, 0, nullptr, &value); },
                 StalledCall::describe));
    return value;
}

std::string COdbcStatement::TextAttribute(SQLUSMALLINT column, SQLUSMALLINT field) const
{
    SQLCHAR text[256] = {};
    SQLSMALLINT length = 0;
    Check(Listed([&] { return SQLColAttribute(get(), column, field, text, sizeof text, &length, nullptr); },
                 StalledCall::describe));
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(std::clamp<SQLSMALLINT>(length, 0, sizeof text - 1)));
}
