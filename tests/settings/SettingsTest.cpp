/*
 * Exercises how four connection settings are saved to, read from and checked in an SQLite file,
 * and how they become a connect string. The file tests work in a temporary directory of their own
 * and also judge a save from outside, by bytes, mode, owner, links and directory entries.
 * WriteSettingsFile asks a callback at each numbered step whether that step should fail; tests use
 * it to break, kill or hold a save at a chosen point. Other users and simultaneous saves are
 * played by forked children, which report through a pipe or their exit status because their memory
 * is not shared with the test.
 */
#include "settings/Settings.h"
#include "common/BrokenCfg.h"
#include "common/ChildProcess.h"
#include "common/GbkText.h"
#include "common/TempDir.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>

namespace {

// Runs SQL on a file with the SQLite library directly, as another program of the suite would.
void RunSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // ASSERT macros may only stand in a function returning void, and a failure here returns from
    // this helper alone, not from the calling test.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied before sqlite3_free releases the text. The result is asserted last, so that a failing
    // statement still closes the database.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Runs the sqlite3 command-line program, a reader independent of the code under test. Columns come
// separated by "|" and each row ends in a newline, as in "01|POS01\n".
std::string Shell(const std::string& path, const std::string& sql)
{
    return RunCommand(ChildSetup{.argv = {SQLITE3_SHELL, path, sql}, .err = ChildStream::inherit}).output;
}

// Follows links, so for a linked system.cfg it describes the file at the end. A failure is
// recorded but does not stop the test, since a function that returns a value cannot use ASSERT.
struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The mask drops the file type bits, so that the result compares directly with a number such as
// 0640.
mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// Sorted because a directory is iterated in no fixed order; two listings can then be compared to
// show that nothing was added or removed. Links and subdirectories are listed too.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a file look untouched for an hour (a link itself, not what it leads to).
void Age(const std::string& path)
{
    // The first time is that of the last access, the second that of the last modification.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The files in `dir` named like a save's temporary file of system.cfg.
std::vector<std::string> TemporaryFiles(const std::string& dir)
{
    std::vector<std::string> found;
    for (const std::string& name : Entries(dir)) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The length then asks for exactly six more characters: system.cfg.Old123 counts,
        // system.cfg.bak does not.
        if (name.rfind("system.cfg.", 0) == 0 && name.size() == std::string("system.cfg.XXXXXX").size())
            found.push_back(name);
    }
    return found;
}

// Another process that holds the flock of a file until it is destroyed.
class FileLockHolder {
public:
    // The child locks the file, sends one byte saying whether that worked, and sleeps. The parent
    // waits for the byte, so locked() is settled and the lock already held when the constructor
    // returns.
    explicit FileLockHolder(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Reading access is enough for flock and lets the path be a directory as well, which
            // the test of a running installation relies on.
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char done = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &done, 1);
            ::pause();
            ::_exit(0);
        }
        char done = 'n';
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &done, 1);
        m_locked = done == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~FileLockHolder()
    {
        // m_pid is still -1 if no pipe could be made, and kill with -1 would signal every process
        // the user may reach. Killing the child closes its descriptor and so frees the lock;
        // waiting for it makes sure it has ended before the destructor returns.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Two copies would both kill and wait for the same child.
    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

// Each test gets a new fixture and with it a new directory, so it starts without a system.cfg and
// any other entry found later came from the test itself.
class SettingsFileTest : public testing::Test {
protected:
    std::string CfgPath() const { return m_dir.file("system.cfg"); }
    std::vector<std::string> DirectoryEntries() const { return Entries(m_dir.path()); }
    TempDir m_dir;
};

// The two differ in all four fields, so a file with a mixture of old and new values would equal
// neither.
const ConnectionSettings kOld{"old-server", "old-db", "old-user", "old-pw"};
const ConnectionSettings kNew{"new-server", "new-db", "new-user", "new-pw"};

// Covers what could be damaged on the way through SQL: quotes, empty values, bytes outside ASCII,
// a semicolon and outer blanks. The 3000 characters exceed the declared varchar(2048), a length
// SQLite does not enforce, and must come back uncut.
const ConnectionSettings kValueCases[] = {
    {"POS01", "posdb", "sa", ""},
    {"srv", "db", "o'brien", "it's ''quoted''"},
    {"", "", "", ""},
    {Gbk("收银服务器"), Gbk("餐饮数据库"), Gbk("张三"), Gbk("密码\\{}")},
    {"\x95\x5C\x81\x7B", "a;b", " padded ", std::string(3000, 'p')},
};

TEST_F(SettingsFileTest, WrittenValuesReadBackByteForByte)
{
    // Each case is saved over the one before, so a value left behind by an earlier save would
    // show.
    for (const ConnectionSettings& settings : kValueCases) {
        std::string error;
        ASSERT_EQ(WriteSettings(CfgPath(), settings, &error), 1) << error;
        EXPECT_EQ(ReadSettings(CfgPath()), settings) << settings.user;
    }
}

TEST_F(SettingsFileTest, FreshFileHoldsExactlyFourRowsInOrder)
{
    ASSERT_EQ(WriteSettings(CfgPath(), {"a", "b", "c", "d"}), 1);
    // The second save shows that rows are replaced: had it added to the first, the query below
    // would print eight rows instead of four.
    ASSERT_EQ(WriteSettings(CfgPath(), {"POS01", "posdb", "sa", "it's"}), 1);
    EXPECT_EQ(Shell(CfgPath(), "SELECT code0, desc FROM data"), "01|POS01\n02|posdb\n03|sa\n04|it's\n");
    EXPECT_EQ(Shell(CfgPath(), ".schema"), "CREATE TABLE data(code0 varchar(10), desc varchar(2048));\n");
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"system.cfg"});
}

TEST_F(SettingsFileTest, AFirstFileIsReadableByItsOwnerOnly)
{
    const mode_t oldMask = ::umask(0);  // a creation that left the mode to the umask would show
    const int result = WriteSettings(CfgPath(), kNew);
    ::umask(oldMask);
    // Asserted only after the mask is restored, because a failing ASSERT returns at once and would
    // leave the mask at 0 for the tests that follow.
    ASSERT_EQ(result, 1);
    EXPECT_EQ(ModeOf(CfgPath()), 0600u);
    EXPECT_EQ(StatOf(CfgPath()).st_uid, ::geteuid());
}

// The suite's other programs may read system.cfg under another account: a save keeps the
// mode that lets them.
TEST_F(SettingsFileTest, TheNewFileKeepsTheOldFilesMode)
{
    // With 0400 not even the owner may write to the old file. The save must still work, as it
    // renames a new file into place, which takes rights on the directory and not on the old file.
    for (const mode_t mode : {0640u, 0644u, 0660u, 0600u, 0400u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
        ASSERT_EQ(::chmod(CfgPath().c_str(), mode), 0);
        std::string error;
        ASSERT_EQ(WriteSettings(CfgPath(), kNew, &error), 1) << error;
        EXPECT_EQ(ModeOf(CfgPath()), mode);
        EXPECT_EQ(ReadSettings(CfgPath()), kNew);
        EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"system.cfg"});
    }
}

// As root any owner and group can be kept; otherwise a group the user is in besides its own.
TEST_F(SettingsFileTest, TheNewFileKeepsTheOldFilesOwnerAndGroup)
{
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        // Root may set any number, whether or not an account or group has it.
        uid = 4242;
        gid = 4343;
    } else {
        // Asked with size 0, getgroups only returns the count; the second call fills the list,
        // which is then cut to the number really delivered. An error gives -1, which max turns
        // into an empty list.
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        groups.resize(
            static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
        // The owner of a file may hand it to any group he belongs to without being root, so such a
        // group makes the case possible for an ordinary user.
        const auto other = std::find_if(groups.begin(), groups.end(), [&](gid_t g) { return g != gid; });
        if (other == groups.end())
            GTEST_SKIP() << "the user is in no group besides its own";
        gid = *other;
    }
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    ASSERT_EQ(::chown(CfgPath().c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(CfgPath().c_str(), 0640), 0);
    std::string error;
    ASSERT_EQ(WriteSettings(CfgPath(), kNew, &error), 1) << error;
    const struct stat info = StatOf(CfgPath());
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_gid, gid);
    // The mode is checked along with the owner because a new file starts with neither: both have
    // to be carried over from the old one.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadSettings(CfgPath()), kNew);
}

// A user who may not give the file its group still saves: the file is then the user's, with
// the old mode. Needs root to set the scene up and to become another user.
TEST_F(SettingsFileTest, AGroupTheWriterMayNotSetLeavesTheWritersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to write as another user";
    constexpr uid_t kUser = 4242;
    constexpr gid_t kUserGroup = 4242;
    constexpr gid_t kForeignGroup = 4343;
    // The user needs the directory to create the new file there and rename it over the old one.
    ASSERT_EQ(::chown(m_dir.path().c_str(), kUser, kUserGroup), 0);
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    // The user owns the file, but its group is one he is not in, so he cannot give that group to
    // the replacement.
    ASSERT_EQ(::chown(CfgPath().c_str(), kUser, kForeignGroup), 0);
    ASSERT_EQ(::chmod(CfgPath().c_str(), 0640), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: setgroups and setgid need root's rights, which setuid gives up.
        // Clearing the extra groups also makes sure that the foreign group is not among them.
        const bool becameUser = ::setgroups(0, nullptr) == 0 && ::setgid(kUserGroup) == 0 && ::setuid(kUser) == 0;
        // The child leaves at once with _Exit, so it does not go on to run the rest of the test.
        // Status 0 means that it became the user and the save returned 1.
        std::_Exit(becameUser &&
                           settings_detail::WriteSettingsFile(CfgPath(), kNew, nullptr, [](int) { return false; }) == 1
                       ? 0
                       : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const struct stat info = StatOf(CfgPath());
    EXPECT_EQ(info.st_uid, kUser);
    // The group has fallen back to the writer's own, while owner and mode are those of the old
    // file.
    EXPECT_EQ(info.st_gid, kUserGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadSettings(CfgPath()), kNew);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"system.cfg"});
}

// An installation that keeps system.cfg elsewhere links to it: the links stay as they are and
// the file they lead to is replaced, beside itself.
struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in the test directory) and what it holds
    bool targetExists;
};

TEST_F(SettingsFileTest, ALinkStaysAndTheFileItLeadsToIsReplaced)
{
    const std::string store = m_dir.file("store/");
    const std::string target = store + "real.cfg";
    // In the chain, links/hop.cfg holds ../store/real.cfg. Resolved from links/ that is
    // store/real.cfg in the test directory; resolved from the directory of system.cfg it would
    // lead out of the test directory.
    const std::vector<LinkCase> cases = {
        {"absolute link", {{"system.cfg", target}}, true},
        {"relative link", {{"system.cfg", "store/real.cfg"}}, true},
        {"chain, relative from each link's own directory",
         {{"system.cfg", "links/hop.cfg"}, {"links/hop.cfg", "../store/real.cfg"}},
         true},
        {"dangling link: the file is created", {{"system.cfg", "store/real.cfg"}}, false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir.file("links"));
        std::filesystem::remove_all(store);
        // Removes the link itself, not the file it leads to, which went with the store above.
        std::filesystem::remove(CfgPath());
        std::filesystem::create_directories(m_dir.file("links"));
        std::filesystem::create_directories(store);
        if (c.targetExists) {
            ASSERT_EQ(settings_detail::WriteSettingsFile(target, kOld, nullptr, [](int) { return false; }), 1);
            // A mode other than the 0600 of a newly created file, so that a mode kept and a mode
            // set afresh can be told apart below.
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        }
        for (const auto& [link, to] : c.links)
            std::filesystem::create_symlink(to, m_dir.file(link));
        // Listed after the links are made, so the comparison at the end shows whether the save
        // left anything beside the link.
        const std::vector<std::string> entries = DirectoryEntries();

        std::string error;
        ASSERT_EQ(WriteSettings(CfgPath(), kNew, &error), 1) << error;
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file(link))) << link;
            EXPECT_EQ(std::filesystem::read_symlink(m_dir.file(link)).string(), to) << link;
        }
        EXPECT_EQ(ReadSettings(CfgPath()), kNew);
        // Read from the target directly, which proves that the real file was replaced and not just
        // something reachable under the link's name.
        EXPECT_EQ(Shell(target, "SELECT desc FROM data WHERE code0='01'"), "new-server\n");
        // An existing target keeps its 0640; a file created through the dangling link gets the
        // 0600 of a first save.
        EXPECT_EQ(ModeOf(target), c.targetExists ? 0640u : 0600u);
        EXPECT_EQ(DirectoryEntries(), entries);
        EXPECT_EQ(Entries(store), std::vector<std::string>{"real.cfg"});
    }
}

// A save that cannot resolve its links must return -1, say why, and leave the links and the
// directory as they were.
TEST_F(SettingsFileTest, LinksThatLeadNowhereWritableAreReported)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        std::string inError;
    };
    const std::vector<Case> cases = {
        {"a loop", {{"system.cfg", "a.cfg"}, {"a.cfg", "system.cfg"}}, "loop"},
        {"into a missing directory", {{"system.cfg", "gone/real.cfg"}}, "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [link, to] : c.links) {
            // Clears the name first, since create_symlink fails on one that exists.
            std::filesystem::remove(m_dir.file(link));
            std::filesystem::create_symlink(to, m_dir.file(link));
        }
        const std::vector<std::string> entries = DirectoryEntries();
        std::string error;
        EXPECT_EQ(WriteSettings(CfgPath(), kNew, &error), -1);
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
        EXPECT_EQ(DirectoryEntries(), entries);
        for (const auto& [link, to] : c.links)
            EXPECT_EQ(std::filesystem::read_symlink(m_dir.file(link)).string(), to) << link;
        for (const auto& [link, to] : c.links)
            std::filesystem::remove(m_dir.file(link));
    }
}

// Whose links a save follows: a link and the file it leads to must belong to the saving user
// or to root. Root saving in another user's directory is the danger: it could otherwise replace
// any file of the machine through that user's link. Needs root to give links and files to
// another user and to save as that user.
TEST_F(SettingsFileTest, OnlyLinksAndFilesOfTheSaverOrRootAreFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give links and files to another user";
    constexpr uid_t kRoot = 0;
    constexpr uid_t kOther = 65534;
    const passwd* other = ::getpwuid(kOther);
    // The refusal names the account, or "uid 65534" on a system where that number has no account,
    // so the expected text is built the same way.
    const std::string otherName = other != nullptr ? other->pw_name : "uid 65534";
    const std::string home = m_dir.file("home/");  // the other user's directory
    const std::string etc = m_dir.file("etc/");    // root's
    struct Link {
        std::string name;  // in home
        std::string to;
        uid_t owner;
    };
    struct Case {
        const char* name;
        uid_t saver;
        std::vector<Link> links;  // the first is home/system.cfg
        std::string saved;        // the file that gets the new settings, or empty when refused
        std::string inError;      // when refused
    };
    const std::string cfg = home + "system.cfg";
    // Every link of a chain is judged, not just the first: in the third case root's own system.cfg
    // is accepted and the save stops at hop.cfg. The fourth has no file at its end, so there the
    // owner of the link alone must be enough to refuse.
    const std::vector<Case> cases = {
        {"root, through the other user's link to root's file",
         kRoot,
         {{"system.cfg", etc + "victim.conf", kOther}},
         "",
         "the symbolic link " + cfg + " belongs to another user (" + otherName + ")"},
        {"root, through its own link to the other user's file",
         kRoot,
         {{"system.cfg", "theirs.cfg", kRoot}},
         "",
         home + "theirs.cfg, where the symbolic link " + cfg + " leads, belongs to another user (" + otherName + ")"},
        {"root, through a chain with the other user's link in it",
         kRoot,
         {{"system.cfg", "hop.cfg", kRoot}, {"hop.cfg", etc + "victim.conf", kOther}},
         "",
         "the symbolic link " + home + "hop.cfg belongs to another user"},
        {"root, through the other user's link to no file yet",
         kRoot,
         {{"system.cfg", etc + "new.conf", kOther}},
         "",
         "the symbolic link " + cfg + " belongs to another user"},
        {"root, through its own link to its own file",
         kRoot,
         {{"system.cfg", etc + "victim.conf", kRoot}},
         etc + "victim.conf",
         ""},
        {"the other user, through its own link to its own file",
         kOther,
         {{"system.cfg", "theirs.cfg", kOther}},
         home + "theirs.cfg",
         ""},
        {"the other user, through root's link to its own file",
         kOther,
         {{"system.cfg", "theirs.cfg", kRoot}},
         home + "theirs.cfg",
         ""},
    };
    // The child that saves as the other user has to pass through this directory to reach home.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds both directories, because a save that succeeds changes the files the
        // next case starts from.
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(etc);
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(etc);
        ASSERT_EQ(::chown(home.c_str(), kOther, kOther), 0);
        ASSERT_EQ(WriteSettings(etc + "victim.conf", kOld), 1);
        ASSERT_EQ(::chmod((etc + "victim.conf").c_str(), 0644), 0);
        ASSERT_EQ(WriteSettings(home + "theirs.cfg", kOld), 1);
        ASSERT_EQ(::chown((home + "theirs.cfg").c_str(), kOther, kOther), 0);
        for (const Link& link : c.links) {
            std::filesystem::create_symlink(link.to, home + link.name);
            // lchown changes the link itself. Plain chown would follow it, giving away the target
            // instead, and would fail for the case whose target does not exist.
            ASSERT_EQ(::lchown((home + link.name).c_str(), link.owner, link.owner), 0);
        }
        // State before the save, to show that a refusal changed neither file and left nothing in
        // either directory.
        const std::string victimBytes = ReadFileBytes(etc + "victim.conf");
        const std::string theirBytes = ReadFileBytes(home + "theirs.cfg");
        const std::vector<std::string> homeEntries = Entries(home);
        const std::vector<std::string> etcEntries = Entries(etc);

        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Groups go first, as setuid gives up the right to change them. Status 100 marks a
            // failure to change user, so that it cannot pass for a refused save, which is 1.
            if (c.saver != kRoot && (::setgroups(0, nullptr) != 0 || ::setgid(c.saver) != 0 || ::setuid(c.saver) != 0))
                std::_Exit(100);
            std::string error;
            const int result = WriteSettings(cfg, kNew, &error);
            [[maybe_unused]] const ssize_t n = ::write(report[1], error.data(), error.size());
            std::_Exit(result == 1 ? 0 : 1);
        }
        ::close(report[1]);
        std::string error;
        char buffer[512];
        // Reads until the child's end closes, which is seen only because the parent has closed its
        // own writing end above. Reading before waitpid keeps the child from blocking on a full
        // pipe while the parent waits for it.
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
            error.append(buffer, static_cast<std::size_t>(n));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 100) << status;

        // Refused or not, a save leaves the links themselves as they were.
        for (const Link& link : c.links) {
            EXPECT_EQ(std::filesystem::read_symlink(home + link.name).string(), link.to) << link.name;
        }
        if (c.saved.empty()) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_NE(error.find(c.inError), std::string::npos) << error;
            EXPECT_EQ(ReadFileBytes(etc + "victim.conf"), victimBytes);
            EXPECT_EQ(ReadFileBytes(home + "theirs.cfg"), theirBytes);
            EXPECT_EQ(Entries(home), homeEntries);
            EXPECT_EQ(Entries(etc), etcEntries);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << error;
            // Read both directly and through the link, so the new settings are known to be in the
            // expected file and still reachable as system.cfg.
            EXPECT_EQ(ReadSettings(c.saved), kNew);
            EXPECT_EQ(ReadSettings(cfg), kNew);
        }
        // Holds in all cases: a refused save does not touch the files, and a permitted one keeps
        // the owner and mode of the file it replaces.
        EXPECT_EQ(StatOf(etc + "victim.conf").st_uid, kRoot);
        EXPECT_EQ(ModeOf(etc + "victim.conf"), 0644u);
        EXPECT_EQ(StatOf(home + "theirs.cfg").st_uid, kOther);
    }
}

TEST_F(SettingsFileTest, UnusableFilesReadAsEmptyAndStayAsTheyWere)
{
    // SQLite takes a file of zero bytes for an empty database, so the first case has no table to
    // read. The second has no SQLite header and fails as a database.
    const std::pair<const char*, std::string> cases[] = {
        {"zero bytes", ""},
        {"not a database", "this is not an SQLite file\n"},
    };
    for (const auto& [name, bytes] : cases) {
        WriteFileBytes(CfgPath(), bytes);
        EXPECT_EQ(ReadSettings(CfgPath()), ConnectionSettings{}) << name;
        EXPECT_EQ(ReadFileBytes(CfgPath()), bytes) << name;
    }
}

TEST_F(SettingsFileTest, MissingFileReadsAsEmptyAndIsNotCreated)
{
    EXPECT_EQ(ReadSettings(CfgPath()), ConnectionSettings{});
    // SQLite's plain open creates a file that is missing, so reading has to avoid that.
    EXPECT_FALSE(std::filesystem::exists(CfgPath()));
}

TEST_F(SettingsFileTest, MissingCodeGivesEmptyAndFirstRowOfACodeWins)
{
    // Code 01 occurs twice and 02 not at all. The gap must give an empty second value without
    // shifting 03 and 04 into the wrong fields.
    RunSql(CfgPath(), "create table data(code0 varchar(10), desc varchar(2048));"
                      "insert into data values('01','first');insert into data values('01','second');"
                      "insert into data values('03','user');insert into data values('04','pw');");
    EXPECT_EQ(ReadSettings(CfgPath()), (ConnectionSettings{"first", "", "user", "pw"}));
    EXPECT_EQ(ReadCfgValue(CfgPath(), "data", "02"), "");
}

TEST_F(SettingsFileTest, FileWithoutTheTableReadsAsEmpty)
{
    RunSql(CfgPath(), "create table other(x);");
    EXPECT_EQ(ReadSettings(CfgPath()), ConnectionSettings{});
}

// What the reader gives empty values for, the check tells apart; reading stays as it was.
TEST_F(SettingsFileTest, TheCheckTellsEachBrokenFormApart)
{
    EXPECT_EQ(CheckSettingsFile(CfgPath()).status, CfgCheck::missing);
    // A link to nothing counts as missing too, and the check must not create the file it points
    // to.
    std::filesystem::create_symlink(m_dir.file("nowhere.cfg"), CfgPath());
    EXPECT_EQ(CheckSettingsFile(CfgPath()).status, CfgCheck::missing);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("nowhere.cfg")));
    std::filesystem::remove(CfgPath());

    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    // A check that succeeds also hands out the settings it read, so the caller need not read the
    // file again.
    ConnectionSettings read;
    EXPECT_TRUE(CheckSettingsFile(CfgPath(), &read).Usable());
    EXPECT_EQ(read, kOld);
    std::filesystem::remove(CfgPath());

    for (const BrokenCfg& c : BrokenCfgCases()) {
        SCOPED_TRACE(c.name);
        c.make(CfgPath());
        // A broken form need not be a regular file, and only a regular file has bytes to compare
        // afterwards.
        const bool isFile = std::filesystem::is_regular_file(CfgPath());
        const std::string before = isFile ? ReadFileBytes(CfgPath()) : "";
        // Filled with marks beforehand: a failing check must leave the caller's settings alone,
        // and clearing them to empty would show as a difference.
        ConnectionSettings untouched{"x", "x", "x", "x"};
        const CfgCheck check = CheckSettingsFile(CfgPath(), &untouched);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.code, c.code);
        EXPECT_FALSE(CfgProblemText(check).empty());
        EXPECT_EQ(untouched, (ConnectionSettings{"x", "x", "x", "x"}));
        if (c.status == CfgCheck::notSettingsFile) {
            EXPECT_FALSE(check.detail.empty());
            EXPECT_EQ(ReadSettings(CfgPath()), ConnectionSettings{});
        }
        if (isFile) {
            EXPECT_EQ(ReadFileBytes(CfgPath()), before);
        }
        std::filesystem::remove(CfgPath());
    }
}

// A file the user may not read is not a missing file. Root reads every file, so the check
// then runs in a process of the unprivileged user "nobody".
TEST_F(SettingsFileTest, AFileTheUserMayNotReadIsToldApartFromAMissingOne)
{
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    // Root owns the file here, so 0600 already shuts out the child running as another user. An
    // ordinary user owns it himself, and only mode 0 keeps him from reading it.
    ASSERT_EQ(::chmod(CfgPath().c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
    // The directory must stay passable, or the check would fail on the way to the file and not on
    // the file itself.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        // The result travels in the exit status, because an expectation that failed in the child
        // would not reach the parent's test.
        const CfgCheck check = CheckSettingsFile(CfgPath());
        ::_exit(check.status == CfgCheck::noPermission ? 0 : 10 + check.status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the status found instead";
}

// Files another program could leave as system.cfg: reading them ends and gives nothing.
TEST_F(SettingsFileTest, ATableThatIsAnEndlessOrHugeViewReadsAsEmpty)
{
    // The first view yields the codes 1x, 2x, 3x and so on without end, so a search for 01 finds
    // no match and never runs out of rows by itself. The second has a matching row, but its value
    // would be 200000000 bytes long.
    const std::pair<const char*, const char*> cases[] = {
        {"endless", "create view data as with recursive r(n) as (select 1 union all select n+1 from r) "
                    "select n||'x' as code0, n as desc from r;"},
        {"huge", "create view data as select '01' as code0, zeroblob(200000000) as desc;"},
    };
    for (const auto& [name, sql] : cases) {
        std::filesystem::remove(CfgPath());
        RunSql(CfgPath(), sql);
        EXPECT_EQ(ReadSettings(CfgPath()), ConnectionSettings{}) << name;
    }
}

TEST_F(SettingsFileTest, EveryStepOfAWriteCanBeBroken)
{
    // Records the step numbers a successful save asks about. They must be 1 to kWriteSteps, once
    // each and in order; otherwise the next test, which breaks the steps in that range one by one,
    // could miss some.
    std::vector<int> asked;
    ASSERT_EQ(settings_detail::WriteSettingsFile(CfgPath(), kNew, nullptr,
                                                 [&](int step) {
                                                     asked.push_back(step);
                                                     return false;
                                                 }),
              1);
    std::vector<int> steps(settings_detail::kWriteSteps);
    std::iota(steps.begin(), steps.end(), 1);
    EXPECT_EQ(asked, steps);
}

// Each step is made to fail in turn, once on a plain file and once through a link. Whatever the
// step, the save returns -1 with a message, and content, mode, link and both directory listings
// are as before.
TEST_F(SettingsFileTest, FailureAtAnyStepLeavesTheOldFileAndNoLeftovers)
{
    const std::string store = m_dir.file("store/");
    std::filesystem::create_directories(store);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "a plain file");
        const std::string target = linked ? store + "real.cfg" : CfgPath();
        ASSERT_EQ(settings_detail::WriteSettingsFile(target, kOld, nullptr, [](int) { return false; }), 1);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        if (linked)
            std::filesystem::create_symlink(target, CfgPath());
        // One snapshot serves all the steps, since no failed save may change anything.
        const std::string oldBytes = ReadFileBytes(target);
        const std::vector<std::string> entries = DirectoryEntries();
        const std::vector<std::string> stored = Entries(store);
        for (int failingStep = 1; failingStep <= settings_detail::kWriteSteps; ++failingStep) {
            SCOPED_TRACE(failingStep);
            std::string error;
            const int result = settings_detail::WriteSettingsFile(CfgPath(), kNew, &error,
                                                                  [&](int step) { return step == failingStep; });
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(ReadFileBytes(target), oldBytes);
            EXPECT_EQ(ReadSettings(CfgPath()), kOld);
            EXPECT_EQ(ModeOf(target), 0640u);
            EXPECT_EQ(std::filesystem::is_symlink(CfgPath()), linked);
            EXPECT_EQ(DirectoryEntries(), entries);
            EXPECT_EQ(Entries(store), stored);
        }
        // Frees the name, where the second round has to put a link.
        std::filesystem::remove(CfgPath());
    }
}

// A save killed between its write and its rename leaves a file holding the new password.
// A later save removes it, once it has lain untouched for a minute (until then it may be
// a live save's).
TEST_F(SettingsFileTest, ALaterSaveRemovesWhatAKilledSaveLeft)
{
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        settings_detail::WriteSettingsFile(CfgPath(), kNew, nullptr, [](int step) {
            // SIGKILL cannot be caught, so no cleanup runs. At the last step the temporary file is
            // already complete but system.cfg is still the old one, which the reads below confirm.
            if (step == settings_detail::kWriteSteps)
                ::raise(SIGKILL);
            return false;
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> left = TemporaryFiles(m_dir.path());
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(ReadSettings(m_dir.file(left[0])), kNew);
    EXPECT_EQ(ReadSettings(CfgPath()), kOld);

    // Right after the kill the leftover is only moments old, so this save must spare it. Once aged
    // by an hour it is past the minute, and the next save removes it.
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    EXPECT_EQ(TemporaryFiles(m_dir.path()), left);
    Age(m_dir.file(left[0]));
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    EXPECT_TRUE(TemporaryFiles(m_dir.path()).empty());
    EXPECT_EQ(ReadSettings(CfgPath()), kOld);
}

// Only leftovers of its own: the exact name pattern, regular files of this user, not locked.
TEST_F(SettingsFileTest, ASaveRemovesNothingButItsOwnLeftovers)
{
    const std::string store = m_dir.file("store/");
    std::filesystem::create_directories(store);
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool removed;
    };
    auto file = [](const std::string& path) { WriteFileBytes(path, "leftover"); };
    // Six letters or digits must follow "system.cfg.": Old123 fits, bak is too short, ABCDEFG too
    // long, and AB-DEF has a hyphen. DIRdir and LiNk01 fit by name but are a directory and a link.
    const std::vector<Case> cases = {
        {"system.cfg.Old123", file, true},
        {"system.cfg.bak", file, false},
        {"system.cfg.ABCDEFG", file, false},
        {"system.cfg.AB-DEF", file, false},
        {"other.cfg.ABCDEF", file, false},
        {"system.cfg.DIRdir", [](const std::string& path) { std::filesystem::create_directory(path); }, false},
        {"system.cfg.LiNk01",
         [&](const std::string& path) {
             WriteFileBytes(store + "target", "kept");
             std::filesystem::create_symlink(store + "target", path);
         },
         false},
    };
    for (const Case& c : cases) {
        c.make(m_dir.file(c.name));
        // All are made old, so that a file that stays was not kept merely for being recent.
        Age(m_dir.file(c.name));
    }
    // Young1 fits the pattern but is not aged, so only its age speaks for it. LockeD is old, and
    // only the lock held by the other process does.
    file(m_dir.file("system.cfg.Young1"));
    file(m_dir.file("system.cfg.LockeD"));
    Age(m_dir.file("system.cfg.LockeD"));
    const FileLockHolder holder(m_dir.file("system.cfg.LockeD"));
    ASSERT_TRUE(holder.locked());
    const bool root = ::geteuid() == 0;
    // Only root can give a file to another user. A save by root would have the power to delete
    // that file, yet must leave it.
    if (root) {
        file(m_dir.file("system.cfg.NobOdy"));
        ASSERT_EQ(::chown(m_dir.file("system.cfg.NobOdy").c_str(), 65534, 65534), 0);
        Age(m_dir.file("system.cfg.NobOdy"));
    }

    ASSERT_EQ(WriteSettings(CfgPath(), kNew), 1);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::symlink_status(m_dir.file(c.name)).type() == std::filesystem::file_type::not_found,
                  c.removed)
            << c.name;
    for (const char* kept : {"system.cfg.Young1", "system.cfg.LockeD"})
        EXPECT_TRUE(std::filesystem::exists(m_dir.file(kept))) << kept;
    if (root) {
        EXPECT_TRUE(std::filesystem::exists(m_dir.file("system.cfg.NobOdy")));
    }
    EXPECT_EQ(ReadFileBytes(store + "target"), "kept");

    // Through a link, the leftovers are those beside the file it leads to.
    file(store + "real.cfg.Old456");
    // The pattern follows the name of the file that is really replaced, here real.cfg, and the
    // search takes place in that file's directory.
    Age(store + "real.cfg.Old456");
    file(m_dir.file("system.cfg.Old789"));
    Age(m_dir.file("system.cfg.Old789"));
    std::filesystem::remove(CfgPath());
    std::filesystem::create_symlink(store + "real.cfg", CfgPath());
    ASSERT_EQ(WriteSettings(CfgPath(), kNew), 1);
    EXPECT_FALSE(std::filesystem::exists(store + "real.cfg.Old456"));
    // It would fit a save of a plain system.cfg, but this save replaced store/real.cfg and did not
    // clean up beside the link.
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("system.cfg.Old789")));
}

// A save that is slow (here: held half-way, its file made to look an hour old) keeps its
// temporary file through another save, and ends well.
TEST_F(SettingsFileTest, ASaveNeverTakesTheFileOfASaveThatIsWriting)
{
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    // The child uses reached to say that it has arrived at the step; the parent uses hold to let
    // it continue.
    int hold[2], reached[2];
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(reached), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int result = settings_detail::WriteSettingsFile(CfgPath(), kNew, nullptr, [&](int step) {
            // One step before the last, the temporary file exists and the save still has work to
            // do. The child reports this and then blocks until the parent writes to hold.
            if (step == settings_detail::kWriteSteps - 1) {
                char c = 'r';
                [[maybe_unused]] ssize_t n = ::write(reached[1], &c, 1);
                n = ::read(hold[0], &c, 1);
            }
            return false;
        });
        ::_exit(result == 1 ? 0 : 1);
    }
    char c = 0;
    // Waits for the child to be half-way; listing the directory earlier could miss its temporary
    // file.
    ASSERT_EQ(::read(reached[0], &c, 1), 1);
    const std::vector<std::string> writing = TemporaryFiles(m_dir.path());
    ASSERT_EQ(writing.size(), 1U);
    // Its age alone would now let another save remove it, so its survival below must have another
    // reason.
    Age(m_dir.file(writing[0]));

    // Completes while the first save is still held, so two saves do not wait for each other.
    ASSERT_EQ(WriteSettings(CfgPath(), kOld), 1);
    EXPECT_EQ(TemporaryFiles(m_dir.path()), writing);

    ASSERT_EQ(::write(hold[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The held save renames its file last, so its settings replace those the parent saved in the
    // meantime.
    EXPECT_EQ(ReadSettings(CfgPath()), kNew);
    EXPECT_TRUE(TemporaryFiles(m_dir.path()).empty());
    for (int fd : {hold[0], hold[1], reached[0], reached[1]})
        ::close(fd);
}

// A run holds the lock of its installation's directory from its start to its end
// (jobs/CRunLock) and has read system.cfg at its start. A system.cfg that is a link to that
// installation's is its file: a save through the link is refused while the run goes on, names
// the installation, and leaves the file as it was.
TEST_F(SettingsFileTest, ASaveThroughALinkIsRefusedWhileTheLinkedInstallationsRunHoldsItsLock)
{
    // A second directory plays the running installation, while the fixture's own directory holds
    // just the link to it.
    const TempDir running;
    const std::string target = running.file("system.cfg");
    ASSERT_EQ(WriteSettings(target, kOld), 1);
    std::filesystem::create_symlink(target, CfgPath());
    const std::string before = ReadFileBytes(target);
    {
        // The lock is taken on the directory itself, not on a file in it.
        const FileLockHolder run(running.path());
        ASSERT_TRUE(run.locked());
        SettingsWriteFailure failure;
        EXPECT_EQ(WriteSettings(CfgPath(), kNew, &failure), -1);
        EXPECT_EQ(failure.reason, SettingsWriteFailure::runBusy);
        EXPECT_EQ(failure.path, running.path());
        // The failure names the file at the end of the link and not the link the caller passed.
        EXPECT_EQ(failure.target, target);
        EXPECT_EQ(EnglishReason(failure),
                  "another initialisation is running in " + running.path() + ", where " + target + " lies");
        EXPECT_EQ(ReadFileBytes(target), before);
        // The refusal leaves no temporary file with the new password in the running installation's
        // directory.
        EXPECT_TRUE(TemporaryFiles(running.path()).empty());
    }
    // The holder was destroyed at the end of the block and the lock went with it, so the same save
    // now goes through and keeps the link.
    EXPECT_EQ(WriteSettings(CfgPath(), kNew), 1);
    EXPECT_EQ(ReadSettings(target), kNew);
    EXPECT_TRUE(std::filesystem::is_symlink(CfgPath()));
}

TEST_F(SettingsFileTest, DirectoryThatCannotHoldTheFileIsReported)
{
    std::string error;
    EXPECT_EQ(WriteSettings(m_dir.file("no/such/dir/system.cfg"), {"a", "b", "c", "d"}, &error), -1);
    // The message has to name the directory, so the reader can see which part of the path is
    // wrong.
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

TEST_F(SettingsFileTest, NulInAValueIsRefused)
{
    std::string error;
    // The length is given because a string built from the bare literal would end at the NUL and be
    // just "p". The refusal comes before system.cfg exists.
    EXPECT_EQ(WriteSettings(CfgPath(), {"a", "b", "c", std::string("p\0w", 3)}, &error), -1);
    EXPECT_FALSE(std::filesystem::exists(CfgPath()));
}

struct ConnectCase {
    ConnectionSettings settings;
    // Empty when no connect string can be built from the settings.
    std::string expected;
};

TEST(ServerConnectString, QuotesOnlyValuesThatNeedIt)
{
    // A value goes into braces if it holds a semicolon or a brace, or begins or ends with a blank,
    // and a closing brace inside is doubled: p}w{ becomes {p}}w{}. The comma in POS01,1433 and the
    // inner blank of "pos db" need none. A NUL cannot be expressed, so the whole result is empty.
    const ConnectCase cases[] = {
        {{"POS01", "posdb", "sa", ""}, "Driver={SQL Server};Server=POS01;Database=posdb;Uid=sa;pwd=;"},
        {{"POS01,1433", "pos db", "sa", "s3cret"},
         "Driver={SQL Server};Server=POS01,1433;Database=pos db;Uid=sa;pwd=s3cret;"},
        {{"s", "d", "u", "a;Database=x"}, "Driver={SQL Server};Server=s;Database=d;Uid=u;pwd={a;Database=x};"},
        {{"s", "d", "u", "p}w{"}, "Driver={SQL Server};Server=s;Database=d;Uid=u;pwd={p}}w{};"},
        {{"s", "d", " u", "pw "}, "Driver={SQL Server};Server=s;Database=d;Uid={ u};pwd={pw };"},
        {{"s", "d", "u", std::string("a\0b", 3)}, ""},
    };
    for (const ConnectCase& c : cases)
        EXPECT_EQ(ServerConnectString(c.settings), c.expected) << c.expected;
}

}  // namespace
