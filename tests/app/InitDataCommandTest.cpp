// The initialise-data command of the main dialog against a real database: the migration
// fails without system.csb, and the restore runs behind the progress window.
#include "AppTestSupport.h"

#include "app/CKobalinDlg.h"
#include "gui/CQtProgressWindow.h"
#include "jobs/CRunLock.h"
#include "common/BrokenCfg.h"
#include "common/ColumnKinds.h"
#include "common/DemoInstallation.h"
#include "common/EnvScope.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// An installation whose system.cfg names the test database with the demo tables, and the
// main dialog shown on it.
class InitDataCommand : public DemoInstallation {
protected:
    void SetUp() override
    {
        DemoInstallation::SetUp();
        ASSERT_TRUE(dialog.Create());
        dialog.show();
        boxes.ui.SetMainWnd(&dialog);
    }

    const CInstallation installation{m_dir.path()};
    BoxRecorder boxes;
    CKobalinDlg dialog{installation};
};

// Runs an action once, on the window thread, when the first progress window shows.
class OnProgressShown final : public QObject {
public:
    explicit OnProgressShown(std::function<void(QWidget&)> action) : m_action(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~OnProgressShown() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_action) {
            if (auto* window = dynamic_cast<CQtProgressWindow*>(watched))
                std::exchange(m_action, nullptr)(*window);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QWidget&)> m_action;
};

TEST_F(InitDataCommand, RestoresBehindTheProgressWindowWithItsButtonDisabled)
{
    QPushButton* button = dialog.GetButton(CKobalinDlg::IDC_INIT_DATA);

    // While the command runs: the first progress window (the snapshot's) has just been shown.
    std::optional<bool> enabledWhileRunning;
    const OnProgressShown shown([&](QWidget&) {
        enabledWhileRunning = button->isEnabled();
        dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);  // a second run must not start
    });
    // The progress windows shown at each dispatch: the snapshot's, then the restore's.
    std::vector<QString> popupCaptions;
    QTimer captions;
    QObject::connect(&captions, &QTimer::timeout, &dialog, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (dynamic_cast<CQtProgressWindow*>(window) != nullptr && window->isVisible() &&
                (popupCaptions.empty() || popupCaptions.back() != window->windowTitle()))
                popupCaptions.push_back(window->windowTitle());
        }
    });
    captions.start(0);
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    captions.stop();

    ASSERT_TRUE(enabledWhileRunning.has_value());
    EXPECT_FALSE(*enabledWhileRunning);
    ASSERT_GE(popupCaptions.size(), 2U);
    EXPECT_TRUE(popupCaptions.front().startsWith(Q("保存当前数据"))) << popupCaptions.front().toStdString();
    EXPECT_TRUE(popupCaptions.back().startsWith(Q("初始化数据"))) << popupCaptions.back().toStdString();
    EXPECT_EQ(boxes.Texts(), std::vector<QString>{Q("初始化数据成功!")});
    EXPECT_TRUE(button->isEnabled());
    EXPECT_GT(CountRows(m_settings, "tableno"), 0);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<CQtProgressWindow*>(window), nullptr);  // the popup is gone
}

// 退出 while the restore runs asks whether to stop it; 否 lets the restore go on to its end,
// and the program stays.
TEST_F(InitDataCommand, ExitDuringTheRestoreAsksWhetherToStopIt)
{
    QString question;
    std::optional<bool> runningWhenAsked;
    ModalWatcher no([&](QDialog& box) {
        runningWhenAsked = !dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled();
        for (const QLabel* label : box.findChildren<QLabel*>())
            question += label->text();
        box.reject();
    });
    // At the command's first dispatch: 退出.
    QTimer::singleShot(0, &dialog, [&] { dialog.GetButton(IDCANCEL)->click(); });
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);

    EXPECT_EQ(no.captions, std::vector<QString>{"app_initdata_tests"});
    EXPECT_EQ(question, Q("初始化数据正在进行, 要中断它并退出吗? 未提交的更改将回滚。"));
    EXPECT_EQ(runningWhenAsked, true);
    EXPECT_EQ(boxes.Texts(), std::vector<QString>{Q("初始化数据成功!")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
    EXPECT_GT(CountRows(m_settings, "dicttype"), 0);  // the restore went on to its last table
}

// A database error that neither job handles is shown, and the command stays disabled.
TEST_F(InitDataCommand, ADatabaseErrorItDoesNotHandleLeavesTheCommandDisabled)
{
    std::filesystem::copy_file(FixturePath("system.csb"), m_dir.file("system.csb"));
    if (!RefuseCommitsAfterInsertInto(m_settings, "tableno"))
        GTEST_SKIP() << "no constraint checked at commit on this database";
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);

    ASSERT_EQ(boxes.Texts().size(), 1U);
    EXPECT_TRUE(boxes.Texts()[0].contains("refused at commit")) << boxes.Texts()[0].toStdString();
    EXPECT_FALSE(dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
    EXPECT_EQ(CountRows(m_settings, "tableno"), 0);
    EXPECT_EQ(CountRows(m_settings, "tables"), 0);  // the restore never ran
}

// Another session holds a lock on the first table to restore: the statement's time limit
// ends the wait, and the database's words come in the usual box. The table is untouched.
TEST_F(InitDataCommand, AStatementOutOfTimeIsShownInTheUsualBox)
{
    const EnvScope limit("KOBALIN_QUERY_TIMEOUT", "2");
    std::optional<LockHolder> lock(std::in_place, m_settings, "tableno", LockHolder::writes);
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    lock.reset();
    ASSERT_EQ(boxes.Texts().size(), 1U);
    const QString box = boxes.Texts().front();
    EXPECT_TRUE(box.startsWith(Q("恢复数据出错!"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString(TestDb().lockTimeOutWords))) << box.toStdString();
    EXPECT_TRUE(dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
    EXPECT_EQ(CountRows(m_settings, "tableno"), 0);
}

// Another initialisation holds the installation's lock (here this process through another
// lock, as the command-line tool would): the command says so and changes nothing.
TEST_F(InitDataCommand, AnotherRunningInitialisationIsShownAndNothingChanges)
{
    CRunLock other(installation);
    ASSERT_EQ(other.Acquire().result, RunLockOutcome::acquired);
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    EXPECT_EQ(boxes.Texts(),
              std::vector<QString>{Q("另一个初始化正在运行, 请等它结束后再试!\n(安装目录") +
                                   QString::fromStdString(installation.Dir()) + Q("已被另一个进程锁定)")});
    EXPECT_TRUE(dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
    EXPECT_EQ(CountRows(m_settings, "tableno"), 0);
    EXPECT_EQ(CountRows(m_settings, "options"), 0);
}

QString BoxOf(const BrokenCfg& c)
{
    switch (c.status) {
    case CfgCheck::notSettingsFile:
        return Q("配置文件system.cfg不是可读的设置文件, 请重新配置数据库!");
    case CfgCheck::codeMissing:
        return Q("配置文件system.cfg缺少设置项") + c.code + Q(", 请重新配置数据库!");
    case CfgCheck::nulInValue:
        return Q("配置文件system.cfg的设置项") + c.code + Q("含有空字符(NUL), 请重新配置数据库!");
    case CfgCheck::noServerName:
        return Q("配置文件system.cfg中没有服务器名, 请重新配置数据库!");
    default:
        return Q("配置文件system.cfg中没有数据库名, 请重新配置数据库!");
    }
}

// A broken system.cfg is shown once, and nothing runs; a missing one, as ever, not at all.
TEST_F(InitDataCommand, ABrokenSettingsFileIsShownAndAMissingOneIsNot)
{
    for (const BrokenCfg& c : BrokenCfgCases()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installation.CfgPath());
        c.make(installation.CfgPath());
        boxes.boxes.clear();
        dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
        EXPECT_EQ(boxes.Texts(), std::vector<QString>{BoxOf(c)});
        EXPECT_TRUE(dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
    }
    std::filesystem::remove_all(installation.CfgPath());
    boxes.boxes.clear();
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(CountRows(m_settings, "tableno"), 0);
    EXPECT_EQ(CountRows(m_settings, "options"), 0);
}

// The window menu's undo: disabled without a snapshot of the database and while a command
// runs; its question names the newest snapshot's time and job; 否 changes nothing, 是 puts
// the tables back as they were before the command and says so.
TEST_F(InitDataCommand, TheWindowMenuUndoesTheLastInitialisation)
{
    QAction* undo = dialog.UndoAction();
    ASSERT_NE(undo, nullptr);
    const auto enabledWhenShown = [&] {
        emit dialog.SystemMenu().aboutToShow();
        return undo->isEnabled();
    };
    std::filesystem::remove_all(std::getenv("KOBALIN_SNAPSHOT_DIR"));
    EXPECT_FALSE(enabledWhenShown());

    ApplyKindsSchema(m_settings);
    const TablesDump before = DumpTables(m_settings);
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    const TablesDump after = DumpTables(m_settings);
    ASSERT_FALSE(after == before);
    EXPECT_TRUE(enabledWhenShown());
    std::optional<bool> enabledWhileRunning;
    QTimer::singleShot(0, &dialog, [&] { enabledWhileRunning = enabledWhenShown(); });
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    EXPECT_EQ(enabledWhileRunning, false);
    const TablesDump afterSecond = DumpTables(m_settings);

    QString question;
    const auto answer = [&](bool yes) {
        return [&question, yes](QDialog& box) {
            for (const QLabel* label : box.findChildren<QLabel*>())
                question += label->text();
            if (yes)
                box.accept();
            else
                box.reject();
        };
    };
    ASSERT_TRUE(enabledWhenShown());  // the menu opens before its entry is chosen
    {
        ModalWatcher no(answer(false));
        undo->trigger();
        EXPECT_EQ(no.captions.size(), 1U);
    }
    EXPECT_TRUE(question.startsWith(Q("撤销上次初始化?\n\n数据将恢复到"))) << question.toStdString();
    EXPECT_TRUE(question.endsWith(Q("(初始化数据)之前的状态。"))) << question.toStdString();
    EXPECT_TRUE(DumpTables(m_settings) == afterSecond);
    boxes.boxes.clear();
    ASSERT_TRUE(enabledWhenShown());
    {
        ModalWatcher yes(answer(true));
        undo->trigger();
    }
    const TablesDump undone = DumpTables(m_settings);
    EXPECT_TRUE(undone == after) << FirstDifference(after, undone);
    ASSERT_EQ(boxes.Texts().size(), 1U);
    EXPECT_TRUE(boxes.Texts().front().startsWith(Q("撤销成功! 数据已恢复到"))) << boxes.Texts().front().toStdString();
    EXPECT_TRUE(dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
}

// A snapshot folder that others may write to: the undo stays in the menu, and choosing it
// says why it cannot undo, in a box, without asking first; nothing changes.
TEST_F(InitDataCommand, TheWindowMenuSaysWhyTheSnapshotsCannotBeTrusted)
{
    QAction* undo = dialog.UndoAction();
    ASSERT_NE(undo, nullptr);
    ApplyKindsSchema(m_settings);
    dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    const std::string folder = std::getenv("KOBALIN_SNAPSHOT_DIR");
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const TablesDump before = DumpTables(m_settings);
    emit dialog.SystemMenu().aboutToShow();
    EXPECT_TRUE(undo->isEnabled());
    boxes.boxes.clear();
    {
        ModalWatcher questions;
        undo->trigger();
        EXPECT_TRUE(questions.captions.empty());
    }
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(boxes.Texts().size(), 1U);
    EXPECT_TRUE(boxes.Texts().front().startsWith(Q("快照文件夹不可信, 无法撤销, 没有做任何更改!\n")))
        << boxes.Texts().front().toStdString();
    EXPECT_TRUE(boxes.Texts().front().contains(QString::fromStdString(folder))) << boxes.Texts().front().toStdString();
    EXPECT_TRUE(DumpTables(m_settings) == before);
}

}  // namespace
