// The real desktop program under an X server with a window manager, driven from the keyboard
// as a person would: what the offscreen screen cannot show (window frames, dialogs opened
// while the restore dispatches, what is painted while the program waits for the server).
#include "x11/DesktopDriver.h"
#include "x11/MessagePicture.h"
#include "x11/ServerStandIns.h"
#include "x11/SessionBus.h"
#include "x11/XSession.h"

#include "app/CKobalinApp.h"
#include "app/CKobalinDlg.h"
#include "common/ColumnKinds.h"
#include "common/DemoInstallation.h"
#include "common/EnvScope.h"
#include "common/FrozenBackend.h"
#include "common/GbkText.h"
#include "common/LockHolder.h"
#include "common/OperatorLocales.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Format.h"
#include "support/Profile.h"
#include "support/TextCodec.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Points in failure messages.
void PrintTo(const QPoint& point, std::ostream* out) { *out << "(" << point.x() << ", " << point.y() << ")"; }

namespace {

// One X server with its window manager for the whole program, and this program's own
// connection to it for looking at the windows.
class XEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        m_session = std::make_unique<XSession>();
        if (!m_session->Started())
            return;
        ::setenv("DISPLAY", m_session->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // This process only looks at windows: no session bus, as for the program under test.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kobalin-no-bus", 1);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        InstallDialogFonts();
    }
    void TearDown() override
    {
        m_application.reset();
        m_session.reset();
    }
    const XSession& Session() const { return *m_session; }

private:
    int m_argc = 1;
    char m_name[10] = "x11_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<XSession> m_session;
    std::unique_ptr<QApplication> m_application;
};

// The test framework takes ownership.
XEnvironment* const g_x = static_cast<XEnvironment*>(testing::AddGlobalTestEnvironment(new XEnvironment));

const std::string kMain = "^系统初始化$";
const std::string kProgress = "^初始化数据";
const std::string kBox = "^kobalin$";

class Desktop : public DemoInstallation {
protected:
    void SetUp() override
    {
        const XSession& x = g_x->Session();
        if (x.NoServer())
            GTEST_SKIP() << x.Error();
        ASSERT_TRUE(x.Started()) << x.Error();
        DemoInstallation::SetUp();
    }

    // Starts the program and waits for its main window.
    std::string Start(const std::string& busAddress = {}, const std::map<std::string, std::string>& env = {})
    {
        m_program = std::make_unique<KobalinProgram>(m_dir.path(), m_profile, m_dir.file("trace.txt"), busAddress, env);
        const auto main = desktop::WaitForWindow(kMain);
        EXPECT_TRUE(main) << "the main window did not come";
        return main.value_or("");
    }

    // Waits for a window while the program runs; none when it ended or the window never came.
    std::optional<std::string> WaitForWindowOfTheProgram(const std::string& pattern)
    {
        std::vector<std::string> found;
        WaitUntil([&] { return !m_program->Running() || !(found = desktop::FindWindows(pattern)).empty(); },
                  desktop::kPatience);
        return found.empty() ? std::nullopt : std::optional<std::string>(found.front());
    }

    // Starts the restore from `main` while another session locks `table`, and waits until
    // it waits there: the progress window, or none when any step fails.
    std::optional<std::string> StartRestoreHeldAt(const std::string& main, const std::string& table)
    {
        if (!desktop::Type(main, "ctrl+shift+i"))
            return std::nullopt;
        const auto progress = WaitForWindowOfTheProgram(kProgress);
        if (!progress || !WaitUntilASessionWaitsForALock(m_settings, table))
            return std::nullopt;
        return progress;
    }

    // Acknowledges the success box, ends the program with Escape and checks it ended well.
    void FinishRun(const std::string& main)
    {
        const auto box = WaitForWindowOfTheProgram(kBox);
        ASSERT_TRUE(box) << "no box at the end of the command; the program "
                         << (m_program->Running() ? "still runs" : "has ended");
        ASSERT_TRUE(desktop::Type(*box, "Return"));
        ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
        ASSERT_TRUE(desktop::Type(main, "Escape"));
        EXPECT_EQ(m_program->WaitForExit(), 0);
    }

    // Waits for a box of the program other than `besides`.
    std::optional<std::string> WaitForBox(const std::optional<std::string>& besides = std::nullopt)
    {
        std::optional<std::string> box;
        WaitUntil(
            [&] {
                for (const std::string& found : desktop::FindWindows(kBox)) {
                    if (found != besides)
                        box = found;
                }
                return box.has_value() || !m_program->Running();
            },
            desktop::kPatience);
        return box;
    }

    void TurnSnapshotsOff()
    {
        const EnvScope profile("KOBALIN_PROFILE", m_profile);
        ASSERT_TRUE(WriteProfileInt("Snapshots", "Keep", 0));
    }

    std::optional<QPoint> SavedPosition()
    {
        const EnvScope profile("KOBALIN_PROFILE", m_profile);
        const int x = GetProfileInt("Settings", "X", -1);
        const int y = GetProfileInt("Settings", "Y", -1);
        return x < 0 || y < 0 ? std::nullopt : std::optional<QPoint>(QPoint(x, y));
    }

    const std::string m_profile = m_dir.file("kobalin.ini");
    std::unique_ptr<KobalinProgram> m_program;
};

TEST_F(Desktop, MainWindowIsAnnouncedAsTheApplicationsWindow)
{
    const std::string main = Start();
    EXPECT_EQ(desktop::Property(main, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(desktop::Property(main, "_NET_WM_STATE").find("MODAL"), std::string::npos);
    EXPECT_EQ(desktop::Property(main, "WM_TRANSIENT_FOR"), "");
    ASSERT_TRUE(desktop::Type(main, "Escape"));
    EXPECT_EQ(m_program->WaitForExit(), 0);
}

// Three runs one after the other, the window never moved: it reopens exactly where its frame
// was, and that corner is what the profile keeps.
TEST_F(Desktop, ProgressWindowReopensWhereItWas)
{
    std::vector<QPoint> frames;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const std::string main = Start();
        std::optional<LockHolder> lock(std::in_place, m_settings, "syspara", LockHolder::writes);
        const auto progress = StartRestoreHeldAt(main, "syspara");
        ASSERT_TRUE(progress);
        const auto frame = desktop::FrameTopLeft(*progress);
        ASSERT_TRUE(frame);
        EXPECT_GE(frame->y(), 0) << "the title bar is off the screen";
        frames.push_back(*frame);
        lock.reset();
        FinishRun(main);
        EXPECT_EQ(SavedPosition(), *frame);
    }
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[2], frames[0]);
}

// Where the main dialog's button `id` is, inside the window.
QPoint MainButtonCentre(int id)
{
    const TempDir dir;
    CKobalinDlg probe{CInstallation(dir.path())};
    probe.Create();
    return probe.GetButton(id)->geometry().center();
}

// Waits until the progress window shows `message`; false when it never does.
bool WaitUntilShown(const std::string& progress, const QString& message)
{
    return WaitUntil([&] { return ShownMessage(progress, {message}) == 0; }, desktop::kPatience);
}

// While the restore waits for a locked table, the window is painted during the wait: it says
// that it waits for the server and names that table and its phase, not the one before it.
TEST_F(Desktop, ProgressTextNamesTheTableBeingRestored)
{
    const std::string main = Start();
    std::optional<LockHolder> lock(std::in_place, m_settings, "syspara", LockHolder::writes);
    const auto progress = StartRestoreHeldAt(main, "syspara");
    ASSERT_TRUE(progress);
    EXPECT_TRUE(WaitUntilShown(*progress, WaitingMessage(Msg::phaseSyspara, "syspara")));
    EXPECT_EQ(ShownMessage(*progress,
                           {WaitingMessage(Msg::phaseSyspara, "syspara"), WaitingMessage(Msg::phaseTableno, "tableno"),
                            PhaseMessage(Msg::phaseSyspara), PhaseMessage(Msg::phaseTableno)}),
              0);
    lock.reset();
    FinishRun(main);
}

// While the first connection after the run's lock waits for a server that does not answer,
// its window is painted and says so: the snapshot's, or, with snapshots off, the restore's.
TEST_F(Desktop, ProgressWindowIsPaintedWhileTheConnectionWaits)
{
    if (!TestDb().socketDirectory)
        GTEST_SKIP() << "a gate before the server's socket directory";
    const struct {
        const char* connection;
        int keep;  // [Snapshots] Keep
        std::string window;
        QString message;
    } cases[] = {
        {"the snapshot's", 20, "^保存当前数据$",
         QString::fromUtf8(FormatText(MsgSource(Msg::snapshotMessage).data(), MsgSource(Msg::phaseConnect).data()))},
        {"the restore's", 0, kProgress, PhaseMessage(Msg::phaseConnect)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        {
            const EnvScope profile("KOBALIN_PROFILE", m_profile);
            ASSERT_TRUE(WriteProfileInt("Snapshots", "Keep", c.keep));
        }
        const TempDir socketDir = TempDir::Short();
        const char* port = std::getenv("PGPORT");
        const std::string socketName = std::string("/.s.PGSQL.") + (port != nullptr ? port : "5432");
        const FirstThroughThenSilent gate(socketDir.path() + socketName, TestServerSocketDir() + socketName);
        ConnectionSettings gated = m_settings;
        gated.server = socketDir.path();
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), gated), 1);

        const std::string main = Start();
        ASSERT_TRUE(desktop::Type(main, "ctrl+shift+i"));
        const auto progress = WaitForWindowOfTheProgram(c.window);
        ASSERT_TRUE(progress);
        ASSERT_TRUE(WaitUntil([&] { return gate.Held(); }, desktop::kPatience));
        // Painted during the wait, with the line that says it waits for the server.
        EXPECT_TRUE(
            WaitUntilShown(*progress, c.message + "\n" + QString::fromUtf8(MsgSource(Msg::waitingForServer).data())));
        m_program.reset();
    }
}

// The window menu's 撤销上次初始化…: its question names the newest snapshot; 否 changes
// nothing, 是 puts the tables back as they were before the last run, behind the progress
// window, and says so.
TEST_F(Desktop, TheWindowMenuUndoesTheLastInitialisation)
{
    ApplyKindsSchema(m_settings);
    const TablesDump before = DumpTables(m_settings);
    const std::string main = Start();
    ASSERT_TRUE(desktop::Type(main, "ctrl+shift+i"));
    const auto done = WaitForWindowOfTheProgram(kBox);
    ASSERT_TRUE(done);
    ASSERT_TRUE(desktop::Type(*done, "Return"));
    ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
    const TablesDump after = DumpTables(m_settings);
    ASSERT_FALSE(after == before);

    // 否
    ASSERT_TRUE(desktop::Type(main, "shift+F10 u"));
    const auto declined = WaitForWindowOfTheProgram(kBox);
    ASSERT_TRUE(declined) << "no question";
    ASSERT_TRUE(desktop::Type(*declined, "alt+n"));
    ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
    EXPECT_TRUE(DumpTables(m_settings) == after);
    // 是: the box that follows the question is the undo's result
    ASSERT_TRUE(desktop::Type(main, "shift+F10 u"));
    const auto question = WaitForWindowOfTheProgram(kBox);
    ASSERT_TRUE(question) << "no question";
    ASSERT_TRUE(desktop::Type(*question, "alt+y"));
    std::optional<std::string> result;
    WaitUntil(
        [&] {
            for (const std::string& box : desktop::FindWindows(kBox)) {
                if (box != *question)
                    result = box;
            }
            return result.has_value() || !m_program->Running();
        },
        desktop::kPatience);
    ASSERT_TRUE(result) << "no box at the end of the undo";
    const TablesDump undone = DumpTables(m_settings);
    EXPECT_TRUE(undone == before) << FirstDifference(before, undone);
    ASSERT_TRUE(desktop::Type(*result, "Return"));
    ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
    ASSERT_TRUE(desktop::Type(main, "Escape"));
    EXPECT_EQ(m_program->WaitForExit(), 0);
}

// While the restore waits for a table, the main window takes no input: keys that would open
// a dialog from it open nothing, then or later, and the restore goes on to its end. Once it
// has ended the same keys open the dialog, and Escape there cancels only that dialog.
TEST_F(Desktop, KeysForTheMainWindowWhileTheRestoreWaitsOpenNothing)
{
    const struct {
        const char* dialog;
        const char* opening;  // from the main window, whose focus is on 退出
        std::string title;
    } dialogs[] = {
        {"configuration dialog, clicked", nullptr, "^配置数据库$"},
        {"About box from the window menu", "shift+F10 a", "^关于 Kobalin$"},
    };
    // 退出 takes the mouse and its keys during a wait (it asks whether to stop), so the
    // configuration dialog is asked for with the mouse.
    const auto open = [](const std::string& main, const char* keys) {
        return keys != nullptr ? desktop::Type(main, keys)
                               : desktop::Click(main, MainButtonCentre(CKobalinDlg::IDC_CONFIGURE_DATABASE));
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        ApplyDemoSchema(m_settings);
        const std::string main = Start();
        std::optional<LockHolder> lock(std::in_place, m_settings, "syspara", LockHolder::writes);
        const auto progress = StartRestoreHeldAt(main, "syspara");
        ASSERT_TRUE(progress);
        ASSERT_TRUE(WaitUntilShown(*progress, WaitingMessage(Msg::phaseSyspara, "syspara")));
        ASSERT_TRUE(open(main, d.opening));
        lock.reset();

        FinishRun(main);  // Escape in the main window: the program ends, no dialog stood in the way
        EXPECT_EQ(CountRows(m_settings, "dicttype"), 13);  // the restore's last table

        const std::string again = Start();
        ASSERT_TRUE(open(again, d.opening));
        const auto dialog = WaitForWindowOfTheProgram(d.title);
        ASSERT_TRUE(dialog) << "the dialog did not open";
        ASSERT_TRUE(desktop::Type(*dialog, "Escape"));
        ASSERT_TRUE(desktop::WaitForNoWindow(d.title));
        EXPECT_TRUE(m_program->Running()) << "Escape in the dialog ended the program";
        ASSERT_TRUE(desktop::Type(again, "Escape"));
        EXPECT_EQ(m_program->WaitForExit(), 0);
    }
}

// The restore waits for a table another session holds: the window is painted and says so,
// a call over the session bus is answered "not now" at once, and the interrupt (the button,
// or Escape) cancels the waiting statement and ends the program with 0. That table keeps
// its old rows, the one restored before it keeps its new ones, and the progress window's
// place is not remembered.
TEST_F(Desktop, InterruptWhileAStatementWaitsEndsTheProgramWithTheTableUntouched)
{
    const TempDir busDir = TempDir::Short();
    const SessionBus bus(busDir.path());
    ASSERT_FALSE(bus.Address().empty()) << "no session bus";
    const auto click = [](const std::string&, const std::string& progress) {
        return desktop::Click(progress, InterruptButtonCentre());
    };
    const struct {
        const char* way;
        std::function<bool(const std::string& main, const std::string& progress)> interrupt;
        // The waiting statement's server process stopped first: the cancel cannot reach it,
        // and the program gives up on the connection.
        bool serverStopped = false;
    } ways[] = {
        {"中断", click},
        {"Escape", [](const std::string& main, const std::string&) { return desktop::Type(main, "Escape"); }},
        {"中断, the server stopped", click, true},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        if (w.serverStopped && !TestDb().canFreezeBackend)
            continue;
        ApplyDemoSchema(m_settings);
        {
            CDatabase db;
            db.OpenEx(ServerConnectString(m_settings));
            db.ExecuteSQL("INSERT INTO tableno (tableno, tablename) VALUES ('old', 'old row')");
            db.ExecuteSQL("INSERT INTO syspara (paratypecode, paracode, paradesc) VALUES ('old', 'old', 'old row')");
        }
        std::filesystem::remove(m_profile);
        {
            // No snapshot: its own window, closed as usual, would save a position of its own.
            const EnvScope profile("KOBALIN_PROFILE", m_profile);
            ASSERT_TRUE(WriteProfileInt("Snapshots", "Keep", 0));
        }
        std::filesystem::remove(m_dir.file("trace.txt"));
        const std::string main = Start(bus.Address());
        const auto onTheBus = [&] {
            return ReadFileBytes(m_dir.file("trace.txt")).find("reachable on the session bus") != std::string::npos;
        };
        ASSERT_TRUE(WaitUntil(onTheBus, desktop::kPatience));
        std::optional<LockHolder> lock(std::in_place, m_settings, "syspara", LockHolder::writes);
        const auto progress = StartRestoreHeldAt(main, "syspara");
        ASSERT_TRUE(progress);
        EXPECT_TRUE(WaitUntilShown(*progress, WaitingMessage(Msg::phaseSyspara, "syspara")));
        EXPECT_EQ(bus.CallInitialiseData(1000), false) << "no answer within a second";

        std::optional<FrozenBackend> frozen;
        std::optional<int> backend;
        if (w.serverStopped) {
            backend = BackendWaitingForALock(m_settings, "relation = 'syspara'::regclass");
            ASSERT_TRUE(backend);
            frozen.emplace(*backend, std::chrono::seconds(60));
        }
        ASSERT_TRUE(w.interrupt(main, *progress));
        // Given up on: the cancel's grace, and room for a busy machine.
        const auto patience = std::chrono::seconds(w.serverStopped ? 15 : 5);
        EXPECT_EQ(m_program->WaitForExit(patience), 0) << "not ended within a few seconds";
        frozen.reset();
        lock.reset();
        if (backend) {
            EXPECT_TRUE(BackendGone(m_settings, *backend));
        }
        EXPECT_EQ(QueryRows(m_settings, "SELECT paradesc FROM syspara"), std::vector<Row>{Row{std::string("old row")}});
        EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
        EXPECT_TRUE(QueryRows(m_settings, "SELECT 1 FROM tableno WHERE tableno = 'old'").empty());
        EXPECT_EQ(CountRows(m_settings, "lotcate"), 0);  // nothing after it ran
        EXPECT_EQ(SavedPosition(), std::nullopt);
    }
}

// What the driver says is legible in the box and in the trace whatever the operator's locale:
// a wrong password and a database the server does not know, named in Chinese, under a
// Chinese UTF-8 locale, C.UTF-8 and POSIX. The box shows the text the trace holds.
TEST_F(Desktop, DriverMessagesAreLegibleInTheBoxAndTheTraceInEveryLocale)
{
    const OperatorLocales locales;
    ASSERT_TRUE(locales.Error().empty()) << locales.Error();
    const struct {
        const char* what;
        std::function<void(ConnectionSettings&)> change;
        std::string expected;  // UTF-8
    } cases[] = {
        {"a wrong password", [](ConnectionSettings& s) { s.password = "not-the-password"; },
         TestDb().wrongPasswordWords},
        {"an unknown database named in Chinese", [](ConnectionSettings& s) { s.database = Gbk("不存在的库"); },
         TestDb().chineseDatabaseWords},
    };
    // The migration's trace holds the driver's words, and its box shows them.
    const std::string traced = "打开数据库TO失败! ";
    const std::string boxed = "打开数据库失败! ";
    PlaceCsb("system.csb");
    for (const std::string& locale : OperatorLocales::Names()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(locale + ", " + c.what);
            ConnectionSettings settings = m_settings;
            c.change(settings);
            ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), settings), 1);
            std::filesystem::remove(m_dir.file("trace.txt"));
            m_program = std::make_unique<KobalinProgram>(m_dir.path(), m_profile, m_dir.file("trace.txt"), "",
                                                         locales.Environment(locale));
            const auto main = desktop::WaitForWindowOfProcess(m_program->Pid());
            ASSERT_TRUE(main) << "the main window did not come";
            ASSERT_TRUE(desktop::Type(*main, "ctrl+shift+i"));
            const auto box = WaitForBox();
            ASSERT_TRUE(box) << "no box";
            const auto trace = GbkToUtf8(ReadFileBytes(m_dir.file("trace.txt")));
            ASSERT_TRUE(trace.has_value()) << "the trace is not GBK";
            const auto at = trace->find(traced);
            ASSERT_NE(at, std::string::npos) << *trace;
            // The driver's words may run over lines (FreeTDS: the login's, then the driver's
            // own); the trace's next line, written once the box is answered, ends them.
            const std::size_t from = at + traced.size();
            const std::size_t next = trace->find("migrate.Move()", from);
            const std::size_t to = trace->find_last_not_of('\n', next == std::string::npos ? next : next - 1) + 1;
            const std::string words = trace->substr(from, to - from);
            EXPECT_NE(words.find(c.expected), std::string::npos) << words;
            const QString text = QString::fromStdString(boxed + words);
            EXPECT_TRUE(BoxShows(*box, "kobalin", text, locales.Environment(locale))) << words;
            ASSERT_TRUE(desktop::Type(*box, "Return"));
            const auto restores = WaitForBox(*box);  // the same words, over the restore's window
            ASSERT_TRUE(restores) << "no box from the restore";
            ASSERT_TRUE(desktop::Type(*restores, "Return"));
            ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
            ASSERT_TRUE(desktop::Type(*main, "Escape"));
            EXPECT_EQ(m_program->WaitForExit(), 0);
        }
    }
}

// The migration waits for caipu, which another session holds with a SHARE lock: after a
// moment a progress window says so, naming the table, and Escape, or 退出 or the close box
// answered 是, stops it. The program ends with 0, nothing was migrated, and no restore ran.
TEST_F(Desktop, AMigrationThatWaitsShowsItsWindowAndCanBeStopped)
{
    const struct {
        const char* way;
        const char* keys;  // in the main window, then 是 in the question they open (none: Escape)
        bool asks;
    } ways[] = {
        {"Escape", "Escape", false},
        {"退出", nullptr, true},
        {"the close box", "alt+F4", true},
    };
    TurnSnapshotsOff();
    PlaceCsb("system.csb");
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ApplyDemoSchema(m_settings);
        std::optional<LockHolder> lock(std::in_place, m_settings, "caipu", LockHolder::share);
        const std::string main = Start();
        ASSERT_TRUE(desktop::Type(main, "ctrl+shift+i"));
        ASSERT_TRUE(WaitUntilASessionWaitsForALock(m_settings, "caipu"));
        const auto progress = WaitForWindowOfTheProgram("^初始化数据$");
        ASSERT_TRUE(progress) << "no window while the migration waits";
        EXPECT_TRUE(WaitUntilShown(*progress, WaitingLine("caipu")));

        if (w.keys != nullptr)
            ASSERT_TRUE(desktop::Type(main, w.keys));
        else
            ASSERT_TRUE(desktop::Click(main, MainButtonCentre(IDCANCEL)));
        if (w.asks) {
            const auto question = WaitForBox();
            ASSERT_TRUE(question) << "no question";
            ASSERT_TRUE(desktop::Type(*question, "alt+y"));
        }
        EXPECT_EQ(m_program->WaitForExit(std::chrono::seconds(5)), 0) << "not ended within a few seconds";
        lock.reset();
        EXPECT_EQ(CountRows(m_settings, "caipu"), 0);
        EXPECT_EQ(CountRows(m_settings, "tableno"), 0);  // no restore after the interrupt
    }
}

// 退出 while the migration waits, answered 否: the run goes on, and once the lock is given up
// it migrates system.csb to its end.
TEST_F(Desktop, ARunNotStoppedGoesOnToItsEnd)
{
    TurnSnapshotsOff();
    PlaceCsb("system.csb");
    std::optional<LockHolder> lock(std::in_place, m_settings, "caipu", LockHolder::share);
    const std::string main = Start();
    ASSERT_TRUE(desktop::Type(main, "ctrl+shift+i"));
    ASSERT_TRUE(WaitUntilASessionWaitsForALock(m_settings, "caipu"));
    ASSERT_TRUE(WaitForWindowOfTheProgram("^初始化数据$"));
    ASSERT_TRUE(desktop::Click(main, MainButtonCentre(IDCANCEL)));
    const auto question = WaitForBox();
    ASSERT_TRUE(question) << "no question";
    ASSERT_TRUE(desktop::Type(*question, "alt+n"));
    ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
    lock.reset();
    const auto done = WaitForBox();
    ASSERT_TRUE(done) << "no box at the end of the migration";
    EXPECT_TRUE(BoxShows(*done, "kobalin", QString::fromUtf8(MsgSource(Msg::migrated).data())));
    ASSERT_TRUE(desktop::Type(*done, "Return"));
    ASSERT_TRUE(desktop::WaitForNoWindow(kBox));
    EXPECT_EQ(CountRows(m_settings, "caipu"), 16);
    ASSERT_TRUE(desktop::Type(main, "Escape"));
    EXPECT_EQ(m_program->WaitForExit(), 0);
}

// 中断 works while a box of the program is open: the question 退出 asks, shown while the
// restore waits for a table. The program ends with 0 and the table keeps its old rows.
TEST_F(Desktop, TheInterruptWorksWhileABoxIsOpen)
{
    TurnSnapshotsOff();
    ApplyDemoSchema(m_settings);
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("INSERT INTO syspara (paratypecode, paracode, paradesc) VALUES ('old', 'old', 'old row')");
    }
    const std::string main = Start();
    std::optional<LockHolder> lock(std::in_place, m_settings, "syspara", LockHolder::writes);
    const auto progress = StartRestoreHeldAt(main, "syspara");
    ASSERT_TRUE(progress);
    ASSERT_TRUE(WaitUntilShown(*progress, WaitingMessage(Msg::phaseSyspara, "syspara")));
    ASSERT_TRUE(desktop::Click(main, MainButtonCentre(IDCANCEL)));
    ASSERT_TRUE(WaitForBox()) << "no question";
    ASSERT_TRUE(desktop::Click(*progress, InterruptButtonCentre()));
    EXPECT_EQ(m_program->WaitForExit(std::chrono::seconds(5)), 0) << "not ended within a few seconds";
    lock.reset();
    EXPECT_EQ(QueryRows(m_settings, "SELECT paradesc FROM syspara"), std::vector<Row>{Row{std::string("old row")}});
}

}  // namespace
