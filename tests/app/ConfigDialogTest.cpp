// The database configuration dialog against a real system.cfg.
#include "AppTestSupport.h"

#include "app/CDbConfigDlg.h"
#include "jobs/CRunLock.h"
#include "common/GbkText.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <pwd.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The order matters: EachFieldIsNamedByItsLabel pairs this list by index with its label texts.
constexpr int kFields[] = {CDbConfigDlg::IDC_SERVER, CDbConfigDlg::IDC_DATABASE, CDbConfigDlg::IDC_USER,
                           CDbConfigDlg::IDC_PASSWORD, CDbConfigDlg::IDC_CONFIRM};

// Gives each test its own directory with an installation on it, records boxes instead of showing
// them, and holds the one open dialog. A typical test stores a system.cfg, opens the dialog,
// types, clicks OK and then compares boxes, focus and file.
class ConfigDialogTest : public testing::Test {
protected:
    std::string Cfg() const { return m_dir.file("system.cfg"); }

    void WriteStored(const ConnectionSettings& settings)
    {
        // A failed ASSERT_EQ leaves this helper alone: m_storedBytes keeps its earlier value and
        // the calling test runs on.
        ASSERT_EQ(WriteSettings(Cfg(), settings), 1);
        // Raw bytes are kept so that FileUnchanged notices a rewrite even where the settings would
        // read back equal.
        m_storedBytes = ReadFileBytes(Cfg());
    }

    // A dialog as DoModal shows it, without the modal loop.
    CDbConfigDlg& Open()
    {
        // The dialog of the previous case is destroyed by this assignment, so a reference from an
        // earlier Open() must not be used afterwards.
        m_dialog = std::make_unique<CDbConfigDlg>(m_installation);
        EXPECT_TRUE(m_dialog->Create());
        m_dialog->show();
        return *m_dialog;
    }

    QLineEdit* Edit(int id) const { return m_dialog->GetEdit(id); }

    void Type(int id, const QString& text) const { Edit(id)->setText(text); }

    // Has a meaning after WriteStored, which records the bytes compared here.
    bool FileUnchanged() const { return ReadFileBytes(Cfg()) == m_storedBytes; }

    // Declaration order counts: m_installation is built from this path, and m_dialog, declared
    // last, is destroyed first, while the installation and the box recorder still exist.
    TempDir m_dir;
    CInstallation m_installation{m_dir.path()};
    BoxRecorder m_boxes;
    std::string m_storedBytes;
    std::unique_ptr<CDbConfigDlg> m_dialog;
};

// A screen reader names each field by the label before it, its buddy.
TEST_F(ConfigDialogTest, EachFieldIsNamedByItsLabel)
{
    Open();
    const QString names[] = {Q("服务器名称"), Q("数据库名称"), Q("用户名"), Q("密码"), Q("重输密码")};
    // Stops the build when a field is added to one list and not to the other, which would break
    // the pairing by index below.
    static_assert(std::size(names) == std::size(kFields));
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        // Asks Qt for the name it reports to assistive technology, so the link from label to field
        // is tested and not just the label's text.
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Edit(kFields[i]));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(QAccessible::Name), names[i]) << kFields[i];
    }
}

// A missing system.cfg is no error: the fields are empty, and OK on the untouched dialog writes a
// file that reads back as default settings, without a box.
TEST_F(ConfigDialogTest, WithoutAFileShowsEmptyFieldsAndCreatesOne)
{
    CDbConfigDlg& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), Q("配置数据库"));
    for (int id : kFields)
        EXPECT_EQ(Edit(id)->text(), "") << id;
    // Focus starts on OK, which is also where the round in TabOrderFollowsTheTemplate begins.
    EXPECT_EQ(dialog.focusWidget(), dialog.GetButton(IDOK));
    // click() runs the button's handler before it returns, so the result can be checked at once.
    dialog.GetButton(IDOK)->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(std::filesystem::exists(Cfg()));
    EXPECT_EQ(ReadSettings(Cfg()), ConnectionSettings{});
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(ConfigDialogTest, ShowsStoredValuesWithThePasswordMaskedAndSavesThemUnchanged)
{
    // Chinese text, a quote and a blank make a loss in the conversion between the file's GBK and
    // the edits' Unicode show up in the last comparison.
    const ConnectionSettings stored{Gbk("收银服务器"), "posdb", "sa", Gbk("p'w 密码")};
    WriteStored(stored);
    CDbConfigDlg& dialog = Open();
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_SERVER)->text(), Q("收银服务器"));
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_DATABASE)->text(), "posdb");
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_USER)->text(), "sa");
    // The confirmation is filled from the stored password as well; otherwise OK on an untouched
    // dialog would meet two different passwords.
    for (int id : {CDbConfigDlg::IDC_PASSWORD, CDbConfigDlg::IDC_CONFIRM}) {
        EXPECT_EQ(Edit(id)->text(), Q("p'w 密码"));
        EXPECT_EQ(Edit(id)->echoMode(), QLineEdit::Password);
    }
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_SERVER)->echoMode(), QLineEdit::Normal);
    // With the old file gone, the values read back below can come from this save alone.
    std::filesystem::remove(Cfg());
    dialog.GetButton(IDOK)->click();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(ReadSettings(Cfg()), stored);  // byte for byte
}

// Trimming happens before the comparison: " secret " and "secret" match and "secret" is saved,
// while "Secret" and "secret" remain different and are refused.
TEST_F(ConfigDialogTest, TrimsEveryEntryAndComparesThePasswordsExactly)
{
    const ConnectionSettings stored{"OLD", "olddb", "u", "pw"};
    const struct {
        const char* name;
        QString server, database, user, password;
        std::optional<QString> confirm;           // none: left as the dialog showed it
        std::optional<ConnectionSettings> saved;  // none: refused
    } cases[] = {
        {"blanks around the server", " POS01 ", "posdb", "sa", "pw", "pw",
         ConnectionSettings{"POS01", "posdb", "sa", "pw"}},
        {"tabs around the user", "POS01", "posdb", "\tsa\t", "pw", "pw",
         ConnectionSettings{"POS01", "posdb", "sa", "pw"}},
        {"blanks only in one password", "s", "d", "u", " secret ", "secret",
         ConnectionSettings{"s", "d", "u", "secret"}},
        {"both passwords empty", "s", "d", "u", "", "", ConnectionSettings{"s", "d", "u", ""}},
        {"all empty", "", "", "", "", "", ConnectionSettings{}},
        {"passwords differ in case", "s", "d", "u", "Secret", "secret", std::nullopt},
        {"password changed, not retyped", "s", "d", "u", "new", std::nullopt, std::nullopt},
        {"confirmation only", "s", "d", "u", "", "pw", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the file reset, because an accepted case before it has replaced the
        // contents that the new dialog would show.
        WriteStored(stored);
        // The recorder collects boxes for the whole test, so it is emptied to leave those of this
        // case.
        m_boxes.boxes.clear();
        CDbConfigDlg& dialog = Open();
        Type(CDbConfigDlg::IDC_SERVER, c.server);
        Type(CDbConfigDlg::IDC_DATABASE, c.database);
        Type(CDbConfigDlg::IDC_USER, c.user);
        Type(CDbConfigDlg::IDC_PASSWORD, c.password);
        // Without a confirm value the edit still shows the stored "pw", so the new password "new"
        // is compared with "pw" and refused.
        if (c.confirm)
            Type(CDbConfigDlg::IDC_CONFIRM, *c.confirm);
        dialog.GetButton(IDOK)->click();
        if (c.saved) {
            EXPECT_TRUE(m_boxes.boxes.empty());
            EXPECT_EQ(dialog.result(), IDOK);
            EXPECT_EQ(ReadSettings(Cfg()), *c.saved);
        } else {
            // Comparing the whole list also proves that a single box appeared.
            EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{Q("两次密码输入不一致!")});
            EXPECT_EQ(dialog.focusWidget(), Edit(CDbConfigDlg::IDC_PASSWORD));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(FileUnchanged());
        }
    }
}

TEST_F(ConfigDialogTest, EnterInAFieldSaves)
{
    CDbConfigDlg& dialog = Open();
    Type(CDbConfigDlg::IDC_SERVER, "POS01");
    Edit(CDbConfigDlg::IDC_SERVER)->setFocus();
    // The key goes to the edit and not to the button, so a saved file shows that Return in a field
    // does what OK does.
    QTest::keyClick(Edit(CDbConfigDlg::IDC_SERVER), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(ReadSettings(Cfg()).server, "POS01");
}

TEST_F(ConfigDialogTest, TabOrderFollowsTheTemplate)
{
    CDbConfigDlg& dialog = Open();
    dialog.activateWindow();
    // Activation is asynchronous and can itself move the focus, so the starting widget is read
    // after it has completed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    std::vector<QWidget*> order{dialog.focusWidget()};
    // There are seven stops, two buttons and five edits. The seventh Tab must arrive at OK again,
    // which gives eight entries with the start and shows that the order is a closed ring.
    for (int i = 0; i < 7; ++i) {
        // keyClick delivers to the widget it is given, so the current focus has to be asked for
        // again on each turn.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        order.push_back(dialog.focusWidget());
    }
    const std::vector<QWidget*> expected{dialog.GetButton(IDOK),
                                         dialog.GetButton(IDCANCEL),
                                         Edit(1002),
                                         Edit(1003),
                                         Edit(1004),
                                         Edit(1005),
                                         Edit(1006),
                                         dialog.GetButton(IDOK)};
    EXPECT_EQ(order, expected);
}

TEST_F(ConfigDialogTest, CancellingWritesNothing)
{
    const struct {
        const char* way;
        std::function<void(CDbConfigDlg&)> act;
    } ways[] = {
        {"cancel button", [](CDbConfigDlg& d) { d.GetButton(IDCANCEL)->click(); }},
        {"Escape", [](CDbConfigDlg& d) { QTest::keyClick(d.GetEdit(1002), Qt::Key_Escape); }},
        {"close box", [](CDbConfigDlg& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        WriteStored({"OLD", "olddb", "u", "pw"});
        CDbConfigDlg& dialog = Open();
        // These entries are valid and the passwords match, so OK would accept them; the file stays
        // as it was because of the cancel and not because of a refusal.
        Type(CDbConfigDlg::IDC_SERVER, "NEW");
        Type(CDbConfigDlg::IDC_PASSWORD, "x");
        Type(CDbConfigDlg::IDC_CONFIRM, "x");
        way.act(dialog);
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(FileUnchanged());
    }
}

// What the settings file cannot hold is refused with a box naming the field; the focus goes
// there and nothing is written.
TEST_F(ConfigDialogTest, RefusesWhatTheFileCannotHold)
{
    // Each row breaks one rule in one field: the emoji has no GBK form, the NUL is added through
    // QChar(0) because a plain literal would end there, and 2049 letters are one byte over the
    // 2048 that the box names.
    const struct {
        int id;
        QString typed;
        const char* box;
    } cases[] = {
        {CDbConfigDlg::IDC_SERVER, Q("POS 😀 01"), "服务器名称中含有系统字符集(GBK)无法保存的字符, 请修改!"},
        {CDbConfigDlg::IDC_CONFIRM, Q("POS 😀 01"), "重输密码中含有系统字符集(GBK)无法保存的字符, 请修改!"},
        {CDbConfigDlg::IDC_DATABASE, QString("pos") + QChar(0) + "db",
         "数据库名称中含有无法保存的空字符(NUL), 请修改!"},
        {CDbConfigDlg::IDC_USER, QString(2049, 'u'), "用户名太长(最多2048字节), 请修改!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        WriteStored({"OLD", "olddb", "u", "pw"});
        m_boxes.boxes.clear();
        CDbConfigDlg& dialog = Open();
        // The other fields keep their valid stored values. In the confirmation row the passwords
        // differ too, yet the box expected is the one about the character, so that check must come
        // before the comparison of the passwords.
        Type(c.id, c.typed);
        dialog.GetButton(IDOK)->click();
        EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{Q(c.box)});
        // This is the program name that the test environment passes to QApplication as argv[0].
        EXPECT_EQ(m_boxes.boxes[0].caption, "app_tests");
        EXPECT_EQ(dialog.focusWidget(), Edit(c.id));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(FileUnchanged());
    }
}

// The box says in Chinese why system.cfg could not be written; the entries stay.
TEST_F(ConfigDialogTest, AFailedSaveIsShownInChineseAndKeepsTheEntries)
{
    const std::string dir = m_dir.path();  // ends with '/'
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString box;
    };
    // The rows share one path and build on each other, so their order is fixed: the first needs
    // no-such-dir to be absent, the second creates it with the looping links, the third clears it
    // and puts a directory at system.cfg, and the row added for root replaces that directory with
    // a link.
    std::vector<Case> cases = {
        {"the directory is missing", [] {},
         Q("保存配置失败! 无法在目录 ") + QString::fromStdString(dir) + Q("no-such-dir 中创建文件: 目录不存在")},
        {"links that form a loop",
         [&] {
             std::filesystem::create_directories(dir + "no-such-dir");
             // Both targets are relative to the directory holding the links: system.cfg leads to
             // a.cfg, and a.cfg leads back.
             std::filesystem::create_symlink("a.cfg", dir + "no-such-dir/system.cfg");
             std::filesystem::create_symlink("system.cfg", dir + "no-such-dir/a.cfg");
         },
         Q("保存配置失败! ") + QString::fromStdString(dir) + Q("no-such-dir/system.cfg 的符号链接构成循环")},
        {"a directory in the file's place",
         [&] {
             // The loop of the row before still occupies the name system.cfg and has to go first.
             std::filesystem::remove_all(dir + "no-such-dir");
             std::filesystem::create_directories(dir + "no-such-dir/system.cfg");
         },
         Q("保存配置失败! 无法替换 ") + QString::fromStdString(dir) + Q("no-such-dir/system.cfg: 是一个目录")},
    };
    // Only root can give a link to another user (here "nobody", 65534).
    if (::geteuid() == 0) {
        // The expected box names the owner by account name where the system has one for this id,
        // and as "uid 65534" where it has none.
        const passwd* nobody = ::getpwuid(65534);
        const QString owner = QString::fromStdString(nobody != nullptr ? nobody->pw_name : "uid 65534");
        cases.push_back({"another user's link",
                         [&] {
                             // Removes the directory left by the third row, since a link cannot be
                             // created over an existing name.
                             std::filesystem::remove_all(dir + "no-such-dir/system.cfg");
                             // The target gets known bytes, so the check after the loop can tell
                             // whether a save wrote through the link.
                             WriteFileBytes(dir + "victim.conf", "root's own file\n");
                             std::filesystem::create_symlink(dir + "victim.conf", dir + "no-such-dir/system.cfg");
                             // lchown changes the owner of the link itself; chown would follow it
                             // and change victim.conf instead.
                             ASSERT_EQ(::lchown((dir + "no-such-dir/system.cfg").c_str(), 65534, 65534), 0);
                         },
                         Q("保存配置失败! 符号链接 ") + QString::fromStdString(dir) +
                             Q("no-such-dir/system.cfg 属于其他用户(") + owner + Q("), 只跟随本用户或 root 的链接")});
    }
    // Must come before the first Open(), which builds the dialog on m_installation. The directory
    // is still absent here, as the first row requires.
    m_installation = CInstallation(dir + "no-such-dir/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the dialog is opened, so the obstacle is already in place both when the file
        // is read and when it is saved.
        c.arrange();
        m_boxes.boxes.clear();
        CDbConfigDlg& dialog = Open();
        Type(CDbConfigDlg::IDC_SERVER, Q("收银服务器"));
        Type(CDbConfigDlg::IDC_PASSWORD, "Zq9secret");
        Type(CDbConfigDlg::IDC_CONFIRM, "Zq9secret");
        dialog.GetButton(IDOK)->click();
        EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{c.box});
        EXPECT_TRUE(dialog.isVisible());
        // A failed save must not cost the user the typing: the name and the masked password are
        // both still there for another try.
        EXPECT_EQ(Edit(CDbConfigDlg::IDC_SERVER)->text(), Q("收银服务器"));
        EXPECT_EQ(Edit(CDbConfigDlg::IDC_PASSWORD)->text(), "Zq9secret");
    }
    if (::geteuid() == 0) {
        EXPECT_EQ(ReadFileBytes(dir + "victim.conf"), "root's own file\n");
    }
}

// While it lives, this process acts with the rights of another user (root can come back).
class EffectiveUser {
public:
    // The group is changed first, because a process whose effective user is no longer root may not
    // switch to an arbitrary group. Passing -1 leaves the real and saved ids alone, and those are
    // what allow the way back.
    explicit EffectiveUser(uid_t uid)
        : m_acting(::setresgid(-1, static_cast<gid_t>(uid), -1) == 0 && ::setresuid(-1, uid, -1) == 0)
    {
    }
    // Returns to root in the reverse order, user before group. It runs after a half-failed
    // constructor too, and presumes a process that began with user and group 0.
    ~EffectiveUser()
    {
        ::setresuid(-1, 0, -1);
        ::setresgid(-1, 0, -1);
    }
    // A copy would bring root back when it was destroyed, while the original was still meant to be
    // acting as the other user.
    EffectiveUser(const EffectiveUser&) = delete;
    EffectiveUser& operator=(const EffectiveUser&) = delete;
    // False when either of the two calls failed; a test checks it before relying on the changed
    // rights.
    bool Acting() const { return m_acting; }

private:
    bool m_acting;
};

// A user who may not write the installation directory is told who may save there and how:
// root, with the command that saves what was entered, or an installation of one's own.
TEST_F(ConfigDialogTest, ASaveTheUserMayNotMakeSaysWhoMayAndHow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Lets the other user pass through the temporary directory to reach pos. Mode 0755 allows
    // entering and reading but not creating files.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const std::string dir = m_dir.file("pos");  // root's, as an installation under /opt is
    std::filesystem::create_directories(dir);
    // Sets the mode explicitly, so the result does not depend on the umask in force when the
    // directory was created.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    m_installation = CInstallation(dir + "/");
    // Opening and typing still happen as root; the click alone is made with the other user's
    // rights.
    CDbConfigDlg& dialog = Open();
    Type(CDbConfigDlg::IDC_SERVER, Q("收银服务器"));
    Type(CDbConfigDlg::IDC_DATABASE, "pos db");
    Type(CDbConfigDlg::IDC_USER, "sa");
    Type(CDbConfigDlg::IDC_PASSWORD, "Zq9secret");
    Type(CDbConfigDlg::IDC_CONFIRM, "Zq9secret");
    {
        // The enclosing block gives root back right after the click, so the checks below and the
        // removal of the directory do not run with reduced rights.
        const EffectiveUser nobody(65534);
        ASSERT_TRUE(nobody.Acting());
        dialog.GetButton(IDOK)->click();
    }
    const QString d = QString::fromStdString(dir);
    // The suggested command quotes the values that need it, the Chinese name and "pos db" with its
    // blank, and leaves sa bare. It has no password option, so the password typed above does not
    // appear on the screen.
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<QString>{
                  Q("保存配置失败! 无法在目录 ") + d + Q(" 中创建文件: 没有权限\n只有 root 可以在目录 ") + d +
                  Q(" 中保存配置。请以 root 身份(例如用 sudo)在终端执行:\nsudo kobalin-cli --dir ") + d +
                  Q(" config set --server '收银服务器' --database 'pos db' --user sa\n"
                    "或者把 system.csb 放进一个自己的目录, 用环境变量 KOBALIN_DIR 指向它, 再启动 kobalin。")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(std::filesystem::exists(dir + "/system.cfg"));
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_PASSWORD)->text(), "Zq9secret");
}

// A run reads system.cfg once, at its start: while one of this installation holds its lock,
// the save is refused with the busy box, the entries stay and the file is not touched.
TEST_F(ConfigDialogTest, ASaveDuringARunIsRefusedAndKeepsTheEntries)
{
    WriteStored({"localhost", m_dir.file("server.db"), "u", "pw"});
    // Stays locked until the test ends. The dialog is built on the same installation, and a lock
    // held within this very process is enough to have the save refused.
    CRunLock run(m_installation);
    ASSERT_EQ(run.Acquire().result, RunLockOutcome::acquired);
    CDbConfigDlg& dialog = Open();
    Type(CDbConfigDlg::IDC_SERVER, Q("收银服务器"));
    Type(CDbConfigDlg::IDC_PASSWORD, "Zq9secret");
    Type(CDbConfigDlg::IDC_CONFIRM, "Zq9secret");
    dialog.GetButton(IDOK)->click();
    EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{Q("另一个初始化正在运行, 请等它结束后再试!\n(安装目录") +
                                                    QString::fromStdString(m_dir.path()) + Q("已被另一个进程锁定)")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_SERVER)->text(), Q("收银服务器"));
    EXPECT_EQ(Edit(CDbConfigDlg::IDC_PASSWORD)->text(), "Zq9secret");
    // The bytes are compared while the lock is still held, so this shows that the refused click
    // itself wrote nothing.
    EXPECT_TRUE(FileUnchanged());
}

// With FreeTDS behind "SQL Server", as installed (the app_tests.freetds run): a value it
// cannot be handed is refused in the words every job would use, the focus goes to its
// field and nothing is written; what it can be handed is saved as typed.
TEST_F(ConfigDialogTest, RefusesWhatFreetdsCannotBeHandedAndWritesNothing)
{
    if (ServerDriver().kind != OdbcDriverKind::freetds)
        GTEST_SKIP() << "FreeTDS is not registered as SQL Server in this run";
    // The common tail of three boxes; each row puts its field's label in front.
    const char* const brace = "中的\"}\"无法交给数据库驱动程序FreeTDS: 含有\";\"或以\"{\"开头的值须加花括号, "
                              "而花括号中的\"}\"会被读作值的结尾, 请修改!";
    // In the terms of the box, "x};y" contains ";" and would have to be sent as "{x};y}", where
    // the value would end after "x". The server name fails for another reason, its characters
    // outside ASCII.
    const struct {
        int id;
        QString typed;
        QString box;
    } cases[] = {
        {CDbConfigDlg::IDC_PASSWORD, "x};y", Q("密码") + Q(brace)},
        {CDbConfigDlg::IDC_PASSWORD, "p;w{d}=1", Q("密码") + Q(brace)},
        {CDbConfigDlg::IDC_USER, "s;a}", Q("用户名") + Q(brace)},
        {CDbConfigDlg::IDC_SERVER, Q("收银服务器"),
         Q("服务器名称中含有中文等非ASCII字符, 数据库驱动程序FreeTDS登录时无法把它们原样交给服务器, 请修改!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        WriteStored({"OLD", "olddb", "u", "pw"});
        m_boxes.boxes.clear();
        CDbConfigDlg& dialog = Open();
        Type(c.id, c.typed);
        // The confirmation gets the same value, so that a mismatch of the passwords cannot be the
        // cause of the refusal.
        if (c.id == CDbConfigDlg::IDC_PASSWORD)
            Type(CDbConfigDlg::IDC_CONFIRM, c.typed);
        dialog.GetButton(IDOK)->click();
        EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{c.box});
        EXPECT_EQ(dialog.focusWidget(), Edit(c.id));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(FileUnchanged());
    }
    m_boxes.boxes.clear();
    CDbConfigDlg& dialog = Open();
    Type(CDbConfigDlg::IDC_SERVER, "127.0.0.1,1433");
    // Holds ";" like the refused passwords, but its braces come as a pair. It is accepted and must
    // be stored as typed, with both braces.
    Type(CDbConfigDlg::IDC_PASSWORD, "p}}q;r");
    Type(CDbConfigDlg::IDC_CONFIRM, "p}}q;r");
    dialog.GetButton(IDOK)->click();
    EXPECT_TRUE(m_boxes.boxes.empty());
    // olddb and u were not typed here: they come from the file that the last refused case left in
    // place.
    EXPECT_EQ(ReadSettings(Cfg()), (ConnectionSettings{"127.0.0.1,1433", "olddb", "u", "p}}q;r"}));
}

// A reopened dialog shows each value from its beginning, however long.
TEST_F(ConfigDialogTest, ShowsLongValuesFromTheirBeginning)
{
    // Makes each value far wider than its edit, so a cursor standing at the end would scroll the
    // beginning out of view.
    const std::string tail(300, 'x');
    WriteStored({"server-" + tail, "database-" + tail, "user-" + tail, "password-" + tail});
    Open();
    for (int id : kFields) {
        QLineEdit* edit = Edit(id);
        EXPECT_EQ(edit->cursorPosition(), 0) << id;
        // The first character is where the edit begins to draw its text.
        const int caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        // With the cursor at 0 the caret marks where the first character is drawn. Less than one
        // average character from the left edge means the text is not scrolled, with some room left
        // for the edit's inner margin.
        EXPECT_LT(caret, edit->contentsRect().left() + edit->fontMetrics().averageCharWidth()) << id;
    }
}

}  // namespace
