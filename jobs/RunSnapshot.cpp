#include "jobs/RunSnapshot.h"

#include "jobs/CSnapshotFolder.h"
#include "jobs/CSnapshotReader.h"
#include "jobs/CSnapshotWriter.h"
#include "seed/RestorePlan.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CRecordset.h"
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

// The snapshot of the run in hand, from when it is whole until the run records its outcome.
// Global because the one path that cannot return to the run, the watchdog ending a stalled
// run, has to reach it from its own thread.
struct SnapshotInHand {
    std::mutex lock;
    std::string path;
    std::string id;
};
SnapshotInHand& InHand()
{
    static SnapshotInHand inHand;
    return inHand;
}
void HoldInHand(const SnapshotTaken& taken)
{
    const std::lock_guard guard(InHand().lock);
    InHand().path = taken.path;
    InHand().id = taken.id;
}


SnapshotTaken Failed(SnapshotTaken taken)
{
    taken.status = SnapshotTaken::failed;
    const std::string reason = taken.file ? ChineseReason(taken.file)
                                          : FormatText(MsgText(Msg::snapshotReadFailed).c_str(), taken.table.c_str(),
                                                       taken.error.c_str());
    ConsoleTrace("snapshot: %s\n", taken.Reason().c_str());
    AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::snapshotFailed).c_str(), reason.c_str())));
    return taken;
}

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
        if (run == nullptr) {
            m_own = AppUserInterface().CreateProgress(MsgText(Msg::snapshotTitle));
            m_own->SetBarRange(0, static_cast<int>(RestoredTables().size()), 1);
        }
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

// Copies every table into the writer in one read transaction; the table that failed, if any.
bool CopyTables(CDatabase& db, CSnapshotWriter& writer, CSnapshotProgress& progress, std::string& failedTable)
{
    db.BeginConsistentRead();
    const std::vector<std::string> present = db.TableNames();
    for (const std::string& table : RestoredTables()) {
        progress.TableDone();
        failedTable = table;
        if (std::find(present.begin(), present.end(), table) == present.end()) {
            if (!writer.AddAbsentTable(table))
                return false;
            continue;
        }
        CRecordset rs(&db);
        rs.ReadBinaryAsBytes(true);
        rs.Open("SELECT * FROM " + table);
        const short count = rs.GetODBCFieldCount();
        std::vector<TableColumn> columns;
        for (short i = 0; i < count; ++i)
            columns.push_back(rs.DescribeField(i));
        if (!writer.BeginTable(table, columns))
            return false;
        TableRow row(static_cast<std::size_t>(count));
        for (; !rs.IsEOF(); rs.MoveNext()) {
            for (short i = 0; i < count; ++i) {
                std::string value;
                bool isNull = false;
                rs.GetFieldValue(i, value, isNull);
                row[static_cast<std::size_t>(i)] = isNull ? std::nullopt : std::optional<std::string>(std::move(value));
            }
            if (!writer.AddRow(row))
                return false;
        }
        rs.Close();
        if (!writer.EndTable())
            return false;
    }
    failedTable.clear();
    db.Rollback();  // it only read
    return true;
}

}  // namespace

std::string SnapshotTaken::Reason() const
{
    if (file)
        return EnglishReason(file);
    return "table " + table + " could not be read: " + error;
}

SnapshotTaken TakeSnapshot(const CInstallation& installation, const SnapshotRequest& request)
{
    SnapshotTaken taken;
    if (!request.keep)
        return taken;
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
    if (!folder.Prepare(failure))
        return WriteFailed(failure);
    folder.RemoveLeftovers();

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
        AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
        taken.status = SnapshotTaken::unreachable;
        taken.error = e.m_strError;
        return taken;
    }
    progress->Say(Msg::phaseReadTables);
    CSnapshotWriter writer(folder.Path());
    const SnapshotInfo info{SnapshotTimeNow(), KOBALIN_VERSION, request.job, settings.server, settings.database,
                            settings.user, db.DriverName(), {}};
    std::string failedTable;
    bool written = false;
    try {
        written = writer.Begin(info) && CopyTables(db, writer, *progress, failedTable);
    } catch (const CDBException& e) {
        progress.reset();
        taken.table = failedTable;
        taken.error = e.m_strError;
        return Failed(taken);
    }
    const auto id = written ? writer.Finish() : std::nullopt;
    progress.reset();
    if (!id)
        return WriteFailed(writer.Failure());
    taken.status = SnapshotTaken::taken;
    taken.id = *id;
    taken.path = folder.Path() + "/" + *id + kSnapshotExtension;
    HoldInHand(taken);
    std::vector<std::string> spared = request.spare;
    spared.push_back(*id);
    folder.Prune(settings.server, settings.database, keepCount, spared);
    return taken;
}

void RecordSnapshotOutcome(const SnapshotTaken& taken, const char* outcome)
{
    if (taken.status != SnapshotTaken::taken)
        return;
    {
        const std::lock_guard guard(InHand().lock);
        if (InHand().path == taken.path)
            InHand().path.clear();
    }
    if (!SetSnapshotOutcome(taken.path, outcome))
        ConsoleTrace("snapshot %s: cannot record its outcome (%s)\n", taken.id.c_str(), outcome);
}

void RecordOutcomeOfRunInHand(const char* outcome)
{
    const std::lock_guard guard(InHand().lock);
    if (InHand().path.empty())
        return;
    if (!SetSnapshotOutcome(InHand().path, outcome))
        ConsoleTrace("snapshot %s: cannot record its outcome (%s)\n", InHand().id.c_str(), outcome);
    InHand().path.clear();
}

std::string SnapshotTimeNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return FormatText("%s.%03dZ", text, static_cast<int>(millis));
}

std::string LocalSnapshotTime(const std::string& takenUtc)
{
    std::tm utc{};
    if (strptime(takenUtc.c_str(), "%Y-%m-%dT%H:%M:%S", &utc) == nullptr)
        return takenUtc;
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
    return job;
}
