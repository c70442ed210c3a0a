// The progress window: caption percentages, message, remembered position, dispatching and
// the interrupt that ends the process.
#include "AppTestSupport.h"

#include "gui/CProgressPopup.h"
#include "common/GbkText.h"
#include "support/Profile.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Checks the progress window through its child widgets, its caption and the profile file that
// keeps its position. A popup reads the saved position when it is created and writes it back when
// it is destroyed, unless it was interrupted, so the tests control that file closely. Keys and
// calls are queued first and then dispatched with PumpMessages(), whose argument decides whether
// Escape interrupts. Interrupts that end the process run in a child process, and the parent checks
// the exit code.
const std::string kTitle = Gbk("初始化数据");

// Gives each test a start without a saved position, and short ways to the popup's widgets.
class ProgressPopupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child process starts the program anew and runs the test from its
        // beginning, SetUp() included, up to the statement that exits. What stands before such a
        // statement therefore runs in both processes and must bear repeating.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::filesystem::remove(ProfilePath());
    }

    // These helpers need a living window: after DestroyWindow() GetWindow() is null and they must
    // not be called. They take the first child of the wanted type.
    static QProgressBar& Bar(const CProgressPopup& popup) { return *popup.GetWindow()->findChild<QProgressBar*>(); }
    static QLabel& Text(const CProgressPopup& popup) { return *popup.GetWindow()->findChild<QLabel*>(); }
    static QPushButton& Button(const CProgressPopup& popup) { return *popup.GetWindow()->findChild<QPushButton*>(); }
    static QString Caption(const CProgressPopup& popup) { return popup.GetWindow()->windowTitle(); }
};

// Records the key presses that reach it.
class KeyCatcher final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The event queue takes ownership of posted events.
void PostKey(QObject* target, Qt::Key key)
{
    // Posted, not sent: the key waits in the queue until something dispatches events, which lets a
    // test decide what PumpMessages() will find.
    QCoreApplication::postEvent(target, std::make_unique<QKeyEvent>(QEvent::KeyPress, key, Qt::NoModifier).release());
}

TEST_F(ProgressPopupTest, ShowsTitleMessageBarAndInterruptButton)
{
    CProgressPopup popup(nullptr, kTitle);
    QWidget* window = popup.GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Caption(popup), Q("初始化数据"));
    EXPECT_EQ(Button(popup).text(), Q(" 中断 "));
    EXPECT_EQ(Bar(popup).value(), 0);
    // Always on top, no close box, never activated by showing.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    // Margins of 10 around a message area 390 wide, the button right-aligned below it.
    EXPECT_EQ(window->width(), 410);
    EXPECT_EQ(Text(popup).geometry().left(), 10);
    EXPECT_EQ(Text(popup).width(), 390);
    // QRect's right() and bottom() name the last pixel inside, hence the + 1: the button ends at
    // 400, which leaves the margin of 10 to the window's width of 410.
    EXPECT_EQ(Button(popup).geometry().right() + 1, 400);
    EXPECT_EQ(Button(popup).geometry().top(), Text(popup).geometry().bottom() + 1 + 10);
    EXPECT_EQ(window->height(), Button(popup).geometry().bottom() + 1 + 10);
}

TEST_F(ProgressPopupTest, CaptionShowsThePercentageOfThePosition)
{
    // The percentages come to position * 100 / (upper - lower), cut to a whole number: 5 in 0 to
    // 300 gives 500 / 300 = 1, while 2 gives 0 and no percentage is shown. With 50 to 150,
    // position 100 gives 100 * 100 / 100 = 100, not 50. An empty or inverted range has no
    // percentage either, and the bar then stands at the lower bound.
    const struct {
        const char* name;
        int lower, upper, step;
        std::function<void(CProgressPopup&)> act;
        const char* caption;
        int bar;
    } cases[] = {
        {"first step", 0, 100, 1, [](CProgressPopup& p) { p.Step(); }, "初始化数据 [1%]", 1},
        {"a whole restore: 105 steps", 0, 100, 1,
         [](CProgressPopup& p) {
             // The steps go past the upper bound: the caption counts on to 105, while the bar
             // stays at 100.
             for (int i = 0; i < 105; ++i)
                 p.Step();
         },
         "初始化数据 [105%]", 100},
        {"the position is scaled, not its distance from the lower bound", 50, 150, 1,
         [](CProgressPopup& p) { p.SetBarPos(100); }, "初始化数据 [100%]", 100},
        {"empty range", 10, 10, 1, [](CProgressPopup& p) { p.SetBarPos(5); }, "初始化数据", 10},
        {"inverted range", 100, 0, 1, [](CProgressPopup& p) { p.SetBarPos(50); }, "初始化数据", 100},
        {"under one per cent", 0, 300, 1, [](CProgressPopup& p) { p.SetBarPos(2); }, "初始化数据", 2},
        {"truncated", 0, 300, 1, [](CProgressPopup& p) { p.SetBarPos(5); }, "初始化数据 [1%]", 5},
        {"step of 2", 0, 200, 2,
         [](CProgressPopup& p) {
             // Two steps of 2 reach position 4, and 4 * 100 / 200 = 2.
             p.Step();
             p.Step();
         },
         "初始化数据 [2%]", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CProgressPopup popup(nullptr, kTitle);
        popup.SetBarRange(c.lower, c.upper, c.step);
        c.act(popup);
        EXPECT_EQ(Caption(popup), Q(c.caption));
        EXPECT_EQ(Bar(popup).value(), c.bar);
    }
}

TEST_F(ProgressPopupTest, CaptionIsRewrittenOnlyWhenThePercentageChanges)
{
    CProgressPopup popup(nullptr, kTitle);
    popup.SetBarRange(0, 1000, 1);
    popup.SetBarPos(10);
    // The foreign caption shows whether the popup writes its own: 10 and 19 of 1000 both give 1,
    // so the marker stays, and 20 gives 2 and replaces it.
    popup.GetWindow()->setWindowTitle("marker");
    popup.SetBarPos(19);  // still 1 %
    EXPECT_EQ(Caption(popup), "marker");
    popup.SetBarPos(20);
    EXPECT_EQ(Caption(popup), Q("初始化数据 [2%]"));
}

TEST_F(ProgressPopupTest, StepAndSetBarPosReturnThePreviousPosition)
{
    CProgressPopup popup(nullptr, kTitle);
    popup.SetBarRange(0, 10, 3);
    EXPECT_EQ(popup.Step(), 0);
    EXPECT_EQ(popup.Step(), 3);
    // The position before the call is 6, after two steps of 3. The 20 asked for lies beyond the
    // range, so the next step reports 10.
    EXPECT_EQ(popup.SetBarPos(20), 6);
    EXPECT_EQ(popup.Step(), 10);  // the bar stopped at its upper bound
}

TEST_F(ProgressPopupTest, MessageIsCutAt511BytesAndShownAsItIs)
{
    CProgressPopup popup(nullptr, kTitle);
    popup.SetMessage(std::string(600, 'a'));
    EXPECT_EQ(Text(popup).text(), QString(511, 'a'));

    // 300 characters of two bytes and the leading "a" make 601 bytes. The cut keeps 1 + 255 * 2 =
    // 511 of them, which is 255 whole characters. Without the "a" the cut would fall inside a
    // character.
    std::string chinese;
    for (int i = 0; i < 300; ++i)
        chinese += Gbk("中");
    popup.SetMessage("a" + chinese);  // byte 511 is the lead byte of a character
    EXPECT_EQ(Text(popup).text(), "a" + QString(255, QChar(0x4E2D)));

    popup.SetMessage(Gbk("正在初始化数据: 恢复 & 1\n2\n3\n4\n5"));
    EXPECT_EQ(Text(popup).text(), Q("正在初始化数据: 恢复 & 1\n2\n3\n4\n5"));
    EXPECT_EQ(Text(popup).textFormat(), Qt::PlainText);
    // The area holds four lines, the fifth is clipped.
    const int line = QFontMetrics(Text(popup).font()).lineSpacing();
    EXPECT_GE(Text(popup).height(), 4 * line - 1);
    EXPECT_LT(Text(popup).height(), 5 * line);
}

TEST_F(ProgressPopupTest, AfterDestroyWindowNothingChangesAndNothingIsSaved)
{
    CProgressPopup popup(nullptr, kTitle);
    popup.SetBarRange(0, 100, 1);
    popup.Step();
    popup.Step();
    EXPECT_TRUE(popup.DestroyWindow());
    EXPECT_EQ(popup.GetWindow(), nullptr);
    ASSERT_TRUE(std::filesystem::exists(ProfilePath()));
    // The file saved by the first DestroyWindow() is removed, so that a file found at the end
    // could only come from a second save.
    std::filesystem::remove(ProfilePath());

    // Two steps brought the position to 2. Without a window it stays there, whatever is asked for,
    // and each call reports it.
    EXPECT_EQ(popup.Step(), 2);
    EXPECT_EQ(popup.SetBarPos(77), 2);
    EXPECT_EQ(popup.Step(), 2);
    popup.SetMessage("ignored");
    popup.SetBarRange(0, 5, 1);
    popup.PumpMessages(true);
    EXPECT_FALSE(popup.DestroyWindow());
    EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
}

TEST_F(ProgressPopupTest, ComesBackWhereItWasOrCentredOverItsOwner)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QWidget owner;
    owner.setGeometry(100, 80, 500, 400);
    owner.show();
    // This popup lives only until the end of the statement, and its size is copied before that.
    // Its destructor saves a position, which is one reason why each case below removes the profile
    // first.
    const QSize window = CProgressPopup(&owner, kTitle).GetWindow()->frameGeometry().size();
    // A saved position counts if both values are there and the whole window fits on the screen.
    // The largest X that passes is the screen's width less the window's, and one more centres the
    // popup; the same holds for Y and the heights.
    const struct {
        const char* name;
        std::optional<int> x, y;
        std::optional<QPoint> at;  // none: centred over the owner
    } cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, std::nullopt},
        {"X at the screen's width", screen.width(), 10, std::nullopt},
        {"Y at the screen's height", 10, screen.height(), std::nullopt},
        {"Y negative", 10, -5, std::nullopt},
        {"only X saved", 10, std::nullopt, std::nullopt},
        {"the screen's corner", 0, 0, QPoint(0, 0)},
        {"inside the screen", 120, 70, QPoint(120, 70)},
        {"the window reaching past the bottom", 10, screen.height() - window.height() + 1, std::nullopt},
        {"the window reaching past the right", screen.width() - window.width() + 1, 10, std::nullopt},
        {"the window in the opposite corner", screen.width() - window.width(), screen.height() - window.height(),
         QPoint(screen.width() - window.width(), screen.height() - window.height())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ProfilePath());
        // A value that isn't given is left out of the profile, which is not the same as saving 0:
        // 0 and 0 are a valid place, the screen's corner.
        if (c.x)
            WriteProfileInt("Settings", "X", *c.x);
        if (c.y)
            WriteProfileInt("Settings", "Y", *c.y);
        const std::string before = ReadFileBytes(ProfilePath());
        CProgressPopup popup(&owner, kTitle);
        const QRect frame = popup.GetWindow()->frameGeometry();
        if (c.at) {
            EXPECT_EQ(frame.topLeft(), *c.at);
        } else {
            // One pixel of difference is allowed, since halving an odd size has to round.
            EXPECT_LE(std::abs(frame.center().x() - owner.frameGeometry().center().x()), 1);
            EXPECT_LE(std::abs(frame.center().y() - owner.frameGeometry().center().y()), 1);
        }
        EXPECT_EQ(ReadFileBytes(ProfilePath()), before);  // written back only when destroyed
        // The window handle must exist before its transient parent can be asked for. That parent
        // ties the popup to its owner's window.
        ASSERT_NE(popup.GetWindow()->windowHandle(), nullptr);
        EXPECT_EQ(popup.GetWindow()->windowHandle()->transientParent(), owner.windowHandle());
    }
}

TEST_F(ProgressPopupTest, DestroyWindowSavesThePositionForTheNextOne)
{
    {
        CProgressPopup popup(nullptr, kTitle);
        popup.GetWindow()->move(33, 44);
        EXPECT_TRUE(popup.DestroyWindow());
    }
    // The default of -1 would show that a value is missing, as neither move uses it.
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), 33);
    EXPECT_EQ(GetProfileInt("Settings", "Y", -1), 44);
    {
        CProgressPopup popup(nullptr, kTitle);
        EXPECT_EQ(popup.GetWindow()->pos(), QPoint(33, 44));
        popup.GetWindow()->move(50, 60);
    }  // the destructor destroys the window, saving first
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), 50);
    EXPECT_EQ(GetProfileInt("Settings", "Y", -1), 60);
}

TEST_F(ProgressPopupTest, PumpDispatchesWhatIsWaitingIncludingEscapeWhenAsked)
{
    CProgressPopup popup(nullptr, kTitle);
    KeyCatcher catcher;
    bool ran = false;
    // The queued call and the two keys wait together, and a single pump must deliver them. Without
    // the interrupt asked for, Escape is a key like the others and reaches its target.
    QMetaObject::invokeMethod(
        &catcher, [&] { ran = true; }, Qt::QueuedConnection);
    PostKey(&catcher, Qt::Key_Escape);
    PostKey(&catcher, Qt::Key_A);
    popup.PumpMessages(false);
    EXPECT_TRUE(ran);
    EXPECT_EQ(catcher.keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_A}));
    // Other keys pass while Escape interrupts.
    PostKey(&catcher, Qt::Key_B);
    popup.PumpMessages(true);
    EXPECT_EQ(catcher.keys.back(), Qt::Key_B);
}

TEST_F(ProgressPopupTest, InterruptButtonEndsTheProcessWithZeroAndSavesNothing)
{
    WriteProfileInt("Settings", "X", 7);
    WriteProfileInt("Settings", "Y", 9);
    // The click must end the child process by itself: if it returned, the statement would run to
    // its end and the test would fail. The move to 300, 200 gives the popup a place that differs
    // from the saved one, so the 7 and 9 read below show that the exit didn't save.
    EXPECT_EXIT(
        {
            CProgressPopup popup(nullptr, kTitle);
            popup.GetWindow()->move(300, 200);
            Button(popup).click();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), 7);
    EXPECT_EQ(GetProfileInt("Settings", "Y", -1), 9);
}

// Given an interrupt action, the button and Escape while pumping run it instead of ending
// the process, and the interrupted window does not remember its place.
TEST_F(ProgressPopupTest, AnInterruptActionTakesThePlaceOfTheExit)
{
    const struct {
        const char* way;
        std::function<void(CProgressPopup&)> interrupt;
    } ways[] = {
        {"the button", [](CProgressPopup& popup) { Button(popup).click(); }},
        {"Escape while pumping",
         [](CProgressPopup& popup) {
             KeyCatcher catcher;
             PostKey(&catcher, Qt::Key_Escape);
             popup.PumpMessages(true);
             // The pump took Escape for the interrupt, so the key didn't reach the widget it was
             // posted to.
             EXPECT_TRUE(catcher.keys.empty());
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        std::filesystem::remove(ProfilePath());
        int interrupts = 0;
        CProgressPopup popup(nullptr, kTitle);
        // Counting shows that one press or click runs the action once. As the action returns, the
        // popup lives on and can still be destroyed in the normal way, which then writes no
        // profile.
        popup.SetInterruptAction([&] { ++interrupts; });
        popup.GetWindow()->move(30, 40);
        w.interrupt(popup);
        EXPECT_EQ(interrupts, 1);
        EXPECT_TRUE(popup.DestroyWindow());
        EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
    }
}

// While the work waits for the server the message gets a line that says so, naming the
// table when there is one; the message comes back as it was afterwards.
TEST_F(ProgressPopupTest, SaysThatTheWorkWaitsForTheServer)
{
    CProgressPopup popup(nullptr, kTitle);
    // The message has line breaks of its own. The waiting line goes below it after one more, and
    // must be gone without a trace when the waiting ends.
    const QString connecting = Q("正在初始化数据: 连接数据库 .....\n\n请稍侯......");
    popup.SetMessage(Gbk(connecting.toStdString()));
    popup.ShowWaiting(true);
    EXPECT_EQ(Text(popup).text(), connecting + Q("\n正在等待服务器响应......"));
    popup.ShowWaiting(false);
    EXPECT_EQ(Text(popup).text(), connecting);
    // The table's name is given before the waiting starts and shows up in the waiting line, in
    // brackets; the message itself stays the same.
    popup.SetTable("syspara");
    popup.ShowWaiting(true);
    EXPECT_EQ(Text(popup).text(), connecting + Q("\n正在等待服务器响应(表syspara)......"));
}

TEST_F(ProgressPopupTest, EscapeWhilePumpingEndsTheProcessWithZero)
{
    EXPECT_EXIT(
        {
            CProgressPopup popup(nullptr, kTitle);
            KeyCatcher catcher;
            PostKey(&catcher, Qt::Key_Escape);
            popup.PumpMessages(true);
        },
        testing::ExitedWithCode(0), "");
    // The popup wasn't moved here; the file must be missing because an interrupt doesn't save even
    // the place where the popup first appeared.
    EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
}

// Escape in a dialog that was opened while the popup dispatched cancels that dialog only:
// the popup's own dispatching is not the one that sees it.
TEST_F(ProgressPopupTest, EscapeInADialogOpenedWhilePumpingCancelsOnlyThatDialog)
{
    // An exit code of its own tells the good end from the others: 0 would be the popup's
    // interrupt, 1 a dialog that didn't run or wasn't rejected.
    constexpr int kWentOn = 3;
    EXPECT_EXIT(
        {
            CProgressPopup popup(nullptr, kTitle);
            QDialog dialog;
            int result = -1;
            QMetaObject::invokeMethod(
                &dialog,
                [&] {
                    // Queued before exec(), which blocks, so the key is pressed inside the
                    // dialog's own loop. That loop in turn runs inside PumpMessages(), because the
                    // call that opens the dialog was queued as well.
                    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
                    result = dialog.exec();
                },
                Qt::QueuedConnection);
            popup.PumpMessages(true);
            std::exit(result == QDialog::Rejected ? kWentOn : 1);
        },
        testing::ExitedWithCode(kWentOn), "");
}

// Records what a label showed each time it was painted.
class PaintRecorder final : public QObject {
public:
    PaintRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<QString> labels;
    int windows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (const auto* label = qobject_cast<QLabel*>(watched))
                labels.push_back(label->text());
            else if (qobject_cast<QWidget*>(watched) != nullptr && static_cast<QWidget*>(watched)->isWindow())
                ++windows;
        }
        // The base class returns false, which lets the event go on to its widget; the painting
        // still takes place.
        return QObject::eventFilter(watched, event);
    }
};

// The work after showing or after a message may hold the event loop for long: the window
// and its message are painted before the call returns, not at the next dispatch.
TEST_F(ProgressPopupTest, PaintsTheWindowAndEachMessageBeforeReturning)
{
    // Must exist before the popup, whose constructor already paints. Nothing in this test
    // dispatches events, so what is recorded was painted within the popup's own calls.
    PaintRecorder painted;
    CProgressPopup popup(nullptr, kTitle);
    EXPECT_GT(painted.windows, 0);
    const QString connecting = Q("正在初始化数据: 连接数据库 .....");
    const QString restoring = Q("正在初始化数据: 恢复系统参数 .....");
    popup.SetMessage(Gbk(connecting.toStdString()));
    popup.SetMessage(Gbk(restoring.toStdString()));
    ASSERT_FALSE(painted.labels.empty());
    EXPECT_EQ(painted.labels.back(), restoring);
    // The first message was replaced at once, yet it must have been painted too. Looking at the
    // last label alone wouldn't show that.
    EXPECT_NE(std::find(painted.labels.begin(), painted.labels.end(), connecting), painted.labels.end());
}

TEST_F(ProgressPopupTest, EscapeAfterDestroyWindowStillInterrupts)
{
    EXPECT_EXIT(
        {
            CProgressPopup popup(nullptr, kTitle);
            popup.DestroyWindow();
            KeyCatcher catcher;
            PostKey(&catcher, Qt::Key_Escape);
            popup.PumpMessages(true);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProgressFromTheCore, IsAPopupOwnedByTheMainWindow)
{
    // This test doesn't use the fixture, so it removes the saved position itself.
    std::filesystem::remove(ProfilePath());
    BoxRecorder recorder;
    QWidget mainWnd;
    mainWnd.show();
    // The main window has to be set before the progress is created, as it becomes the popup's
    // owner. The progress is declared after the window and so is destroyed before it.
    recorder.ui.SetMainWnd(&mainWnd);
    const auto progress = AppUserInterface().CreateProgress(kTitle);
    // The progress comes through the general interface; the cast shows that it is a popup and
    // gives access to its window.
    auto* popup = dynamic_cast<CProgressPopup*>(progress.get());
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->GetWindow(), nullptr);
    EXPECT_TRUE(popup->GetWindow()->isVisible());
    EXPECT_EQ(popup->GetWindow()->windowHandle()->transientParent(), mainWnd.windowHandle());
}

}  // namespace
