#pragma once
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"

#include <string>
#include <vector>

// Makes the server refuse the k-th data-changing statement on a set of tables, the program
// untouched: triggers count each INSERT and each DELETE in a one-row table fault_ctl and
// raise "injected fault" when the count reaches k. The count is part of the transaction,
// so a statement rolled back (with its savepoint or its transaction) is counted again when
// it runs again: the k-th statement fails however often it is replayed, like a constraint
// it breaks. PostgreSQL counts a DELETE once (a statement trigger); SQLite has only row
// triggers and counts it once per row, so each table should hold one row before a DELETE.
class FaultInjector {
public:
    // Installs the triggers on tables that exist now (disarmed).
    FaultInjector(const ConnectionSettings& settings, const std::vector<std::string>& tables);

    // From now on the k-th statement fails; 0 disarms. The count starts at 0.
    void Arm(long k);
    // `prelude` and Arm in one transaction: the statements of `prelude` are not counted.
    void ArmAfter(const std::vector<std::string>& prelude, long k);
    // Statements counted since Arm and committed.
    long Counted();
    // What a statement refused by the armed trigger raises on this database (tried on a
    // table of its own, then disarmed).
    CDBException Refusal();

    // The injector's own connection, for setting up and checking in between runs.
    CDatabase& Db() { return m_db; }

private:
    void RunAll(const std::vector<std::string>& statements);

    CDatabase m_db;
    bool m_postgres;
};
