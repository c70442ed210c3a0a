#pragma once
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"

#include <string>
#include <vector>

// Makes the server refuse the k-th data-changing statement of a session on a set of tables,
// the program untouched: triggers count each INSERT and each DELETE and raise "injected
// fault" when the count reaches k (read from the one-row table fault_ctl). The count is
// undone with the statement, savepoint or transaction that rolls back, so the k-th statement
// fails however often it is replayed, as one breaking a constraint would. It lives in the
// session on PostgreSQL (a setting, which a rollback undoes and a commit keeps: no table
// rows to pile up), and in fault_ctl elsewhere. PostgreSQL and SQL Server count a DELETE
// once (a statement trigger); SQLite has only row triggers and counts it once per row, so
// each table should hold one row before a DELETE. The triggers are the database's row
// (TestDb().faults).
class FaultInjector {
public:
    // Installs the triggers on tables that exist now (disarmed).
    FaultInjector(const ConnectionSettings& settings, const std::vector<std::string>& tables);

    // For the sessions that start from now on, the k-th statement fails; 0 disarms.
    void Arm(long k);
    // `prelude` and Arm in one transaction: the statements of `prelude` fail nowhere.
    void ArmAfter(const std::vector<std::string>& prelude, long k);
    // What a statement refused by the armed trigger raises on this database (tried on a
    // table of its own, then disarmed).
    CDBException Refusal();

    // The injector's own connection, for setting up and checking in between runs.
    CDatabase& Db() { return m_db; }

private:
    void RunAll(const std::vector<std::string>& statements);

    std::string m_connect;
    CDatabase m_db;
};
