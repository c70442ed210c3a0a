// A job of the core on a thread of its own: what it asks of the screen happens on the window
// thread, and while it is silent the window thread takes only the progress window's input.
#include "AppTestSupport.h"

#include "gui/CQtJobThread.h"
#include "gui/CQtProgressWindow.h"
#include "gui/CProgressPopup.h"
#include "common/GbkText.h"
#include "support/Profile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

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

TEST(JobThread, WhatTheJobAsksOfTheScreenHappensOnTheWindowThread)
{
    std::vector<QThread*> boxThreads;
    CQtUserInterface ui(
        [&](QWidget*, const QString&, const QString&) { boxThreads.push_back(QThread::currentThread()); });
    const CUserInterfaceScope scope(ui);
    QThread* jobThread = nullptr;
    bool progressShown = false;
    CQtJobThread job([] {});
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
        CQtJobThread job([&] {
            shownWhenStopped = ShownProgressWindow()->Text().text();
            const std::lock_guard lock(mutex);
            stopped = true;
            ++stops;
            changed.notify_all();
        });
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

}  // namespace
