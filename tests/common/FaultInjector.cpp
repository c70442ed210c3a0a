/*
 * Installs counting triggers through a connection of its own and sets the number k at which a
 * later session's statement is refused. The constructor prepares the tables once; after that,
 * arming only changes the trigger state, in one transaction. Refusal() goes through the same
 * arming, provokes the error on fault_probe and disarms again.
 */
#include "common/FaultInjector.h"

#include "common/TestDatabase.h"

#include <stdexcept>

namespace {

std::vector<std::string> Triggers(const std::vector<std::string>& tables)
{
    // The setup statements come first and once; the per-table ones follow for each table, so two
    // tables with two such statements add four.
    const FaultTriggerSql& sql = TestDb().faults;
    std::vector<std::string> statements = sql.setup;
    for (const std::string& table : tables) {
        for (const std::string& statement : sql.perTable)
            statements.push_back(SqlFor(statement, {{"table", table}}));
    }
    return statements;
}

}  // namespace

FaultInjector::FaultInjector(const ConnectionSettings& settings, const std::vector<std::string>& tables)
    : m_connect(ServerConnectString(settings))
{
    m_db.OpenEx(m_connect);
    RunAll({"DROP TABLE IF EXISTS fault_probe", "CREATE TABLE fault_probe (x integer)"});
    // The probe table gets the same triggers, so Refusal() can provoke the error without touching
    // the caller's tables.
    std::vector<std::string> counted = tables;
    counted.push_back("fault_probe");
    RunAll(Triggers(counted));
}

void FaultInjector::RunAll(const std::vector<std::string>& statements)
{
    for (const std::string& statement : statements)
        m_db.ExecuteSQL(statement);
}

void FaultInjector::Arm(long k) { ArmAfter({}, k); }

void FaultInjector::ArmAfter(const std::vector<std::string>& prelude, long k)
{
    // Disarming comes first and k last, so a prelude that changes counted tables is not refused by
    // an earlier arming.
    std::vector<std::string> statements = {"UPDATE fault_ctl SET k=0"};
    statements.insert(statements.end(), prelude.begin(), prelude.end());
    statements.push_back(SqlFor(TestDb().faults.arm, {{"k", std::to_string(k)}}));
    m_db.BeginTrans();
    try {
        if (TestDb().faults.armInOneText) {
            // One round trip: psqlODBC sends a multi-statement text as one query.
            std::string text;
            for (const std::string& statement : statements)
                text += statement + ";\n";
            m_db.ExecuteSQL(text);
        } else {
            RunAll(statements);
        }
    } catch (...) {
        m_db.Rollback();
        throw;
    }
    m_db.CommitTrans();
}

CDBException FaultInjector::Refusal()
{
    Arm(1);
    if (!TestDb().faults.resetSession.empty())
        m_db.ExecuteSQL(TestDb().faults.resetSession);
    m_db.BeginTrans();
    CDBException refusal("", 0, "");
    bool refused = false;
    try {
        m_db.ExecuteSQL("INSERT INTO fault_probe(x) VALUES(1)");
    } catch (const CDBException& e) {
        // The exception is copied because it must outlive the handler, the rollback and the
        // disarming below.
        refusal = e;
        refused = true;
    }
    // SQL Server ends the transaction itself when a trigger raises an error: the rollback then
    // fails, and the layer closes the connection.
    try {
        m_db.Rollback();
    } catch (const CDBException&) {
        m_db.OpenEx(m_connect);
    }
    // Disarming precedes the check, so k is 0 again whether or not the fault fired.
    Arm(0);
    if (!refused)
        throw std::runtime_error("the injected fault did not fire");
    return refusal;
}
