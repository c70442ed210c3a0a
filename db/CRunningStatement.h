#pragma once
#include <sql.h>

#include <string>

class COdbcConnection;

// Marks a statement handle as running a driver call for its lifetime, so that another
// thread can cancel it (CancelStatements). Refuses to start, with state
// HY008, once CancelStatements() has been called. One registry serves the whole process:
// an interrupt reaches every connection without the jobs having to hand theirs out.
class CRunningStatement {
public:
    // `sql` names the statement in the error of a refused start.
    CRunningStatement(const COdbcConnection& connection, SQLHSTMT statement, const std::string& sql);
    ~CRunningStatement();
    CRunningStatement(const CRunningStatement&) = delete;
    CRunningStatement& operator=(const CRunningStatement&) = delete;

private:
    const COdbcConnection& m_connection;
    SQLHSTMT m_statement;
};
