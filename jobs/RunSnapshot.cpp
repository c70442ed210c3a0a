/*
 * Copies the restore's tables from the server into a snapshot file before a run changes them, and
 * can rehearse that without writing a file. TakeSnapshot connects, has CopyTables stream the rows
 * into a CSnapshotWriter inside one read transaction, finishes the file and then prunes old ones.
 * The step, table and isolation fields of a SnapshotTaken are set before the work they describe,
 * so that an exception finds them filled in. A record behind a mutex names the writer or the
 * finished file, through which another thread can remove a half-written file or record how the run
 * ended.
 */
#include "jobs/RunSnapshot.h"

#include "snapshot/CSnapshotFolder.h"
#include "snapshot/CSnapshotReader.h"
#include "snapshot/CSnapshotWriter.h"
#include "seed/RestorePlan.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CDbTransaction.h"
#include "db/CRecordset.h"
#include "db/StatementCancel.h"
#include "settings/DatabaseFailureBox.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ctime>

namespace {

// The snapshot of the run in hand: while it is written, its writer; from when it is whole
// until the run records its outcome, its file. Global because the one path that cannot
// return to the run, the watchdog ending a stalled run, has to reach it from its own thread.
struct SnapshotInHand {
    std::mutex lock;
    // Not owned. It is non-null just while a WritingInHand lives, and has to be read and used
    // under the lock.
    const CSnapshotWriter* writing = nullptr;
    // Empty means that no snapshot is waiting for its outcome; the outcome functions clear it so
    // that a later one does not write over the first.
    std::string path;
    std::string id;
};
SnapshotInHand& InHand()
{
    static SnapshotInHand inHand;
    return inHand;
}
// Path and id change under one lock, so the other thread cannot see the path of one snapshot with
// the id of another.
void HoldInHand(const SnapshotTaken& taken)
{
    const std::lock_guard guard(InHand().lock);
    InHand().path = taken.path;
    InHand().id = taken.id;
}

// The writer of the run's snapshot, in hand while it lives.
class WritingInHand {
public:
    explicit WritingInHand(const CSnapshotWriter& writer)
    {
        const std::lock_guard guard(InHand().lock);
        InHand().writing = &writer;
    }
    // Waits for the lock, so it cannot return while AbandonSnapshotBeingWritten is still using the
    // writer.
    ~WritingInHand()
    {
        const std::lock_guard guard(InHand().lock);
        InHand().writing = nullptr;
    }
    // A copy that went out of scope would clear the pointer while the original's writer was still
    // at work.
    WritingInHand(const WritingInHand&) = delete;
    WritingInHand& operator=(const WritingInHand&) = delete;
};

// What failed on the server, in the box's words, with the database's.
std::string ChineseReadFailure(const SnapshotTaken& taken)
{
    const char* error = taken.error.c_str();
    switch (taken.step) {
    case SnapshotTaken::Step::earlierChanges:
        return FormatText(MsgText(Msg::snapshotEarlierChanges).c_str(), error);
    case SnapshotTaken::Step::isolation:
        return FormatText(MsgText(Msg::snapshotIsolationRefused).c_str(), taken.isolation.c_str(), error);
    case SnapshotTaken::Step::begin:
        return FormatText(MsgText(Msg::snapshotBeginFailed).c_str(), error);
    case SnapshotTaken::Step::tableList:
        return FormatText(MsgText(Msg::snapshotTableListFailed).c_str(), error);
    // Leaves the switch for the return below it, the one text that needs the table's name as well
    // as the error.
    case SnapshotTaken::Step::table:
        break;
    case SnapshotTaken::Step::end:
        return FormatText(MsgText(Msg::snapshotEndFailed).c_str(), error);
    }
    return FormatText(MsgText(Msg::snapshotReadFailed).c_str(), taken.table.c_str(), error);
}

// Stamps the status, traces the reason in English, shows it in a box and hands the result back, so
// that callers can end with `return Failed(taken)`.
SnapshotTaken Failed(SnapshotTaken taken)
{
    taken.status = SnapshotTaken::failed;
    // The file is asked about first because step starts out as `table`: a failed write would
    // otherwise be described as a table that could not be read.
    const std::string reason = taken.file ? ChineseReason(taken.file) : ChineseReadFailure(taken);
    ConsoleTrace("snapshot: %s\n", taken.Reason().c_str());
    AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::snapshotFailed).c_str(), reason.c_str())));
    return taken;
}

// Starts from a fresh result, so the step and table noted while copying do not travel with a
// failure that was the file's.
SnapshotTaken WriteFailed(const SettingsWriteFailure& failure)
{
    SnapshotTaken taken;
    taken.file = failure;
    return Failed(taken);
}

std::string Phase(Msg phase) { return FormatText(MsgText(Msg::snapshotMessage).c_str(), MsgText(phase).c_str()); }

// The run's progress window, or one of the snapshot's own while it is taken.
class CSnapshotProgress {
public:
    explicit CSnapshotProgress(CProgressSink* run)
    {
        // Just a window made here gets a bar range, one step per table; the bar of the run's own
        // window is left as the run set it.
        if (run == nullptr) {
            m_own = AppUserInterface().CreateProgress(MsgText(Msg::snapshotTitle));
            m_own->SetBarRange(0, static_cast<int>(RestoredTables().size()), 1);
        }
        // Non-null either way, so Say and TableDone use it without a test.
        m_sink = run != nullptr ? run : m_own.get();
    }
    ~CSnapshotProgress()
    {
        if (m_own)
            m_own->DestroyWindow();
    }
    CSnapshotProgress(const CSnapshotProgress&) = delete;
    CSnapshotProgress& operator=(const CSnapshotProgress&) = delete;

    void Say(Msg phase) { m_sink->SetMessage(Phase(phase)); }
    // A table is done: the bar moves on in a window of its own; the windows breathe.
    void TableDone()
    {
        if (m_own)
            m_own->Step();
        m_sink->PumpMessages(false);
    }

private:
    std::unique_ptr<CProgressSink> m_own;
    CProgressSink* m_sink;
};

// Copies every table into the writer in one read transaction; `failed` says where it was
// when the database failed it.
bool CopyTables(CDatabase& db, const CServerLock* runLock, bool handedOver, CSnapshotWriter& writer,
                CSnapshotProgress& progress, SnapshotTaken& failed)
{
    // Without a run lock there is nothing to wait with, and the copy goes straight to its read.
    if (runLock != nullptr) {
        // Taken and given back in a transaction of its own: a consistent read fixes what it
        // sees at its first statement, so a wait inside it would not see the end waited for.
        failed.step = SnapshotTaken::Step::earlierChanges;
        const CDbTransaction waitForEarlierChanges(db, runLock);
    }
    failed.step = SnapshotTaken::Step::isolation;
    // Noted before the call that may be refused, because the failure text names the level.
    failed.isolation = db.ConsistentReadIsolation();
    db.UseConsistentReads(handedOver);
    failed.step = SnapshotTaken::Step::begin;
    db.BeginTrans();
    failed.step = SnapshotTaken::Step::tableList;
    // Asked after the transaction began, so the list of tables is taken in the same transaction as
    // their rows.
    const std::vector<std::string> present = db.TableNames();
    failed.step = SnapshotTaken::Step::table;
    // Goes through the restore's list and not the server's, so that a table missing on the server
    // still gets its entry in the file.
    for (const std::string& table : RestoredTables()) {
        // Stands at the top of the loop because absent tables leave it early with `continue`; at
        // the bottom they would not move the bar.
        progress.TableDone();
        failed.table = table;
        if (std::find(present.begin(), present.end(), table) == present.end()) {
            // A false from the writer means the file failed, and the caller then asks the writer
            // why. Database failures do not come this way: they arrive as CDBException.
            if (!writer.AddAbsentTable(table))
                return false;
            continue;
        }
        // Asked first: some drivers take one statement at a time.
        const std::vector<std::string> identity = db.IdentityColumns(table);
        CRecordset rs(&db);
        rs.ReadBinaryAsBytes(true);
        rs.Open("SELECT * FROM " + table);
        const std::vector<TableColumn> columns = rs.DescribeFields(identity);
        if (!writer.BeginTable(table, columns))
            return false;
        // One row object serves the whole table; GetRow fills it again for each record.
        TableRow row;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            rs.GetRow(row);
            if (!writer.AddRow(row))
                return false;
        }
        rs.Close();
        if (!writer.EndTable())
            return false;
    }
    failed.step = SnapshotTaken::Step::end;
    // A handed-over connection goes on to serve the run's jobs, so both the transaction and the
    // consistent reads have to end here first.
    db.Rollback();  // it only read
    if (handedOver)
        db.EndConsistentReads();
    return true;
}

}  // namespace

std::string SnapshotTaken::WhatFailed() const
{
    // Each step but `table` returns its own text; `table`, the default, breaks out to the last
    // line, which adds the table's name.
    switch (step) {
    case Step::earlierChanges:
        return "the end of an earlier run's changes could not be waited for";
    case Step::isolation:
        return "the server refused the isolation level " + isolation +
               " that a copy of one state of the data needs (allow it on the server, or ask its administrator to)";
    case Step::begin:
        return "the transaction of the copy could not be begun";
    case Step::tableList:
        return "the server's catalogue did not list its tables";
    case Step::table:
        break;
    case Step::end:
        return "the read of the tables could not be ended";
    }
    return "table " + table + " could not be read";
}

std::string SnapshotTaken::Reason() const
{
    // Decides by the file and not by step, which holds a value even when nothing went wrong on the
    // server.
    if (file)
        return EnglishReason(file);
    return WhatFailed() + ": " + error;
}

// Goes from the cheap checks to the costly ones: the request, the Keep setting, system.cfg, the
// folder, and just then the login. Each early return leaves a status that AllowsRun can judge:
// skipped, off and noSettings let the run go on, unreachable and failed stop it.
SnapshotTaken TakeSnapshot(const CInstallation& installation, const SnapshotRequest& request)
{
    SnapshotTaken taken;
    // The status a SnapshotTaken starts with is `skipped`, so the untouched result is already the
    // right answer.
    if (!request.keep)
        return taken;
    // Read once, so that the test for 0 and the pruning at the end use the same number.
    const int keepCount = CSnapshotFolder::Keep();
    if (keepCount == 0) {
        ConsoleTrace("snapshots are off ([Snapshots] Keep=0): no copy of the data is kept\n");
        taken.status = SnapshotTaken::off;
        return taken;
    }
    ConnectionSettings settings;
    if (!installation.CheckCfg(&settings).Usable()) {
        taken.status = SnapshotTaken::noSettings;
        return taken;
    }
    const CSnapshotFolder folder;
    SettingsWriteFailure failure;
    // Comes before the connection, so a folder that cannot be used is reported without a login.
    if (!folder.Prepare(failure))
        return WriteFailed(failure);
    // Done before this run has a writer, so no temporary file of its own can be among the
    // leftovers.
    folder.RemoveLeftovers();

    // Optional so that reset() can close a window of the snapshot's own before a message box
    // appears or the function returns; built in place because the class cannot be copied.
    std::optional<CSnapshotProgress> progress(std::in_place, request.progress);
    progress->Say(Msg::phaseConnect);
    CDatabase db;
    db.SetLoginTimeout(installation.LoginTimeout());
    db.SetQueryTimeout(installation.QueryTimeout());
    db.SetExactTableCopies(true);
    try {
        db.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        progress.reset();
        // The error text only: the connection string carries the password.
        // An interrupt is said here, whoever asked.
        taken.leftToJobs = request.unreachableSaidByJobs && !StatementsCancelled();
        // With unreachableSaidByJobs set and no interrupt the box is left to the jobs; with an
        // interrupt leftToJobs is false and the box appears here even though the caller asked for
        // silence.
        if (!taken.leftToJobs)
            AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
        taken.status = SnapshotTaken::unreachable;
        taken.error = e.m_strError;
        return taken;
    }
    progress->Say(Msg::phaseReadTables);
    CSnapshotWriter writer(folder.Path());
    // Declared after the writer and so destroyed before it: the global pointer is null again by
    // the time the writer goes.
    const WritingInHand inHand(writer);
    // The server's identity stays empty here and is filled in inside the try below, because asking
    // for it can throw.
    SnapshotInfo info{SnapshotTimeNow(),
                      KOBALIN_VERSION,
                      request.job,
                      settings.server,
                      settings.database,
                      settings.user,
                      db.DriverName(),
                      {},
                      {}};
    bool written = false;
    // Takes both a caller that wants the connection and a connection fit for every job. Settled
    // before the copy because CopyTables sets up its reads, and ends them, according to it.
    const bool handedOver = request.handOver != nullptr && db.ServesEveryJob();
    try {
        info.serverIdentity = db.ServerIdentity();
        // The && keeps the copy from starting when the file could not be begun. `taken` goes in as
        // CopyTables' `failed`, so the catch below finds the step and table already noted in it.
        written = writer.Begin(info) && CopyTables(db, request.runLock, handedOver, writer, *progress, taken);
    } catch (const CDBException& e) {
        progress.reset();
        taken.error = e.m_strError;
        return Failed(taken);
    }
    // A failed Begin, a failed row and a failed Finish all end in an empty id, so the one test
    // below covers every failure of the file.
    const auto id = written ? writer.Finish() : std::nullopt;
    progress.reset();
    if (!id)
        return WriteFailed(writer.Failure());
    // Handed over just when the file is whole; the failing paths return before this and the
    // connection ends with this function. `db` must not be used here afterwards.
    if (handedOver)
        request.handOver->TakeConnection(db);
    taken.status = SnapshotTaken::taken;
    taken.id = *id;
    taken.path = folder.Path() + "/" + *id + kSnapshotExtension;
    // From here on the other thread can record how the run ended, even if the run stalls at its
    // very first statement.
    HoldInHand(taken);
    // The new id joins the caller's list before pruning. With Keep=1, an undo of snapshot A that
    // has just written B spares both, so two files stay for the time being.
    std::vector<std::string> spared = request.spare;
    spared.push_back(*id);
    folder.Prune(settings.server, settings.database, keepCount, spared);
    return taken;
}

namespace {

// About what a row of `columns` takes in a snapshot: each value's header and its size, a long
// one counted as 4 KB.
unsigned long long RowBytes(const std::vector<TableColumn>& columns)
{
    // An integer column of size 4 counts 9 + 4 = 13 bytes; a text column of size 1000000 is cut to
    // 4096 and counts 4105, so a row of the two takes 4118. The lower bound of 0 matters as well:
    // a negative size would turn into a huge number when made unsigned.
    unsigned long long bytes = 0;
    for (const TableColumn& column : columns)
        bytes += 9 + static_cast<unsigned long long>(std::clamp(column.size, 0LL, 4096LL));
    return bytes;
}

}  // namespace

// Follows TakeSnapshot's checks in a shorter form: it connects, opens each table without fetching
// rows, multiplies the estimated row size by the given row count and asks the folder whether that
// many bytes would fit. Needs no consistent read, since it looks at column descriptions and not at
// data.
SnapshotTaken ForeseeSnapshot(const CInstallation& installation, const std::map<std::string, std::optional<long>>& rows)
{
    SnapshotTaken taken;
    ConnectionSettings settings;
    if (CSnapshotFolder::Keep() == 0) {
        taken.status = SnapshotTaken::off;
        return taken;
    }
    if (!installation.CheckCfg(&settings).Usable()) {
        taken.status = SnapshotTaken::noSettings;
        return taken;
    }
    CDatabase db;
    db.SetLoginTimeout(installation.LoginTimeout());
    db.SetQueryTimeout(installation.QueryTimeout());
    db.SetExactTableCopies(true);
    try {
        db.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        taken.status = SnapshotTaken::unreachable;  // the rehearsed run's own connect says so
        taken.error = e.m_strError;
        return taken;
    }
    unsigned long long bytes = 1 << 16;  // the file's own pages
    try {
        taken.step = SnapshotTaken::Step::tableList;
        const std::vector<std::string> present = db.TableNames();
        taken.step = SnapshotTaken::Step::table;
        for (const std::string& table : RestoredTables()) {
            // An absent table adds nothing to the estimate and is no failure.
            if (std::find(present.begin(), present.end(), table) == present.end())
                continue;
            taken.table = table;
            CRecordset rs(&db);
            // The condition is false for every row, so the server checks that the table can be
            // read and describes its columns, but sends no data.
            rs.Open("SELECT * FROM " + table + " WHERE 1=0");
            const auto counted = rows.find(table);
            // A table missing from the map and one whose count is unknown both count as 0 rows.
            const long count = counted != rows.end() ? counted->second.value_or(0) : 0;
            // A count below 0 is raised to 0 before the cast, which would otherwise make it
            // enormous. 1000 rows of 13 bytes add 13000 to the starting 65536, giving 78536.
            bytes += RowBytes(rs.DescribeFields()) * static_cast<unsigned long long>(std::max(count, 0L));
        }
    } catch (const CDBException& e) {
        taken.error = e.m_strError;
        return Failed(taken);
    }
    SettingsWriteFailure failure;
    if (!CSnapshotFolder().CouldKeep(bytes, failure)) {
        taken.file = failure;
        return Failed(taken);
    }
    // Says just that a copy could be kept: id and path stay empty, since no file was made.
    taken.status = SnapshotTaken::taken;
    return taken;
}

// Lets go of the file under the lock first and writes the outcome after it, so a watchdog that
// fires later finds no path and cannot replace this outcome with its own.
void RecordSnapshotOutcome(const SnapshotTaken& taken, const char* outcome)
{
    if (taken.status != SnapshotTaken::taken)
        return;
    {
        const std::lock_guard guard(InHand().lock);
        // The paths are compared so that recording the outcome of one snapshot does not let go of
        // another that is in hand.
        if (InHand().path == taken.path)
            InHand().path.clear();
    }
    // A failure here is traced and no more; the run's own result stands.
    if (!SetSnapshotOutcome(taken.path, outcome))
        ConsoleTrace("snapshot %s: cannot record its outcome (%s)\n", taken.id.c_str(), outcome);
}

// The lock is held through the removal, which keeps the writer alive: its owner has to pass
// ~WritingInHand, which wants the same lock, before the writer can be destroyed.
void AbandonSnapshotBeingWritten()
{
    const std::lock_guard guard(InHand().lock);
    if (InHand().writing != nullptr)
        InHand().writing->RemoveTemporaryFile();
}

void RecordOutcomeOfRunInHand(const char* outcome)
{
    const std::lock_guard guard(InHand().lock);
    if (InHand().path.empty())
        return;
    if (!SetSnapshotOutcome(InHand().path, outcome))
        ConsoleTrace("snapshot %s: cannot record its outcome (%s)\n", InHand().id.c_str(), outcome);
    // Cleared even when the write failed, so a second call does nothing.
    InHand().path.clear();
}

std::string SnapshotTimeNow()
{
    // Seconds and milliseconds both come from this one reading; two readings could fall on either
    // side of a full second.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is what lies past the last full second: a count ending in 39123 gives 123. It
    // is printed with three digits, so 7 becomes 007.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return FormatText("%s.%03dZ", text, static_cast<int>(millis));
}

std::string LocalSnapshotTime(const std::string& takenUtc)
{
    std::tm utc{};
    // Parsing stops after the seconds, so the fraction and the Z are left unread and do not show
    // in the result. Text that does not fit the pattern comes back as it was.
    if (strptime(takenUtc.c_str(), "%Y-%m-%dT%H:%M:%S", &utc) == nullptr)
        return takenUtc;
    // timegm reads the fields as UTC, where mktime would take them for local time. 14:46:39 thus
    // becomes 22:46:39 in a zone eight hours ahead.
    const std::time_t seconds = timegm(&utc);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string SnapshotJobText(const std::string& job)
{
    if (job == "init")
        return MsgText(Msg::jobInit);
    if (job == "migrate")
        return MsgText(Msg::jobMigrate);
    if (job == "restore")
        return MsgText(Msg::jobRestore);
    if (job == "undo")
        return MsgText(Msg::jobUndo);
    // A job name not known here is shown as it was recorded.
    return job;
}
