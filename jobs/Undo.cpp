#include "jobs/Undo.h"

#include "jobs/CSnapshotReader.h"
#include "seed/RestorePlan.h"
#include "db/CBoundInsert.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CDbTransaction.h"
#include "db/CRecordset.h"
#include "settings/DatabaseFailureBox.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

#include <algorithm>
#include <memory>

namespace {

std::string Describe(const TableColumn& c)
{
    std::string text = c.typeName + "(" + std::to_string(c.size);
    if (c.digits != 0)
        text += "," + std::to_string(c.digits);
    text += ")";
    if (c.nullable == 0)
        text += " not null";
    if (c.identity)
        text += " identity";
    return text;
}

const TableColumn* Named(const std::vector<TableColumn>& columns, const std::string& name)
{
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const TableColumn& c) { return c.name == name; });
    return found == columns.end() ? nullptr : &*found;
}

std::string Phase(const std::string& what) { return FormatText(MsgText(Msg::undoMessage).c_str(), what.c_str()); }

// The columns the table has now, or none when the server has no such table.
std::optional<std::vector<TableColumn>> ColumnsNow(CDatabase& db, const std::vector<std::string>& present,
                                                   const std::string& table)
{
    if (std::find(present.begin(), present.end(), table) == present.end())
        return std::nullopt;
    const std::vector<std::string> identity = db.IdentityColumns(table);
    CRecordset rs(&db);
    rs.Open("SELECT * FROM " + table + " WHERE 1=0");
    return rs.DescribeFields(identity);
}

// What keeps the tables from taking the snapshot's rows: "" when nothing does.
std::string TableDifference(CDatabase& db, const std::vector<std::string>& present, const KeptTable& kept)
{
    const auto now = ColumnsNow(db, present, kept.name);
    if (!now)
        return kept.present ? "the table is gone" : "";
    if (!kept.present)
        return "the table was not there when the snapshot was taken";
    return ColumnsDifference(kept.columns, *now);
}

long long CountRows(CDatabase& db, const std::string& table)
{
    CRecordset rs(&db);
    rs.Open("SELECT COUNT(*) FROM " + table);
    std::string count;
    rs.GetFieldValue(0, count);
    return std::stoll(count);
}

// The undo's one transaction: every table emptied and given the kept rows, each table's
// count checked; committed only when all of it went through. "" when done, else why not.
std::string PutBack(CDatabase& db, CSnapshotReader& reader, CProgressSink& progress, const CServerLock& runLock)
{
    CDbTransaction transaction(db, &runLock);
    for (const std::string& name : RestoredTables()) {
        const auto& tables = reader.Tables();
        const auto kept = std::find_if(tables.begin(), tables.end(), [&](const KeptTable& t) { return t.name == name; });
        progress.Step();
        progress.PumpMessages(false);
        if (!kept->present)
            continue;
        progress.SetMessage(Phase(name));
        db.ExecuteSQL("DELETE FROM " + name);
        CBoundInsert insert(db, name, kept->columns);
        if (!reader.ReadRows(*kept, [&](const TableRow& row) {
                insert.Insert(row);
                return true;
            }))
            return reader.Error();
        insert.Finish();
        // A counter reset since (TRUNCATE ... RESTART IDENTITY) would give the kept values again.
        for (const TableColumn& column : kept->columns) {
            if (column.identity)
                db.RaiseIdentityCounter(name, column.name);
        }
        if (const long long rows = CountRows(db, name); rows != kept->rows)
            return "table " + name + " holds " + std::to_string(rows) + " rows after the undo, the snapshot " +
                   std::to_string(kept->rows);
    }
    transaction.Commit();
    return {};
}

UndoOutcome Refuse(UndoOutcome outcome, UndoOutcome::Result result, const std::string& reason, const std::string& box)
{
    outcome.result = result;
    outcome.reason = reason;
    ConsoleTrace("undo: %s\n", reason.c_str());
    AfxMessageBox(box);
    return outcome;
}

// The kept tables must be exactly the restore's, each once.
bool HoldsTheTables(const std::vector<KeptTable>& kept)
{
    std::vector<std::string> names;
    for (const KeptTable& table : kept)
        names.push_back(table.name);
    std::vector<std::string> expected = RestoredTables();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    return names == expected;
}

}  // namespace

std::string ColumnsDifference(const std::vector<TableColumn>& kept, const std::vector<TableColumn>& now)
{
    std::vector<std::string> differences;
    for (const TableColumn& column : kept) {
        const TableColumn* found = Named(now, column.name);
        if (found == nullptr)
            differences.push_back("column " + column.name + " is gone");
        else if (!(*found == column))
            differences.push_back("column " + column.name + " was " + Describe(column) + ", is " + Describe(*found));
    }
    for (const TableColumn& column : now) {
        if (Named(kept, column.name) == nullptr)
            differences.push_back("column " + column.name + " is new");
    }
    if (differences.empty() && kept != now)
        differences.emplace_back("the columns stand in another order");
    std::string text;
    for (const std::string& difference : differences)
        text += (text.empty() ? "" : "; ") + difference;
    return text;
}

std::optional<SnapshotEntry> NewestSnapshot(const CInstallation& installation)
{
    ConnectionSettings settings;
    if (!installation.CheckCfg(&settings).Usable())
        return std::nullopt;
    const std::vector<SnapshotEntry> entries = CSnapshotFolder().List(settings.server, settings.database);
    return entries.empty() ? std::nullopt : std::optional<SnapshotEntry>(entries.front());
}

UndoOutcome PutBackSnapshot(const CInstallation& installation, const std::string& id, const std::function<bool()>& interrupted)
{
    UndoOutcome outcome;
    CRunLock lock(installation);
    outcome.lock = lock.Acquire();
    if (outcome.lock.result != RunLockOutcome::acquired)
        return outcome;
    // Every connection of the undo uses system.cfg as the lock read it.
    const CInstallation& pinned = lock.Installation();
    ConnectionSettings settings;
    if (const CfgCheck cfg = pinned.CheckCfg(&settings); !cfg.Usable()) {
        outcome.lock.result = RunLockOutcome::badSettings;
        outcome.lock.cfg = cfg;
        if (cfg.status != CfgCheck::missing)
            AfxMessageBox(CfgProblemText(cfg));
        return outcome;
    }

    const CSnapshotFolder folder;
    if (SettingsWriteFailure distrust; !folder.Check(distrust))
        return Refuse(outcome, UndoOutcome::refused, "the snapshots cannot be trusted: " + EnglishReason(distrust),
                      FormatText(MsgText(Msg::undoFolderRefused).c_str(), ChineseReason(distrust).c_str()));
    const std::optional<SnapshotEntry> entry = id.empty() ? NewestSnapshot(pinned) : folder.Find(id);
    if (!entry) {
        return Refuse(outcome, UndoOutcome::noSnapshot, id.empty() ? "no snapshot of this database" : "no snapshot " + id,
                      id.empty() ? MsgText(Msg::undoNone) : FormatText(MsgText(Msg::undoNotFound).c_str(), id.c_str()));
    }
    outcome.snapshot = *entry;
    CSnapshotReader reader(entry->path);
    const bool opened = reader.Open();
    if (!opened && reader.Refused())
        return Refuse(outcome, UndoOutcome::refused, "snapshot " + entry->id + " cannot be trusted: " + reader.Error(),
                      FormatText(MsgText(Msg::undoFileRefused).c_str(), entry->id.c_str(), reader.Error().c_str()));
    if (!opened || !reader.Verify())
        return Refuse(outcome, UndoOutcome::refused, "snapshot " + entry->id + " is damaged: " + reader.Error(),
                      FormatText(MsgText(Msg::undoDamaged).c_str(), entry->id.c_str(), reader.Error().c_str()));
    if (!HoldsTheTables(reader.Tables())) {
        const std::string why = "it does not hold the tables a run changes";
        return Refuse(outcome, UndoOutcome::refused, "snapshot " + entry->id + " is damaged: " + why,
                      FormatText(MsgText(Msg::undoDamaged).c_str(), entry->id.c_str(), why.c_str()));
    }
    const SnapshotInfo& info = reader.Info();
    if (info.server != settings.server || info.database != settings.database)
        return Refuse(outcome, UndoOutcome::refused,
                      "snapshot " + entry->id + " was taken from another database (" + info.server + ", " +
                          info.database + ")",
                      FormatText(MsgText(Msg::undoOtherDatabase).c_str(), entry->id.c_str(), info.server.c_str(),
                                 info.database.c_str()));

    const auto progress = AppUserInterface().CreateProgress(MsgText(Msg::undoTitle));
    // One step for the checks against the server, then one per table put back.
    progress->SetBarRange(0, static_cast<int>(RestoredTables().size()) + 1, 1);
    progress->SetMessage(Phase(MsgText(Msg::phaseConnect)));
    CDatabase db;
    db.SetLoginTimeout(pinned.LoginTimeout());
    db.SetQueryTimeout(pinned.QueryTimeout());
    db.SetExactTableCopies(true);
    std::string failure;
    try {
        db.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        progress->DestroyWindow();
        AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
        outcome.result = UndoOutcome::unreachable;
        outcome.reason = e.m_strError;
        return outcome;
    }
    try {
        std::string tables;
        std::string differences;
        const std::vector<std::string> present = db.TableNames();
        for (const KeptTable& kept : reader.Tables()) {
            if (const std::string difference = TableDifference(db, present, kept); !difference.empty()) {
                tables += (tables.empty() ? "" : ", ") + kept.name;
                differences += (differences.empty() ? "table " : "; table ") + kept.name + ": " + difference;
            }
        }
        if (!differences.empty()) {
            progress->DestroyWindow();
            return Refuse(outcome, UndoOutcome::refused, differences,
                          FormatText(MsgText(Msg::undoColumns).c_str(), tables.c_str(), entry->id.c_str(),
                                     differences.c_str()));
        }
        progress->Step();
        // Where the snapshot's connection serves as this one, the put-back goes on with it:
        // that session has taken the lock of changes once already, which costs some servers
        // far more the first time.
        outcome.present =
            TakeSnapshot(pinned, {"undo", true, {entry->id}, progress.get(), &lock.ServerLock(), false, &db});
        if (!outcome.present.AllowsRun()) {
            progress->DestroyWindow();
            outcome.result = outcome.present.status == SnapshotTaken::failed ? UndoOutcome::notKept
                                                                              : UndoOutcome::unreachable;
            outcome.reason = outcome.present.error;
            return outcome;
        }
        failure = PutBack(db, reader, *progress, lock.ServerLock());
    } catch (const CDBException& e) {
        failure = e.m_strError;
    }
    progress->DestroyWindow();
    if (!failure.empty()) {
        RecordSnapshotOutcome(outcome.present, interrupted() ? snapshot_outcome::interrupted : snapshot_outcome::failed);
        ConsoleTrace("undo of %s: %s\n", entry->id.c_str(), failure.c_str());
        AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::undoFailed).c_str(), failure.c_str())));
        outcome.result = UndoOutcome::failed;
        outcome.reason = failure;
        return outcome;
    }
    RecordSnapshotOutcome(outcome.present, snapshot_outcome::undone);
    AfxMessageBox(FormatText(MsgText(Msg::undone).c_str(), LocalSnapshotTime(info.takenUtc).c_str(),
                             SnapshotJobText(info.job).c_str()));
    outcome.result = UndoOutcome::done;
    return outcome;
}
