#include "jobs/DryRun.h"

#include "jobs/RunTables.h"
#include "seed/RestorePlan.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CRecordset.h"
#include "db/CRehearsal.h"
#include "support/Diagnostics.h"
#include "support/Result.h"
#include "support/UserInterface.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace {

using Counts = std::map<std::string, std::optional<long>>;

// The rows of a table, or none when the database cannot count them.
std::optional<long> CountRows(CDatabase& database, const std::string& table)
{
    try {
        CRecordset rows(&database);
        rows.Open("SELECT COUNT(*) FROM " + table);
        std::string text;
        if (rows.IsEOF())
            return std::nullopt;
        rows.GetFieldValue(0, text);
        long count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return count;
    } catch (const CDBException&) {
        return std::nullopt;
    }
}

// The tables as they are before the run, on a connection of their own.
Counts CountTablesNow(const CInstallation& installation)
{
    Counts counts;
    for (const std::string& table : RestoredTables())
        counts[table] = std::nullopt;
    ConnectionSettings settings;
    if (!installation.CheckCfg(&settings).Usable())
        return counts;
    CDatabase server;
    server.SetLoginTimeout(installation.LoginTimeout());
    server.SetQueryTimeout(installation.QueryTimeout());
    try {
        server.OpenEx(ServerConnectString(settings));
    } catch (const CDBException&) {
        return counts;  // the run's own connect fails the same way and says so
    }
    for (auto& [table, rows] : counts)
        rows = CountRows(server, table);
    return counts;
}

// Where a job would commit: the server's commit-time checks, then the rows the
// transaction leaves in each table it changed, then the rollback.
class CCountingRehearsal final : public CRehearsal {
public:
    void InsteadOfCommit(CDatabase& database, const std::vector<std::string>& tables) override
    {
        try {
            database.RunCommitChecks();
        } catch (const CDBException&) {
            m_refused = tables;
            throw;  // where the COMMIT would have been refused; the job's transaction rolls back
        }
        for (const std::string& table : tables)
            m_counted[table] = CountRows(database, table);
        database.Rollback();
    }

    Counts m_counted;                    // each table, as the last transaction that changed it left it
    std::vector<std::string> m_refused;  // the tables of a transaction the server would refuse to commit
};

// The run's boxes and progress window stay hidden: they would tell of changes never made.
class CHiddenProgress final : public CProgressSink {
public:
    void SetBarRange(int, int, int) override {}
    void SetMessage(const std::string&) override {}
    int Step() override { return 0; }
    void PumpMessages(bool) override {}
    bool DestroyWindow() override { return true; }
};

class CHiddenScreen final : public CUserInterface {
public:
    CHiddenScreen() : m_scope(*this) {}
    void MessageBox(const std::string&) override {}
    std::unique_ptr<CProgressSink> CreateProgress(const std::string&) override
    {
        return std::make_unique<CHiddenProgress>();
    }

private:
    CUserInterfaceScope m_scope;
};

bool Contains(const std::vector<std::string>& tables, const std::string& table)
{
    return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// The tables in the order the run would change them.
std::vector<std::string> TableOrder(bool restoring) { return restoring ? RestoredTables() : MigratedFirstTables(); }

std::vector<DryRunTable> TableOutcomes(const DryRunReport& report, const Counts& now, const Counts& counted)
{
    const bool restoring = report.run.RestoreRan();
    std::vector<std::string> failed = report.refusedAtCommit;
    if (restoring && report.run.restore.stage == Failure::tableLoad)
        failed.push_back(report.run.restore.table);
    if (!restoring && report.run.migration.stage == Failure::tableCopy)
        failed.push_back(report.run.migration.table);

    std::vector<DryRunTable> tables;
    bool stopped = false;  // the restore stopped at a table before this one
    for (const std::string& table : TableOrder(restoring)) {
        DryRunTable row{table, now.at(table), now.at(table), DryRunTable::unchanged};
        if (const auto after = counted.find(table); after != counted.end()) {
            row.rowsAfter = after->second;
            row.outcome = restoring ? DryRunTable::restored : DryRunTable::migrated;
        } else if (Contains(failed, table)) {
            row.outcome = DryRunTable::fails;
        } else if (stopped) {
            row.outcome = DryRunTable::notReached;
        }
        stopped = stopped || (restoring && row.outcome == DryRunTable::fails);
        tables.push_back(std::move(row));
    }
    return tables;
}

// The run's jobs with every transaction given to `rehearsal`; a database error ends them where
// they stand, as it ends the run.
void Rehearse(DryRunReport& report, const CRunLock& lock, CCountingRehearsal& rehearsal,
              const std::function<bool(const InitDataOutcome&)>& mayGoOn)
{
    InitDataOutcome& run = report.run;
    const DataJob job = report.job;
    try {
        if (job != DataJob::restore) {
            CMigrate migrate(lock.Installation(), &lock.ServerLock());
            migrate.RehearseWith(rehearsal);
            run.state = InitDataOutcome::migrationStopped;  // until it returns
            const bool moved = migrate.Move() == kResultOk;
            run.state = moved ? InitDataOutcome::migrated : InitDataOutcome::migrationFailed;
            run.migration = migrate.Failure();
        }
        const bool restore =
            job == DataJob::restore || (job == DataJob::init && run.state != InitDataOutcome::migrated && mayGoOn(run));
        if (restore) {
            if (job == DataJob::init)
                ConsoleTrace("migrate.Move()!=1\n");
            CSeedRestore seed(lock.Installation(), &lock.ServerLock());
            seed.RehearseWith(rehearsal);
            run.state = InitDataOutcome::restoreStopped;  // until it returns
            const bool put = seed.Run() == kResultOk;
            run.state = put ? InitDataOutcome::restored : InitDataOutcome::restoreFailed;
            run.restore = seed.Failure();
        }
    } catch (const CDBException& e) {
        const bool inRestore = run.state == InitDataOutcome::restoreStopped;
        run.state = inRestore ? InitDataOutcome::restoreStopped : InitDataOutcome::migrationStopped;
        Failure& stopped = inRestore ? run.restore : run.migration;
        stopped = {Failure::stopped, stopped.table, {}, e.m_strError, {}};
    }
}

}  // namespace

DryRunReport RunDryRun(const CInstallation& installation, DataJob job,
                       const std::function<bool(const InitDataOutcome&)>& mayGoOn, bool keepSnapshot)
{
    DryRunReport report;
    report.job = job;
    CRunLock lock(installation);
    report.run.lock = lock.Acquire();
    if (report.run.lock.result != RunLockOutcome::acquired)
        return report;

    const Counts now = CountTablesNow(lock.Installation());
    CCountingRehearsal rehearsal;
    ConsoleTrace("DRYRUN - %s: every transaction is rolled back, nothing is kept\n", DataJobName(job));
    {
        const CHiddenScreen hidden;
        if (keepSnapshot)
            report.snapshot = ForeseeSnapshot(lock.Installation(), now);
        // Without its snapshot the run would stop before its first change.
        const bool wouldRun = report.snapshot.status != SnapshotTaken::failed;
        if (wouldRun)
            Rehearse(report, lock, rehearsal, mayGoOn);
    }
    ConsoleTrace("DRYRUN - %s: ended, nothing was kept\n", DataJobName(job));
    report.refusedAtCommit = rehearsal.m_refused;
    // A COMMIT the server would refuse names the restore's table it stopped at.
    if (report.run.state == InitDataOutcome::restoreStopped && !report.refusedAtCommit.empty())
        report.run.restore.table = report.refusedAtCommit.front();
    report.tables = TableOutcomes(report, now, rehearsal.m_counted);
    return report;
}
