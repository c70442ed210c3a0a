// A job of the core on a thread of its own: what it asks of the screen happens on the window
// thread, and while it is silent the window thread takes only the progress window's input.
#include "AppTestSupport.h"

#include "gui/CQtJobThread.h"
#include "gui/CQtMessageBox.h"
#include "gui/CQtProgressWindow.h"
#include "gui/CProgressPopup.h"
#include "common/GbkText.h"
#include "support/Profile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Records the key presses that reach it.
class KeyCatcher final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The event queue takes ownership of posted events; posting is safe from any thread.
void Post(QObject* target, std::unique_ptr<QEvent> event) { QCoreApplication::postEvent(target, event.release()); }

std::unique_ptr<QEvent> Key(Qt::Key key) { return std::make_unique<QKeyEvent>(QEvent::KeyPress, key, Qt::NoModifier); }

std::unique_ptr<QEvent> Mouse(QEvent::Type type, const QPushButton& button)
{
    const QPointF centre = QRectF(button.rect()).center();
    return std::make_unique<QMouseEvent>(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                                         type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                         Qt::NoModifier);
}

CQtProgressWindow* ShownProgressWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* progress = dynamic_cast<CQtProgressWindow*>(window); progress != nullptr && progress->isVisible())
            return progress;
    }
    return nullptr;
}

// Work that only its interrupt stops.
CQtJobThread::Work Stoppable(std::function<void()> stop)
{
    CQtJobThread::Work work;
    work.stop = std::move(stop);
    return work;
}

TEST(JobThread, WhatTheJobAsksOfTheScreenHappensOnTheWindowThread)
{
    std::vector<QThread*> boxThreads;
    CQtUserInterface ui(
        [&](QWidget*, const QString&, const QString&) { boxThreads.push_back(QThread::currentThread()); });
    const CUserInterfaceScope scope(ui);
    QThread* jobThread = nullptr;
    bool progressShown = false;
    CQtJobThread job(Stoppable([] {}));
    job.Run([&] {
        jobThread = QThread::currentThread();
        const auto progress = AppUserInterface().CreateProgress(Gbk("初始化数据"));
        progress->SetMessage(Gbk("正在初始化数据"));
        progress->Step();
        progress->PumpMessages(true);
        AfxMessageBox("done");
        job.OnWindowThread([&] { progressShown = ShownProgressWindow() != nullptr; });
    });
    EXPECT_NE(jobThread, QThread::currentThread());
    EXPECT_EQ(boxThreads, std::vector<QThread*>{QThread::currentThread()});
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(ShownProgressWindow(), nullptr);  // gone with the job's progress
    EXPECT_FALSE(job.Interrupted());
}

// The job shows its progress window and then waits for the server (here: until its work is
// stopped, or ten seconds). Meanwhile the window thread says so in the window, drops input
// meant for other windows, and takes the interrupt: the work is stopped, the job's later
// box is not shown, and the window does not remember its place.
TEST(JobThread, WhileTheJobWaitsOnlyTheProgressWindowTakesInput)
{
    const struct {
        const char* way;
        std::function<void(KeyCatcher& other, QPushButton& interrupt)> post;
    } ways[] = {
        {"the interrupt button",
         [](KeyCatcher&, QPushButton& interrupt) {
             Post(&interrupt, Mouse(QEvent::MouseButtonPress, interrupt));
             Post(&interrupt, Mouse(QEvent::MouseButtonRelease, interrupt));
         }},
        {"Escape in another window", [](KeyCatcher& other, QPushButton&) { Post(&other, Key(Qt::Key_Escape)); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        std::filesystem::remove(ProfilePath());
        BoxRecorder boxes;
        KeyCatcher other;
        other.show();

        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        int stops = 0;
        QString shownWhenStopped;
        CQtJobThread job(Stoppable([&] {
            shownWhenStopped = ShownProgressWindow()->Text().text();
            const std::lock_guard lock(mutex);
            stopped = true;
            ++stops;
            changed.notify_all();
        }));
        bool stoppedInTime = false;
        job.Run([&] {
            const auto progress = AppUserInterface().CreateProgress(Gbk("初始化数据"));
            progress->SetMessage(Gbk("正在初始化数据: 恢复系统参数"));
            progress->SetTable("syspara");
            job.OnWindowThread([&] {
                // Delivered only once the window thread turns to the screen.
                Post(&other, Key(Qt::Key_A));
                w.post(other, ShownProgressWindow()->InterruptButton());
            });
            std::unique_lock lock(mutex);
            stoppedInTime = changed.wait_for(lock, std::chrono::seconds(10), [&] { return stopped; });
            lock.unlock();
            AfxMessageBox("a failure the interrupt caused");
            progress->DestroyWindow();
        });
        EXPECT_TRUE(stoppedInTime);
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(job.Interrupted());
        EXPECT_EQ(shownWhenStopped, Q("正在初始化数据: 恢复系统参数\n正在等待服务器响应(表syspara)......"));
        EXPECT_TRUE(other.keys.empty());
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
    }
}

// Waits until the work is stopped, or ten seconds; whether it was.
class StopSignal {
public:
    void Stop()
    {
        const std::lock_guard lock(m_mutex);
        ++m_stops;
        m_changed.notify_all();
    }
    bool WaitForStop()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_stops > 0; });
    }
    int Stops()
    {
        const std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_stops = 0;
};

// A job that shows no progress window (the migration) and waits: once a call to the server
// has run for a second the window thread shows one of its own, naming the table; Escape in
// another window interrupts, and that window does not remember its place. Work that is only
// busy, with no call waiting on the server, shows nothing.
TEST(JobThread, AJobWithoutAWindowThatWaitsOnTheServerGetsOne)
{
    const struct {
        const char* what;
        std::chrono::steady_clock::duration serverWait;
        bool windowShown;
    } cases[] = {
        {"a statement waiting for a lock", std::chrono::seconds(2), true},
        {"busy, nothing waiting on the server", std::chrono::seconds(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(ProfilePath());
        BoxRecorder boxes;
        KeyCatcher other;
        other.show();
        StopSignal stop;
        CQtJobThread::Work work = Stoppable([&] { stop.Stop(); });
        work.serverWait = [&] { return c.serverWait; };
        work.title = Gbk("初始化数据");
        QString title;
        QString text;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (CQtProgressWindow* shown = ShownProgressWindow(); shown != nullptr && title.isEmpty()) {
                title = shown->windowTitle();
                text = shown->Text().text();
                Post(&other, Key(Qt::Key_Escape));
            }
        });
        look.start(10);
        CQtJobThread job(std::move(work));
        bool stoppedInTime = false;
        job.Run([&] {
            AppUserInterface().SetTable("caipu");
            if (c.windowShown) {
                stoppedInTime = stop.WaitForStop();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            }
            AfxMessageBox("the job's end");
        });
        look.stop();
        if (c.windowShown) {
            EXPECT_TRUE(stoppedInTime);
            EXPECT_EQ(stop.Stops(), 1);
            EXPECT_TRUE(job.Interrupted());
            EXPECT_EQ(title, Q("初始化数据"));
            EXPECT_EQ(text, Q("正在等待服务器响应(表caipu)......"));
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
        } else {
            EXPECT_TRUE(title.isEmpty()) << "a window showed: " << title.toStdString();
            EXPECT_FALSE(job.Interrupted());
            EXPECT_EQ(boxes.Texts(), std::vector<QString>{"the job's end"});
        }
        EXPECT_EQ(ShownProgressWindow(), nullptr);
        EXPECT_TRUE(other.keys.empty());
    }
}

// While a box of the program is open over its owner, the progress window keeps its input:
// 中断 clicked as the window system delivers a click stops the work and closes the box, and
// the job goes on to its end.
TEST(JobThread, TheInterruptWorksWhileABoxIsOpen)
{
    KeyCatcher owner;
    owner.show();
    CQtUserInterface ui(ShowMessageBox);  // real, modal boxes
    ui.SetMainWnd(&owner);
    const CUserInterfaceScope scope(ui);
    StopSignal stop;
    CQtJobThread job(Stoppable([&] { stop.Stop(); }));
    bool clicked = false;
    bool boxLeftOpen = false;
    QTimer click;
    QObject::connect(&click, &QTimer::timeout, [&] {
        CQtProgressWindow* progress = ShownProgressWindow();
        if (clicked || progress == nullptr || QApplication::activeModalWidget() == nullptr)
            return;
        clicked = true;
        const QPushButton& button = progress->InterruptButton();
        QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, Qt::NoModifier, button.geometry().center());
        // Still open a while later: the click did not come through.
        QTimer::singleShot(3000, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxLeftOpen = true;
                box->close();
            }
        });
    });
    click.start(10);
    bool boxReturned = false;
    job.Run([&] {
        const auto progress = AppUserInterface().CreateProgress(Gbk("初始化数据"));
        progress->SetMessage(Gbk("正在初始化数据: 恢复系统参数"));
        AfxMessageBox(Gbk("恢复数据出错!"));
        boxReturned = true;
        progress->DestroyWindow();
    });
    click.stop();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(boxLeftOpen);
    EXPECT_TRUE(boxReturned);
    EXPECT_TRUE(job.Interrupted());
    EXPECT_EQ(stop.Stops(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
