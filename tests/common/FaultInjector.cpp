/*
 * Installs triggers that count inserts and deletes and raise an error at a chosen count. The
 * constructor creates the control table fault_ctl, a probe table and the triggers; Arm and
 * ArmAfter then only change the number k in fault_ctl, where 0 means never. Refusal arms the first
 * statement, trips it on the probe table and returns the exception the driver raised. All of it
 * runs on the injector's own connection, and other sessions meet the fault through the triggers
 * and the committed k.
 */
#include "common/FaultInjector.h"

#include "common/TestDatabase.h"

#include <stdexcept>

namespace {

std::vector<std::string> PostgresTriggers(const std::vector<std::string>& tables)
{
    // The setting is NULL before its first use and can be empty after a rollback; nullif and
    // coalesce turn both into 0. The count starts at 1, so k = 0 never matches. With k = 3 the
    // third statement raises, its set_config is undone back to 2, and a replay counts 3 again.
    std::vector<std::string> statements = {
        "DROP TABLE IF EXISTS fault_ctl", "CREATE TABLE fault_ctl (k integer NOT NULL)",
        "INSERT INTO fault_ctl(k) VALUES(0)",
        "CREATE OR REPLACE FUNCTION fault_count() RETURNS trigger LANGUAGE plpgsql AS $$"
        "DECLARE counted integer := coalesce(nullif(current_setting('fault.counted', true), ''), '0')::integer + 1; "
        "BEGIN PERFORM set_config('fault.counted', counted::text, false); "
        "IF counted = (SELECT k FROM fault_ctl) THEN RAISE EXCEPTION 'injected fault'; END IF; "
        "RETURN NULL; END$$"};
    for (const std::string& table : tables) {
        statements.push_back("DROP TRIGGER IF EXISTS fault_k ON " + table);
        statements.push_back("CREATE TRIGGER fault_k BEFORE INSERT OR DELETE ON " + table +
                             " FOR EACH STATEMENT EXECUTE FUNCTION fault_count()");
    }
    return statements;
}

std::vector<std::string> SqliteTriggers(const std::vector<std::string>& tables)
{
    std::vector<std::string> statements = {"DROP TABLE IF EXISTS fault_ctl",
                                           "CREATE TABLE fault_ctl (k integer NOT NULL, n integer NOT NULL)",
                                           "INSERT INTO fault_ctl(k,n) VALUES(0,0)"};
    for (const std::string& table : tables) {
        // A SQLite trigger names one event, so each table needs two, and trigger names are unique
        // in the whole database, hence the event and the table in the name. While k is 0 the WHEN
        // clause keeps n unchanged. With k = 2 the second row raises n to 2, and ABORT takes it
        // back to 1.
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
    RunAll({"DROP TABLE IF EXISTS fault_probe", "CREATE TABLE fault_probe (x integer)"});
    std::vector<std::string> counted = tables;
    // The probe table gets the triggers too, so Refusal can trip one without touching the caller's
    // tables.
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
    // The order matters: k goes to 0 before the prelude, so none of its statements can match, and
    // gets its new value last. As it is one transaction, other sessions never see the 0 in
    // between. SQLite also restarts n here, because n lives in the table and not in a session.
    std::vector<std::string> statements = {"UPDATE fault_ctl SET k=0"};
    statements.insert(statements.end(), prelude.begin(), prelude.end());
    statements.push_back("UPDATE fault_ctl SET k=" + std::to_string(k) + (m_postgres ? "" : ", n=0"));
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
        // Brings back the earlier k together with the data the prelude had changed.
        m_db.Rollback();
        throw;
    }
    m_db.CommitTrans();
}

CDBException FaultInjector::Refusal()
{
    Arm(1);
    // This session may already have counted statements of earlier preludes; from 0, the insert
    // below counts as 1 and meets k = 1.
    if (m_postgres)
        m_db.ExecuteSQL("SET fault.counted TO '0'");
    m_db.BeginTrans();
    CDBException refusal("", 0, "");
    bool refused = false;
    try {
        m_db.ExecuteSQL("INSERT INTO fault_probe(x) VALUES(1)");
    } catch (const CDBException& e) {
        refusal = e;
        refused = true;
    }
    // PostgreSQL accepts no further statement in a failed transaction, so the rollback has to come
    // before Arm(0). It also removes the probe row if the insert went through.
    m_db.Rollback();
    Arm(0);
    // Tested only after disarming, so the triggers are not left armed when this throws.
    if (!refused)
        throw std::runtime_error("the injected fault did not fire");
    return refusal;
}
