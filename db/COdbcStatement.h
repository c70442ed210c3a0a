#pragma once
#include "db/COdbcHandle.h"
#include "db/OdbcDiagnostics.h"
#include "db/StalledCall.h"

#include <sql.h>

#include <cstddef>
#include <optional>
#include <string>

class COdbcConnection;

// One statement on a connection, from its handle's allocation to its release: listed with
// the connection so that a disconnect frees it first, given its time limit as the driver's
// row says, each call that may wait on the server listed as running for its length (so
// that Ctrl-C and the stall watchdog reach it: its run, fetches and results, the description of
// its result and its close), and every failure thrown with the handle's diagnostics. Every
// statement of the database layer runs through one. Reading a fetched row's values
// (SQLGetData) does not reach the server and is not listed.
class COdbcStatement {
public:
    // Allocates the handle for `sql`, which also names the statement in its reports. Throws
    // CDBException.
    COdbcStatement(COdbcConnection& connection, std::string sql);
    ~COdbcStatement();
    COdbcStatement(const COdbcStatement&) = delete;
    COdbcStatement& operator=(const COdbcStatement&) = delete;

    // Runs the text and reads past every later result of it where the driver has them, as
    // one call: a failure in any result throws, and once it returns all of the text ran.
    void Run();
    // What the results of a text of several statements said, one result to a statement.
    struct Outcomes {
        std::size_t succeeded = 0;  // the statements that succeeded before the first that failed
        std::optional<CDBException> failure;
        // False when rows came before the failure (a trigger's SELECT): a statement's
        // outcome then hides among them, and `succeeded` does not count them.
        bool counted = true;
    };
    // Runs a text of `statements` statements and reads every result it has (some servers go
    // on after a failure). A result without a row count (a trigger's message) is no
    // statement's outcome. Throws only when nothing can be run.
    Outcomes RunEach(std::size_t statements);
    // Runs the text for its result; false when it has none (SQL_NO_DATA).
    bool Open();
    // Moves to the next result; false when there is none.
    bool MoreResults();
    // Prepares the text once for Execute with bound parameters.
    void Prepare();
    // Runs the prepared text; affecting no rows is success.
    void Execute();
    // The catalogue's tables of `type` ("TABLE"), as a result to fetch.
    void Tables(std::string type);
    // Fetches the next row; false at the end of the data.
    bool Fetch();
    // The number of columns of the current result.
    short ResultColumns() const;
    // What SQLDescribeCol says of column `column` (from 1) of the current result.
    struct ColumnDescription {
        std::string name;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
    };
    SQLRETURN DescribeColumn(SQLUSMALLINT column, ColumnDescription& description) const;
    // A numeric or a text field of SQLColAttribute for column `column` (from 1). Throws.
    SQLLEN NumericAttribute(SQLUSMALLINT column, SQLUSMALLINT field) const;
    std::string TextAttribute(SQLUSMALLINT column, SQLUSMALLINT field) const;

    SQLHSTMT get() const { return m_handle.get(); }
    const std::string& sql() const { return m_sql; }
    OdbcErrorContext Context() const;
    // Throws the handle's diagnostics unless `result` succeeded.
    void Check(SQLRETURN result) const;
    [[noreturn]] void Fail(SQLRETURN result) const;

private:
    // Makes `call` listed as running, as a call of `kind`, for its length. Describing a result
    // is listed too: psqlODBC asks the server's catalogue for what a column is.
    template <class Call>
    SQLRETURN Listed(Call call, StalledCall::Kind kind = StalledCall::statement) const;

    COdbcConnection& m_connection;
    std::string m_sql;
    COdbcHandle m_handle;
};
