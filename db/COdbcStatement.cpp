/*
 * Runs SQL text on one statement handle, which the connection opens and closes. Calls into the
 * driver go through Listed, which registers them as running, and their return codes then go to
 * Check, which throws the handle's diagnostics. SQL_NO_DATA does not count as success for
 * SQL_SUCCEEDED, so methods where it is a normal answer test for it before calling Check. Execute
 * needs an earlier Prepare, and Fetch needs a result from Open, Execute or Tables.
 */
#include "db/COdbcStatement.h"

#include "db/COdbcConnection.h"
#include "db/CRunningStatement.h"

#include <sqlext.h>

#include <algorithm>
#include <utility>

COdbcStatement::COdbcStatement(COdbcConnection& connection, std::string sql)
    : m_connection(connection), m_sql(std::move(sql))
{
    // If this throws, the destructor does not run and CloseStatement is not called; the members
    // already built are destroyed, and m_handle frees whatever it holds.
    m_connection.OpenStatement(m_handle, m_sql);
}

COdbcStatement::~COdbcStatement() { m_connection.CloseStatement(m_handle, m_sql); }

OdbcErrorContext COdbcStatement::Context() const { return m_connection.StatementContext(m_sql); }

void COdbcStatement::Check(SQLRETURN result) const
{
    if (!SQL_SUCCEEDED(result))
        Fail(result);
}

// Diagnostics describe the handle's latest call, so this must run before any other ODBC call on
// it.
void COdbcStatement::Fail(SQLRETURN result) const { throw OdbcError(result, SQL_HANDLE_STMT, get(), Context()); }

template <class Call>
SQLRETURN COdbcStatement::Listed(Call call, StalledCall::Kind kind) const
{
    // Throws before the driver is reached if the work was cancelled or the connection given up on.
    // Its destructor waits for a SQLCancel still running on the handle, so the handle cannot be
    // freed under it.
    const CRunningStatement running(m_connection, get(), m_sql, kind);
    return call();
}

void COdbcStatement::Run()
{
    Listed([this] {
        // The ODBC call takes a non-const pointer, so it gets a copy and m_sql stays intact for
        // the reports.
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
        // The loop ends on the first code that is not a success; only SQL_NO_DATA means that the
        // results ran out.
        if (result != SQL_NO_DATA)
            Fail(result);
        return result;
    });
}

namespace {

// `failure` with the records of `messages` after its own, as a driver gives a statement's
// messages with its error when it runs alone.
void AddRecords(CDBException& failure, const CDBException& messages)
{
    failure.m_strError += "\n" + messages.m_strError;
    failure.m_strStateNativeOrigin += "\n" + messages.m_strStateNativeOrigin;
    failure.m_states.insert(failure.m_states.end(), messages.m_states.begin(), messages.m_states.end());
}

}  // namespace

COdbcStatement::Outcomes COdbcStatement::RunEach(std::size_t statements)
{
    Outcomes outcomes;
    // For three INSERTs of one row whose second fails, the first gives rows = 1 and succeeded = 1,
    // the second sets failure, and the third is read but not counted. The loop looks at no more
    // than 2 * 3 + 3 = 9 results there.
    Listed([&] {
        std::string text = m_sql;
        SQLRETURN result =
            SQLExecDirect(get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
        // Messages that came as results of their own since the last statement's outcome
        // (FreeTDS: a trigger's PRINT): they belong to the next statement.
        std::optional<CDBException> messages;
        // Past the last statement's result only a bounded number more, whatever a driver answers.
        for (std::size_t results = 0; results <= 2 * statements + 2; ++results) {
            if (result == SQL_ERROR) {
                // Only the first failure is kept; later errors are passed over while the remaining
                // results are read.
                if (!outcomes.failure) {
                    outcomes.failure = OdbcError(result, SQL_HANDLE_STMT, get(), Context());
                    if (messages)
                        AddRecords(*outcomes.failure, *messages);
                }
            } else if (result == SQL_NO_DATA && results == 0) {
                // The first statement affected no rows.
                if (!outcomes.failure)
                    ++outcomes.succeeded;
            } else if (SQL_SUCCEEDED(result)) {
                // Read before the next call clears them.
                std::optional<CDBException> more;
                if (result == SQL_SUCCESS_WITH_INFO)
                    more = OdbcError(result, SQL_HANDLE_STMT, get(), Context());
                SQLSMALLINT columns = 0;
                SQLLEN rows = -1;
                // After a failure the results are only drained, so succeeded stays at the count
                // before it.
                if (!outcomes.failure && SQL_SUCCEEDED(SQLNumResultCols(get(), &columns))) {
                    if (columns > 0) {
                        outcomes.counted = false;
                    } else if (SQL_SUCCEEDED(SQLRowCount(get(), &rows)) && rows >= 0) {
                        ++outcomes.succeeded;
                        // These messages belonged to the statement that has just succeeded, so a
                        // later failure must not carry them.
                        messages.reset();
                    } else if (more) {
                        if (messages)
                            AddRecords(*messages, *more);
                        else
                            messages = more;
                    }
                }
            } else {
                break;
            }
            // SQL_NO_DATA from SQLMoreResults leaves the loop here, so the branch for it above
            // sees only SQLExecDirect's answer.
            if (!m_connection.m_hasMoreResults || (result = SQLMoreResults(get())) == SQL_NO_DATA)
                break;
        }
        return result;
    });
    return outcomes;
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
    // The driver reads bound parameter buffers during this call, so they must still be alive and
    // filled.
    const SQLRETURN result = Listed([this] { return SQLExecute(get()); });
    if (result != SQL_NO_DATA)
        Check(result);
}

void COdbcStatement::Tables(std::string type)
{
    // Null catalogue, schema and table names set no restriction, leaving `type` as the only
    // filter. The catalogue kind makes reports use m_sql whole instead of its first words.
    Check(Listed(
        [&] {
            return SQLTables(get(), nullptr, 0, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(type.data()),
                             static_cast<SQLSMALLINT>(type.size()));
        },
        StalledCall::catalogue));
}

bool COdbcStatement::Fetch()
{
    // Each fetch is listed separately, so time the caller spends between rows does not count
    // towards the limit.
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
    // The driver reports the full length even when it cut the name to fit: 300 bytes clamp to the
    // 255 that the buffer holds. A failed call that wrote nothing gives an empty name.
    description.name.assign(reinterpret_cast<const char*>(name),
                            static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLength, 0, sizeof name - 1)));
    return result;
}

SQLLEN COdbcStatement::NumericAttribute(SQLUSMALLINT column, SQLUSMALLINT field) const
{
    // Zeroed first, so that a driver filling only 32 bits leaves no indeterminate ones.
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
