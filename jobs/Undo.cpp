/*
 * Puts the restore's tables back as a snapshot holds them and reads them back before committing.
 * CUndo::Run takes the run lock, checks the snapshot file, connects, compares the server and its
 * columns with the snapshot, keeps a copy of the present, and then replaces the rows in one
 * transaction. A step that returns false has already put the reason into m_outcome; a failure
 * text, or the text of a database exception, goes to Ended instead. The steps hand their results
 * on through members, such as the settings, the open reader and the computed columns, so their
 * order matters.
 */
#include "jobs/Undo.h"

#include "snapshot/CRowSetDigest.h"
#include "snapshot/CSnapshotReader.h"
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
#include <cctype>
#include <map>
#include <memory>
#include <optional>

namespace {

// Makes a short text for difference messages: type DECIMAL, size 10, digits 2 and nullable 0 give
// "DECIMAL(10,2) not null". A digits value of 0 is left out, and a nullable value other than 0
// adds nothing.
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

// Points into `columns`, so the result is good just as long as that vector lives unchanged; null
// when no name matches. Upper and lower case count as different here.
const TableColumn* Named(const std::vector<TableColumn>& columns, const std::string& name)
{
    const auto found =
        std::find_if(columns.begin(), columns.end(), [&](const TableColumn& c) { return c.name == name; });
    return found == columns.end() ? nullptr : &*found;
}

// The parameter is an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Phase(const std::string& what) { return FormatText(MsgText(Msg::undoMessage).c_str(), what.c_str()); }

// The kept tables must be exactly the restore's, each once.
bool HoldsTheTables(const std::vector<KeptTable>& kept)
{
    // Sorted lists are compared and not sets, so a table kept twice shows: a, a, b is not equal to
    // a, b.
    std::vector<std::string> names;
    for (const KeptTable& table : kept)
        names.push_back(table.name);
    std::vector<std::string> expected = RestoredTables();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    return names == expected;
}

// The rows of a table as the server has them now, in its connection's transaction.
CRowSetDigest ReadBack(CDatabase& db, const std::string& table)
{
    CRecordset rs(&db);
    // Has to match the setting CopyTables reads with; binary values in another form would give
    // another digest for the same data.
    rs.ReadBinaryAsBytes(true);
    rs.Open("SELECT * FROM " + table);
    CRowSetDigest digest;
    TableRow row;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rs.GetRow(row);
        digest.Add(row);
    }
    return digest;
}

// The columns of a kept table that an INSERT names: all but those the server computes.
struct WrittenColumns {
    std::vector<TableColumn> columns;
    // Runs parallel to `columns`: columns[n] is found at positions[n] of a full kept row.
    std::vector<std::size_t> positions;  // of each in the kept row

    // With kept columns id, total, name and total computed, columns becomes id, name and positions
    // 0, 2, so that Of turns the row (7, 9, x) into (7, x). The names in `computed` must be in
    // lower case already, as just the kept name is lowered for the comparison.
    WrittenColumns(const std::vector<TableColumn>& kept, const std::vector<std::string>& computed)
    {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (std::find(computed.begin(), computed.end(), Lower(kept[i].name)) == computed.end()) {
                columns.push_back(kept[i]);
                positions.push_back(i);
            }
        }
    }
    // Expects a row with all the kept columns in their kept order; a shorter one would be read
    // past its end.
    TableRow Of(const TableRow& kept) const
    {
        TableRow row;
        row.reserve(positions.size());
        for (const std::size_t i : positions)
            row.push_back(kept[i]);
        return row;
    }
};

// One undo, from the run lock to the box that says how it ended; each step says false when
// the undo ends there, with `m_outcome` saying why.
class CUndo {
public:
    CUndo(const CInstallation& installation, const std::function<bool()>& interrupted)
        : m_lock(installation), m_interrupted(interrupted)
    {
    }

    // The first three steps report their own failures. From FitsTheServer on, an exception becomes
    // the failure text for Ended. If it came before the present was kept, m_outcome.present still
    // has its starting status `skipped`, and recording an outcome in it does nothing.
    UndoOutcome Run(const std::string& id)
    {
        if (!Lock() || !OpenSnapshot(id) || !Connect())
            return m_outcome;
        std::string failure;
        try {
            if (!FitsTheServer())
                return m_outcome;
            if (!KeepThePresent()) {
                // No further box is needed: TakeSnapshot has shown one for the failures that lead
                // here.
                Close();
                return m_outcome;
            }
            failure = PutBack();
        } catch (const CDBException& e) {
            failure = e.m_strError;
        }
        // The progress window goes before Ended puts up its box.
        Close();
        return Ended(failure);
    }

private:
    // The common way out for a refusal: closes the window, fills m_outcome, traces the English
    // reason and shows the box text. It returns false so that a step can write `return
    // Refuse(...)`.
    bool Refuse(UndoOutcome::Result result, const std::string& reason, const std::string& box)
    {
        Close();
        m_outcome.result = result;
        m_outcome.reason = reason;
        ConsoleTrace("undo: %s\n", reason.c_str());
        AfxMessageBox(box);
        return false;
    }
    // Takes the id from m_outcome.snapshot, so it can be used just after OpenSnapshot has stored
    // the entry there.
    bool RefuseSnapshot(Msg box, const std::string& why, const std::string& english)
    {
        const std::string& id = m_outcome.snapshot.id;
        return Refuse(UndoOutcome::refused, "snapshot " + id + " " + english + ": " + why,
                      FormatText(MsgText(box).c_str(), id.c_str(), why.c_str()));
    }
    // May be called more than once: after the first time the pointer is null and nothing happens.
    void Close()
    {
        if (m_progress)
            m_progress->DestroyWindow();
        m_progress.reset();
    }

    // The run lock, and system.cfg as it read it: every connection of the undo uses that.
    bool Lock()
    {
        m_outcome.lock = m_lock.Acquire();
        // No box here: the caller learns from m_outcome.lock why the lock was not had.
        if (m_outcome.lock.result != RunLockOutcome::acquired)
            return false;
        if (const CfgCheck cfg = m_lock.Installation().CheckCfg(&m_settings); !cfg.Usable()) {
            m_outcome.lock.result = RunLockOutcome::badSettings;
            m_outcome.lock.cfg = cfg;
            // A missing system.cfg gets no box of its own, but is still reported through
            // m_outcome.lock.
            if (cfg.status != CfgCheck::missing)
                AfxMessageBox(CfgProblemText(cfg));
            return false;
        }
        return true;
    }

    // The snapshot asked for, from a folder and a file to be trusted, whole, and of this database.
    bool OpenSnapshot(const std::string& id)
    {
        // The folder is checked before a file in it is looked up or opened.
        const CSnapshotFolder folder;
        if (SettingsWriteFailure distrust; !folder.Check(distrust))
            return Refuse(UndoOutcome::refused, "the snapshots cannot be trusted: " + EnglishReason(distrust),
                          FormatText(MsgText(Msg::undoFolderRefused).c_str(), ChineseReason(distrust).c_str()));
        // An empty id asks for the newest snapshot of the database that system.cfg names.
        const std::optional<SnapshotEntry> entry = id.empty() ? NewestSnapshot(m_lock.Installation()) : folder.Find(id);
        if (!entry)
            return Refuse(UndoOutcome::noSnapshot, id.empty() ? "no snapshot of this database" : "no snapshot " + id,
                          id.empty() ? MsgText(Msg::undoNone)
                                     : FormatText(MsgText(Msg::undoNotFound).c_str(), id.c_str()));
        // Stored before the file is opened, because the refusals below name the snapshot by it.
        m_outcome.snapshot = *entry;
        m_reader.emplace(entry->path);
        const bool opened = m_reader->Open();
        // Comes before the damage test: a file the reader refused also failed to open, and would
        // otherwise be called damaged.
        if (!opened && m_reader->Refused())
            return RefuseSnapshot(Msg::undoFileRefused, m_reader->Error(), "cannot be trusted");
        // Verify runs just on a file that opened; either failure leaves its text in the reader.
        if (!opened || !m_reader->Verify())
            return RefuseSnapshot(Msg::undoDamaged, m_reader->Error(), "is damaged");
        // Kept relies on this: once past it, each of the restore's tables has an entry in the
        // snapshot.
        if (!HoldsTheTables(m_reader->Tables()))
            return RefuseSnapshot(Msg::undoDamaged, "it does not hold the tables a run changes", "is damaged");
        const SnapshotInfo& info = m_reader->Info();
        // Compares the names as the settings spell them and needs no connection; FitsTheServer
        // later compares what the server says of itself.
        if (info.server != m_settings.server || info.database != m_settings.database)
            return Refuse(UndoOutcome::refused,
                          "snapshot " + entry->id + " was taken from another database (" + info.server + ", " +
                              info.database + ")",
                          FormatText(MsgText(Msg::undoOtherDatabase).c_str(), entry->id.c_str(), info.server.c_str(),
                                     info.database.c_str()));
        return true;
    }

    bool Connect()
    {
        m_progress = AppUserInterface().CreateProgress(MsgText(Msg::undoTitle));
        // One step for the checks against the server, then one per table put back.
        m_progress->SetBarRange(0, static_cast<int>(RestoredTables().size()) + 1, 1);
        m_progress->SetMessage(Phase(MsgText(Msg::phaseConnect)));
        const CInstallation& pinned = m_lock.Installation();
        m_db.SetLoginTimeout(pinned.LoginTimeout());
        m_db.SetQueryTimeout(pinned.QueryTimeout());
        m_db.SetExactTableCopies(true);
        try {
            m_db.OpenEx(ServerConnectString(m_settings));
        } catch (const CDBException& e) {
            // The window is closed before the box, as in Refuse, but the result is `unreachable`
            // and the reason is the database's own words.
            Close();
            AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
            m_outcome.result = UndoOutcome::unreachable;
            m_outcome.reason = e.m_strError;
            return false;
        }
        return true;
    }

    // The server the snapshot was taken from, where both it and this one can name themselves,
    // and every table with exactly the columns kept.
    bool FitsTheServer()
    {
        const std::string& kept = m_reader->Info().serverIdentity;
        // An identity that is empty on either side settles nothing, so just two known and
        // different ones refuse the undo.
        if (const std::string now = m_db.ServerIdentity(); !kept.empty() && !now.empty() && now != kept) {
            const std::string& id = m_outcome.snapshot.id;
            return Refuse(UndoOutcome::refused,
                          "snapshot " + id + " was taken from another server (" + kept + "), this one is " + now,
                          FormatText(MsgText(Msg::undoOtherServer).c_str(), id.c_str(), kept.c_str(), now.c_str()));
        }
        // Goes through all the tables before refusing, so one box can show everything: `tables`
        // gets "a, b" while `differences` gets "table a: ...; table b: ...".
        std::string tables;
        std::string differences;
        const std::vector<std::string> present = m_db.TableNames();
        for (const KeptTable& table : m_reader->Tables()) {
            if (const std::string difference = TableDifference(present, table); !difference.empty()) {
                tables += (tables.empty() ? "" : ", ") + table.name;
                differences += (differences.empty() ? "table " : "; table ") + table.name + ": " + difference;
            }
        }
        if (differences.empty())
            return true;
        return Refuse(UndoOutcome::refused, differences,
                      FormatText(MsgText(Msg::undoColumns).c_str(), tables.c_str(), m_outcome.snapshot.id.c_str(),
                                 differences.c_str()));
    }

    // What keeps the table from taking the snapshot's rows: "" when nothing does.
    std::string TableDifference(const std::vector<std::string>& present, const KeptTable& kept)
    {
        // A table missing both then and now is no difference, and PutBack passes over it. Missing
        // on one side alone refuses the undo, in either direction.
        if (std::find(present.begin(), present.end(), kept.name) == present.end())
            return kept.present ? "the table is gone" : "";
        if (!kept.present)
            return "the table was not there when the snapshot was taken";
        const std::vector<std::string> identity = m_db.IdentityColumns(kept.name);
        std::vector<std::string> computed;
        for (const std::string& name : m_db.GeneratedColumns(kept.name))
            computed.push_back(Lower(name));
        // PutBackTable reads this later to leave the computed columns out of its INSERT, so this
        // check must have run before the tables are put back.
        m_computed[kept.name] = computed;
        CRecordset rs(&m_db);
        // Fetches no rows. The identity columns go into the description as they did when the
        // snapshot was taken, so that both sides are described the same way.
        rs.Open("SELECT * FROM " + kept.name + " WHERE 1=0");
        return ColumnsDifference(kept.columns, rs.DescribeFields(identity));
    }

    // A copy of the tables as they are, so that the undo itself can be undone.
    bool KeepThePresent()
    {
        // The request below spares the snapshot being undone: pruning after the new copy could
        // otherwise delete the file whose rows are still to be read. It also passes the undo's own
        // window, and m_db to receive the connection.
        m_progress->Step();
        // Where the snapshot's connection serves as this one, the put-back goes on with it:
        // that session has taken the lock of changes once already, which costs some servers
        // far more the first time.
        m_outcome.present =
            TakeSnapshot(m_lock.Installation(),
                         {"undo", true, {m_outcome.snapshot.id}, m_progress.get(), &m_lock.ServerLock(), false, &m_db});
        // With Keep=0 the status is `off`, which allows the run: the undo then goes on over its
        // own connection with no copy of the present.
        if (m_outcome.present.AllowsRun())
            return true;
        // AllowsRun is false for two statuses alone, so whatever is not `failed` here is
        // `unreachable`.
        m_outcome.result =
            m_outcome.present.status == SnapshotTaken::failed ? UndoOutcome::notKept : UndoOutcome::unreachable;
        m_outcome.reason = m_outcome.present.error;
        return false;
    }

    // Empties the table and inserts its kept rows: what they are, as a set.
    std::string PutBackTable(const KeptTable& kept, CRowSetDigest& digest)
    {
        // Runs in PutBack's transaction, so the emptied table is not committed unless the rest
        // succeeds.
        m_db.ExecuteSQL("DELETE FROM " + kept.name);
        const WrittenColumns written(kept.columns, m_computed[kept.name]);
        CBoundInsert insert(m_db, kept.name, written.columns);
        // The digest takes the whole kept row and the INSERT just its written columns. The
        // comparison after the put-back therefore also covers what the server computed anew for
        // the others.
        if (!m_reader->ReadRows(kept, [&](const TableRow& row) {
                digest.Add(row);
                insert.Insert(written.Of(row));
                return true;
            }))
            return m_reader->Error();
        insert.Finish();
        // A counter reset since (TRUNCATE ... RESTART IDENTITY) would give the kept values again.
        for (const TableColumn& column : written.columns) {
            // Looks at the written columns alone, since those are the ones that received kept
            // values.
            if (column.identity)
                m_db.RaiseIdentityCounter(kept.name, column.name);
        }
        return {};
    }

    // Every table put back and read back, each as the snapshot has it, or nothing is committed:
    // a trigger may rewrite one table while another is written. "" when done, else why not.
    std::string PutBack()
    {
        // Every return before Commit leaves the work uncommitted, whether a row could not be read
        // or the tables do not match.
        CDbTransaction transaction(m_db, &m_lock.ServerLock());
        std::map<std::string, CRowSetDigest> written;
        for (const std::string& name : RestoredTables()) {
            const KeptTable& kept = Kept(name);
            m_progress->Step();
            m_progress->PumpMessages(false);
            // Stays out of `written`, so the second loop does not try to read back a table that is
            // not there.
            if (!kept.present)
                continue;
            m_progress->SetMessage(Phase(name));
            // written[name] makes the table's entry at this point, even for a table with no rows,
            // which must read back as empty.
            if (const std::string failure = PutBackTable(kept, written[name]); !failure.empty())
                return failure;
        }
        for (const auto& [name, rows] : written) {
            const CRowSetDigest now = ReadBack(m_db, name);
            // Counts come first because they make the clearer message: 12 rows against 10 says
            // more than two unequal digests.
            if (now.Rows() != rows.Rows())
                return "table " + name + " holds " + std::to_string(now.Rows()) +
                       " rows after the undo, the snapshot " + std::to_string(rows.Rows());
            if (now.HexDigest() != rows.HexDigest()) {
                // Set for changed values and not for a wrong row count; Ended picks the result and
                // the box by it.
                m_rewritten = name;
                return "table " + name + " holds other values after the undo than snapshot " + m_outcome.snapshot.id +
                       " kept (a trigger, rule or default of the server rewrote them)";
            }
        }
        // Reached just when each table put back has matched in both row count and digest.
        transaction.Commit();
        return {};
    }

    // Dereferences without testing for a miss, which holds because HoldsTheTables has accepted the
    // snapshot and the names passed in come from RestoredTables.
    const KeptTable& Kept(const std::string& name) const
    {
        const auto& tables = m_reader->Tables();
        return *std::find_if(tables.begin(), tables.end(), [&](const KeptTable& t) { return t.name == name; });
    }

    // The outcome, recorded in the copy of the present, and its box.
    UndoOutcome Ended(const std::string& failure)
    {
        const std::string& id = m_outcome.snapshot.id;
        // An empty text stands for success, the form in which PutBack reports it.
        if (failure.empty()) {
            RecordSnapshotOutcome(m_outcome.present, snapshot_outcome::undone);
            const SnapshotInfo& info = m_reader->Info();
            AfxMessageBox(FormatText(MsgText(Msg::undone).c_str(), LocalSnapshotTime(info.takenUtc).c_str(),
                                     SnapshotJobText(info.job).c_str()));
            m_outcome.result = UndoOutcome::done;
            return m_outcome;
        }
        RecordSnapshotOutcome(m_outcome.present,
                              m_interrupted() ? snapshot_outcome::interrupted : snapshot_outcome::failed);
        ConsoleTrace("undo of %s: %s\n", id.c_str(), failure.c_str());
        // `rewritten` is kept apart from `failed` because the server accepted the statements but
        // holds other values; its box names the table in place of a database error.
        m_outcome.result = m_rewritten.empty() ? UndoOutcome::failed : UndoOutcome::rewritten;
        m_outcome.reason = failure;
        AfxMessageBox(m_rewritten.empty()
                          ? DatabaseFailureBox(FormatText(MsgText(Msg::undoFailed).c_str(), failure.c_str()))
                          : FormatText(MsgText(Msg::undoRewritten).c_str(), m_rewritten.c_str(), id.c_str()));
        return m_outcome;
    }

    // Declared first and therefore destroyed last: the reader, the window and the connection are
    // gone before the run lock goes.
    CRunLock m_lock;
    const std::function<bool()> m_interrupted;
    UndoOutcome m_outcome;
    ConnectionSettings m_settings;
    // Empty until OpenSnapshot knows the path; the steps after it use it without a test.
    std::optional<CSnapshotReader> m_reader;
    std::unique_ptr<CProgressSink> m_progress;
    CDatabase m_db;
    std::map<std::string, std::vector<std::string>> m_computed;  // of each table, lower case
    std::string m_rewritten;                                     // the table the server kept otherwise
};

}  // namespace

// Three passes: kept columns that are gone or changed, columns that are new, and the order if
// neither pass found anything. Kept a, b against a, b, c gives "column c is new"; against b, a it
// gives the order text. An empty result means the lists are equal.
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

// Gives no entry both when system.cfg is unusable and when the database has no snapshot; a caller
// cannot tell the two apart. Taking the front relies on List putting the newest first.
std::optional<SnapshotEntry> NewestSnapshot(const CInstallation& installation)
{
    ConnectionSettings settings;
    if (!installation.CheckCfg(&settings).Usable())
        return std::nullopt;
    const std::vector<SnapshotEntry> entries = CSnapshotFolder().List(settings.server, settings.database);
    return entries.empty() ? std::nullopt : std::optional<SnapshotEntry>(entries.front());
}

UndoOutcome PutBackSnapshot(const CInstallation& installation, const std::string& id,
                            const std::function<bool()>& interrupted)
{
    // The CUndo is a temporary, used for one Run; its lock and connection end with this statement,
    // before the caller sees the outcome.
    return CUndo(installation, interrupted).Run(id);
}
