// The application object, the main dialog, its window menu and the About box.
#include "AppTestSupport.h"

#include "app/CAboutDlg.h"
#include "app/CKobalinApp.h"
#include "app/CKobalinDlg.h"
#include "common/GbkText.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Drives the main dialog, the About box and the application object with key presses, clicks and
// commands, and checks what the widgets, the trace and the directory show afterwards. A fixture
// test starts with a shown dialog over an empty temporary directory, so starting the
// initialization there ends early, with trace lines as its evidence. Where an action opens a modal
// dialog, the ModalWatcher is set up before the action and its captions are read after it, because
// the call doesn't come back while the dialog is open. The application tests build their own
// CKobalinApp.
class MainDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The members are already constructed when SetUp() runs, so this also drops what their
        // constructors traced. A test that expects an empty trace relies on Create() and show()
        // writing nothing.
        ClearTrace();
        ASSERT_TRUE(m_dialog.Create());
        m_dialog.show();
    }

    // The order of these members matters: the installation takes the directory's path and the
    // dialog takes the installation. They are destroyed in reverse, so the dialog goes first and
    // the directory last.
    TempDir m_dir;  // no system.cfg, no system.csb
    CInstallation m_installation{m_dir.path()};
    BoxRecorder m_boxes;
    CKobalinDlg m_dialog{m_installation};
};

TEST_F(MainDialogTest, ShowsTwoCommandsWithTheFocusOnExit)
{
    EXPECT_EQ(m_dialog.windowTitle(), Q("系统初始化"));
    EXPECT_FALSE(m_dialog.windowIcon().isNull());
    QPushButton* exit = m_dialog.GetButton(IDCANCEL);
    QPushButton* configure = m_dialog.GetButton(CKobalinDlg::IDC_CONFIGURE_DATABASE);
    QPushButton* initData = m_dialog.GetButton(CKobalinDlg::IDC_INIT_DATA);
    QPushButton* ok = m_dialog.GetButton(IDOK);
    EXPECT_EQ(exit->text(), Q("退出"));
    EXPECT_EQ(configure->text(), Q("配置数据库"));
    EXPECT_EQ(initData->text(), Q("初始化系统数据"));
    EXPECT_TRUE(exit->isVisible());
    EXPECT_TRUE(configure->isVisible());
    EXPECT_FALSE(initData->isVisible());
    EXPECT_TRUE(initData->isEnabled());  // hidden, not disabled: the command still runs
    EXPECT_FALSE(ok->isVisible());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(m_dialog.focusWidget(), exit);
}

TEST_F(MainDialogTest, EveryWayOutEndsWithCancel)
{
    const struct {
        const char* way;
        std::function<void(CKobalinDlg&)> act;
    } ways[] = {
        {"Enter on the focused exit button", [](CKobalinDlg& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }},
        {"exit button", [](CKobalinDlg& d) { d.GetButton(IDCANCEL)->click(); }},
        {"Escape", [](CKobalinDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CKobalinDlg& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // A new dialog for each way, since each one ends with the dialog closed and its result
        // set.
        CKobalinDlg dialog(m_installation);
        ASSERT_TRUE(dialog.Create());
        dialog.show();
        way.act(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), IDCANCEL);
    }
}

TEST_F(MainDialogTest, WindowMenuEndsWithTheAboutEntry)
{
    const QList<QAction*> actions = m_dialog.SystemMenu().actions();
    // An assertion and not an expectation, because the indices 0 to 2 below would run past the end
    // of a shorter list.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0], m_dialog.UndoAction());
    EXPECT_EQ(actions[0]->text(), Q("撤销上次初始化(&U)…"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), Q("关于 Kobalin(&A)..."));

    // The parent is checked inside the watcher's action, while the About box still exists. The
    // single caption expected afterwards also shows that one trigger opens one box.
    ModalWatcher watcher([this](QDialog& about) { EXPECT_EQ(about.parentWidget(), &m_dialog); });
    actions[2]->trigger();
    EXPECT_EQ(watcher.captions, std::vector<QString>{Q("关于 Kobalin")});
    EXPECT_TRUE(m_dialog.isVisible());
}

TEST_F(MainDialogTest, WindowMenuOpensFromTheMouseAndFromShiftF10)
{
    // Shift+F10 first: on the offscreen screen, a menu that was open leaves the window's
    // shortcuts without a match.
    const struct {
        const char* way;
        std::function<void(CKobalinDlg&)> act;
    } ways[] = {
        {"Shift+F10", [](CKobalinDlg& d) { QTest::keyClick(&d, Qt::Key_F10, Qt::ShiftModifier); }},
        {"right mouse button",
         [](CKobalinDlg& d) {
             // The event carries the position twice, in the dialog's coordinates and in those of
             // the screen. Sending it directly makes the dialog handle it before the call returns.
             QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), d.mapToGlobal(QPoint(20, 20)));
             QCoreApplication::sendEvent(&d, &click);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        m_dialog.activateWindow();
        // A shortcut is matched for the active window, so the key press has to wait until the
        // dialog is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dialog));
        // Reset for each way, so that the menu found in the first round can't satisfy the check of
        // the second. The timer is queued before the action because the open menu holds the action
        // up until it is closed.
        QWidget* opened = nullptr;
        // Runs inside the menu's own loop, then closes it.
        QTimer::singleShot(0, &m_dialog, [&] {
            opened = QApplication::activePopupWidget();
            if (opened != nullptr)
                opened->close();
        });
        way.act(m_dialog);
        EXPECT_EQ(opened, &m_dialog.SystemMenu());
        // The timer's function refers to a variable of this round, so it must not stay pending
        // when the round ends.
        QCoreApplication::processEvents();  // the timer, when no menu ran it
    }
}

TEST_F(MainDialogTest, OnlyTheAboutCommandOpensTheAboutBox)
{
    ModalWatcher watcher;
    m_dialog.OnSysCommand(0xF120);                              // a framework command (restore): not ours
    m_dialog.OnSysCommand(CKobalinDlg::IDM_ABOUTBOX | 0x0003);  // low bits are ignored
    // One caption stands for both commands: the first opened nothing, the second opened the box in
    // spite of its low bits.
    EXPECT_EQ(watcher.captions, std::vector<QString>{Q("关于 Kobalin")});
}

TEST(AboutBox, ShowsIconNameAndOk)
{
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    about.show();
    EXPECT_EQ(about.windowTitle(), Q("关于 Kobalin"));
    QStringList texts;
    // A label with a picture is written as its width, so an icon 32 wide becomes "<icon 32>". One
    // comparison then covers the number of labels, their order, their texts and the icon's size.
    for (const QLabel* label : about.findChildren<QLabel*>())
        texts << (label->pixmap().isNull() ? label->text() : "<icon " + QString::number(label->pixmap().width()) + ">");
    EXPECT_EQ(texts, (QStringList{"<icon 32>", Q("Kobalin 1.0 版"), Q("版权所有 (C) 2026")}));
    EXPECT_EQ(about.focusWidget(), about.GetButton(IDOK));
    QTest::keyClick(about.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(about.result(), IDOK);
}

TEST_F(MainDialogTest, ConfigureOpensTheConfigurationDialogAndStays)
{
    // Without a name, findChild() takes the first push button it comes to, so the confirmed case
    // depends on that one being the button that saves.
    const struct {
        const char* how;
        ModalWatcher::Action close;
        bool fileWritten;
    } closings[] = {
        {"cancelled", [](QDialog&) {}, false},
        {"confirmed", [](QDialog& d) { d.findChild<QPushButton*>()->click(); }, true},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.how);
        // The confirmed case leaves a file behind. Removing it first keeps the check for the file
        // independent of the order of the cases; a file that isn't there does no harm.
        std::remove(m_dir.file("system.cfg").c_str());
        QWidget* owner = nullptr;
        ModalWatcher watcher([&](QDialog& d) {
            owner = d.parentWidget();
            closing.close(d);
        });
        m_dialog.GetButton(CKobalinDlg::IDC_CONFIGURE_DATABASE)->click();
        EXPECT_EQ(watcher.captions, std::vector<QString>{Q("配置数据库")});
        EXPECT_EQ(owner, &m_dialog);
        EXPECT_TRUE(m_dialog.isVisible());
        EXPECT_EQ(std::filesystem::exists(m_dir.file("system.cfg")), closing.fileWritten);
    }
}

TEST_F(MainDialogTest, InitDataWithoutSettingsShowsNothingAndEnablesAgain)
{
    // The failed start is told to the trace alone, with no message box. The button must be enabled
    // afterwards, or the next command would be refused.
    m_dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_TRUE(m_dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->isEnabled());
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("system.cfg doesn't exist"), std::string::npos) << trace;
    EXPECT_NE(trace.find("migrate.Move()!=1"), std::string::npos) << trace;
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("system.cfg")));  // nobody created it
}

TEST_F(MainDialogTest, InitDataComesByKeyboard)
{
    m_dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dialog));
    QTest::keyClick(&m_dialog, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(ReadTrace().find("migrate.Move()!=1"), std::string::npos);
}

TEST_F(MainDialogTest, InitDataDoesNotStartWhileItsButtonIsDisabled)
{
    m_dialog.GetButton(CKobalinDlg::IDC_INIT_DATA)->setEnabled(false);  // as while a run is going on
    m_dialog.SendCommand(CKobalinDlg::IDC_INIT_DATA);
    // With the button enabled the same command leaves lines in the trace, so an empty trace means
    // that it didn't start.
    EXPECT_EQ(ReadTrace(), "");
}

// The main window is announced as the application's window: a window, never a modal dialog.
TEST(Application, ShowsItsMainDialogAsAnApplicationWindow)
{
    TempDir dir;
    CKobalinApp app{CInstallation(dir.path())};
    // Both stay empty if no dialog appears, and the comparisons below then fail. They are filled
    // while the dialog runs.
    std::optional<Qt::WindowType> type;
    std::optional<Qt::WindowModality> modality;
    ModalWatcher watcher([&](QDialog& main) {
        type = main.windowType();
        modality = main.windowModality();
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(type, Qt::Window);
    EXPECT_EQ(modality, Qt::NonModal);
}

TEST(MessageBoxes, CarryTheProgramNameAsCaption)
{
    BoxRecorder recorder;
    AfxMessageBox(Gbk("打开数据库失败! 无法连接"));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "app_tests");  // this executable's name, no extension
    EXPECT_EQ(recorder.boxes[0].text, Q("打开数据库失败! 无法连接"));
}

TEST(MessageBoxes, BytesThatAreNotGbkShowAsReplacements)
{
    BoxRecorder recorder;
    // 0x81 is the lead byte of a two-byte GBK character, but the string ends after it. The two
    // letters before it are kept and the lone byte becomes one U+FFFD.
    AfxMessageBox(std::string("ab\x81", 3));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, QString("ab") + QChar(0xFFFD));
}

// Qt's own texts, a field's context menu among them, are Chinese like the program's.
TEST(Application, QtsOwnTextsAreChinese)
{
    const TempDir dir;
    // Constructing the application is enough, it needn't run. It has to come before the menu,
    // which takes its texts when it is created.
    const CKobalinApp app{CInstallation(dir.path())};
    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // An action's text may hold its shortcut after a tab: "撤消(&U)\tCtrl+Z" is compared as
        // "撤消(&U)". Separators have no text to compare.
        if (!action->isSeparator())
            texts << action->text().section('\t', 0, 0);  // without the shortcut
    }
    EXPECT_EQ(texts, QStringList({Q("撤消(&U)"), Q("重做(&R)"), Q("剪切(&T)"), Q("复制(&C)"), Q("粘贴(&P)"), Q("删除"),
                                  Q("全选")}));
}

TEST(Application, RunsTheMainDialogAndEnds)
{
    const TempDir dir;
    CKobalinApp app{CInstallation(dir.path())};
    EXPECT_EQ(&AppUserInterface(), &app.UserInterface());
    QWidget* mainWnd = nullptr;
    // The main window is known to the application while its dialog runs, so it is read in the
    // watcher's action. After InitInstance() it is null again.
    ModalWatcher watcher([&](QDialog&) { mainWnd = app.GetMainWnd(); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(watcher.captions, std::vector<QString>{Q("系统初始化")});
    EXPECT_NE(mainWnd, nullptr);
    EXPECT_EQ(app.GetMainWnd(), nullptr);
}

}  // namespace
