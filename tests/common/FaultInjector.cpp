#include "common/FaultInjector.h"

#include "common/TestDatabase.h"

#include <stdexcept>

namespace {

std::vector<std::string> PostgresTriggers(const std::vector<std::string>& tables)
{
    std::vector<std::string> statements = {
        "CREATE OR REPLACE FUNCTION fault_count() RETURNS trigger LANGUAGE plpgsql AS $$"
        "DECLARE counted integer; target integer; "
        "BEGIN UPDATE fault_ctl SET n = n + 1 WHERE k > 0 RETURNING n, k INTO counted, target; "
        "IF counted = target THEN RAISE EXCEPTION 'injected fault'; END IF; RETURN NULL; END$$"};
    for (const std::string& table : tables) {
        statements.push_back("DROP TRIGGER IF EXISTS fault_k ON " + table);
        statements.push_back("CREATE TRIGGER fault_k BEFORE INSERT OR DELETE ON " + table +
                             " FOR EACH STATEMENT EXECUTE FUNCTION fault_count()");
    }
    return statements;
}

std::vector<std::string> SqliteTriggers(const std::vector<std::string>& tables)
{
    std::vector<std::string> statements;
    for (const std::string& table : tables) {
        for (const std::string event : {"INSERT", "DELETE"}) {
            const std::string name = "fault_" + event + "_" + table;
            statements.push_back("DROP TRIGGER IF EXISTS " + name);
            statements.push_back("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                                 " WHEN (SELECT k FROM fault_ctl) > 0 BEGIN UPDATE fault_ctl SET n = n + 1; "
                                 "SELECT RAISE(ABORT, 'injected fault') FROM fault_ctl WHERE n = k; END");
        }
    }
    return statements;
}

}  // namespace

FaultInjector::FaultInjector(const ConnectionSettings& settings, const std::vector<std::string>& tables)
    : m_postgres(TestDbKind() == "postgresql")
{
    m_db.OpenEx(ServerConnectString(settings));
    RunAll({"DROP TABLE IF EXISTS fault_ctl", "CREATE TABLE fault_ctl (k integer NOT NULL, n integer NOT NULL)",
            "INSERT INTO fault_ctl(k,n) VALUES(0,0)", "DROP TABLE IF EXISTS fault_probe",
            "CREATE TABLE fault_probe (x integer)"});
    std::vector<std::string> counted = tables;
    counted.push_back("fault_probe");
    RunAll(m_postgres ? PostgresTriggers(counted) : SqliteTriggers(counted));
}

void FaultInjector::RunAll(const std::vector<std::string>& statements)
{
    for (const std::string& statement : statements)
        m_db.ExecuteSQL(statement);
}

void FaultInjector::Arm(long k) { ArmAfter({}, k); }

void FaultInjector::ArmAfter(const std::vector<std::string>& prelude, long k)
{
    std::vector<std::string> statements = {"UPDATE fault_ctl SET k=0"};
    statements.insert(statements.end(), prelude.begin(), prelude.end());
    statements.push_back("UPDATE fault_ctl SET n=0, k=" + std::to_string(k));
    m_db.BeginTrans();
    try {
        if (m_postgres) {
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

long FaultInjector::Counted()
{
    const auto rows = QueryRows(m_db, "SELECT n FROM fault_ctl");
    if (rows.size() != 1 || !rows[0][0])
        throw std::runtime_error("fault_ctl lost its row");
    return std::stol(*rows[0][0]);
}

CDBException FaultInjector::Refusal()
{
    Arm(1);
    m_db.BeginTrans();
    CDBException refusal("", 0, "");
    bool refused = false;
    try {
        m_db.ExecuteSQL("INSERT INTO fault_probe(x) VALUES(1)");
    } catch (const CDBException& e) {
        refusal = e;
        refused = true;
    }
    m_db.Rollback();
    Arm(0);
    if (!refused)
        throw std::runtime_error("the injected fault did not fire");
    return refusal;
}
