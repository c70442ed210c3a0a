/*
 * Turns the record of a failed save into text for people: why it failed, in English or Chinese
 * (GBK), and what to do when missing rights were the cause. The reason selects the sentence, and
 * the path, target, detail and system error fill it in; what each of them holds depends on that
 * reason. The advice functions first ask whether rights were refused, then work out the directory,
 * who besides root may save there, and a shell command to run as root. Nothing here changes the
 * record or any file, though finding the directory's owner does look at the file system.
 */
#include "settings/SettingsWriteFailure.h"

#include "settings/Settings.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/TextCodec.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Ends the English sentences for both folder reasons, foreignFolder and sharedFolder.
constexpr const char* kOwnFolderOnly = "only a folder of the user's own that nobody else may write to is used";

// ": <words>" when there are some.
std::string Colon(const std::string& words) { return words.empty() ? std::string() : ": " + words; }

// Zero means no system call is to blame, as when a save stops on an injected fault. The result is
// then empty, and Colon adds nothing to the sentence.
std::string SystemWords(int error) { return error != 0 ? std::strerror(error) : std::string(); }

// Chinese words (GBK) for the system errors an operator meets when saving; others as the
// system says them.
std::string ChineseSystemWords(int error)
{
    switch (error) {
    case 0:
        return {};
    case EACCES:
    case EPERM:
        return MsgText(Msg::systemNoPermission);
    case EROFS:
        return MsgText(Msg::systemReadOnly);
    case ENOSPC:
    case EDQUOT:
        return MsgText(Msg::systemDiskFull);
    case ENOENT:
        return MsgText(Msg::systemNoDirectory);
    case ENOTDIR:
        return MsgText(Msg::systemNotADirectory);
    case EISDIR:
        return MsgText(Msg::systemIsADirectory);
    default:
        return SystemWords(error);
    }
}

// A file name or SQLite's words in GBK; bytes that have no GBK form are kept rather than lost.
std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8).value_or(utf8); }

// The directory whose rights refused the save.
std::string RefusingDirectory(const SettingsWriteFailure& f)
{
    // For cannotCreate the path is already the directory. For the other reasons it is the
    // temporary file, so the directory is taken from the target.
    if (f.reason == SettingsWriteFailure::cannotCreate)
        return f.path;
    return std::filesystem::path(f.target).parent_path().string();
}

// The name of the user who owns `path`; empty for root or when it cannot be told.
std::string OwnerOtherThanRoot(const std::string& path)
{
    struct stat status {};
    // A directory that cannot be examined counts like one of root's: the advice then names root
    // alone.
    if (::stat(path.c_str(), &status) != 0 || status.st_uid == 0)
        return {};
    // getpwuid_r keeps the strings of `entry` in this buffer, so the name must be copied out
    // before the function returns; the std::string result does that.
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // A user without a readable account entry is still named, by number: for example "uid 1005".
    if (::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return "uid " + std::to_string(status.st_uid);
    return found->pw_name;
}

// Besides root, the directory's owner may make and replace files in it; only root may give a
// file another user.
std::string OtherWhoMaySave(const SettingsWriteFailure& f)
{
    return f.reason == SettingsWriteFailure::cannotGiveAccess ? std::string()
                                                              : OwnerOtherThanRoot(RefusingDirectory(f));
}

// `value` as one word of a shell command.
std::string ShellWord(const std::string& value)
{
    // The plain set holds only characters that a shell takes literally. Blanks, quotes, '$', '~'
    // and bytes above ASCII are not in it, so a value with a GBK character gets quoted. An empty
    // value is quoted too, as '', or the option before it would take the next word as its value.
    const bool plain = !value.empty() && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                 "0123456789._/:@,+-") == std::string::npos;
    if (plain)
        return value;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the value closes the string, adds
    // an escaped quote and opens it again: a'b becomes 'a'\''b'. Going byte by byte does not harm
    // GBK text, as the second byte of a GBK character is never the code of a single quote.
    for (const char c : value)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Only `dir` is quoted here. `arguments` goes in as it stands, so a caller must already have
// passed each value through ShellWord.
std::string ConfigSetCommand(const std::string& dir, const std::string& arguments)
{
    return "sudo kobalin-cli --dir " + ShellWord(dir) + " config set " + arguments;
}

}  // namespace

std::string EnglishReason(const SettingsWriteFailure& f)
{
    switch (f.reason) {
    case SettingsWriteFailure::none:
        return {};
    case SettingsWriteFailure::nulInValue:
        return "a value holds a NUL character";
    case SettingsWriteFailure::linkLoop:
        return "cannot follow the symbolic links of " + f.path + ": they form a loop";
    case SettingsWriteFailure::foreignLink:
        return "the symbolic link " + f.path + " belongs to another user (" + f.detail +
               "): a save follows only links of its own user or of root";
    case SettingsWriteFailure::foreignTarget:
        return f.target + ", where the symbolic link " + f.path + " leads, belongs to another user (" + f.detail +
               "): a save through a link replaces only files of its own user or of root";
    case SettingsWriteFailure::cannotCreate:
        return "cannot create a file in " + f.path + Colon(SystemWords(f.systemError));
    // Opening and writing fail inside SQLite, so their words come in `detail`, while the system
    // error stays 0.
    case SettingsWriteFailure::cannotOpen:
        return "cannot open " + f.path + Colon(f.detail);
    case SettingsWriteFailure::notWritten:
        return "cannot write " + f.path + Colon(f.detail);
    case SettingsWriteFailure::cannotClose:
        return "cannot close " + f.path;
    case SettingsWriteFailure::cannotGiveAccess:
        return "cannot give " + f.path + " the access rights of " + f.target + Colon(SystemWords(f.systemError));
    case SettingsWriteFailure::cannotFlush:
        return "cannot flush " + f.path + Colon(SystemWords(f.systemError));
    case SettingsWriteFailure::cannotReplace:
        return "cannot replace " + f.target + Colon(SystemWords(f.systemError));
    case SettingsWriteFailure::runBusy:
        return "another initialisation is running in " + f.path + ", where " + f.target + " lies";
    case SettingsWriteFailure::foreignFolder:
        return "the folder " + f.path + " belongs to another user (" + f.detail + "): " + kOwnFolderOnly;
    case SettingsWriteFailure::sharedFolder:
        return "others may write to the folder " + f.path + " (mode " + f.detail + "): " + kOwnFolderOnly;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new reason has no sentence.
    return {};
}

std::string ChineseReason(const SettingsWriteFailure& f)
{
    const std::string path = Gbk(f.path);
    // `detail` and `system` already carry their leading ": " or are empty, so the cases below
    // append them without a test. Where the detail is a word within the sentence, such as an
    // owner's name, f.detail is converted afresh without the colon.
    const std::string detail = Colon(Gbk(f.detail));
    const std::string system = Colon(ChineseSystemWords(f.systemError));
    auto text = [](Msg id) { return MsgText(id).c_str(); };
    switch (f.reason) {
    case SettingsWriteFailure::none:
        return {};
    case SettingsWriteFailure::nulInValue:
        return MsgText(Msg::saveNulInValue);
    case SettingsWriteFailure::linkLoop:
        return FormatText(text(Msg::saveLinkLoop), path.c_str());
    case SettingsWriteFailure::foreignLink:
        return FormatText(text(Msg::saveForeignLink), path.c_str(), Gbk(f.detail).c_str());
    case SettingsWriteFailure::foreignTarget:
        return FormatText(text(Msg::saveForeignTarget), path.c_str(), Gbk(f.target).c_str(), Gbk(f.detail).c_str());
    case SettingsWriteFailure::cannotCreate:
        return FormatText(text(Msg::saveCannotCreate), path.c_str()) + system;
    case SettingsWriteFailure::cannotOpen:
        return FormatText(text(Msg::saveCannotOpen), path.c_str()) + detail;
    case SettingsWriteFailure::notWritten:
        return FormatText(text(Msg::saveNotWritten), path.c_str()) + detail;
    case SettingsWriteFailure::cannotClose:
        return FormatText(text(Msg::saveCannotClose), path.c_str());
    case SettingsWriteFailure::cannotGiveAccess:
        return FormatText(text(Msg::saveCannotGiveAccess), path.c_str(), Gbk(f.target).c_str()) + system;
    case SettingsWriteFailure::cannotFlush:
        return FormatText(text(Msg::saveCannotFlush), path.c_str()) + system;
    case SettingsWriteFailure::cannotReplace:
        return FormatText(text(Msg::saveCannotReplace), Gbk(f.target).c_str()) + system;
    case SettingsWriteFailure::runBusy:
        return MsgText(Msg::runBusy) + FormatText(text(Msg::runBusyHere), path.c_str());
    case SettingsWriteFailure::foreignFolder:
        return FormatText(text(Msg::folderForeign), path.c_str(), Gbk(f.detail).c_str());
    case SettingsWriteFailure::sharedFolder:
        return FormatText(text(Msg::folderShared), path.c_str(), f.detail.c_str());
    }
    return {};
}

bool RefusedRights(const SettingsWriteFailure& f)
{
    // Only steps that depend on rights to the directory or the file count. A full disk or a
    // read-only file system yields no advice, since running as root would not cure it.
    const bool rightsAsked = f.reason == SettingsWriteFailure::cannotCreate ||
                             f.reason == SettingsWriteFailure::cannotReplace ||
                             f.reason == SettingsWriteFailure::cannotGiveAccess;
    return rightsAsked && (f.systemError == EACCES || f.systemError == EPERM);
}

std::string EnglishSaveAdvice(const SettingsWriteFailure& f)
{
    if (!RefusedRights(f))
        return {};
    const std::string dir = RefusingDirectory(f);
    const std::string other = OtherWhoMaySave(f);
    // For /opt/suite owned by the user "operator" this begins "only root or operator may save
    // system.cfg in /opt/suite"; if root owns it, "only root may save". The dots in the command
    // stand for the settings to be typed.
    return "only root" + (other.empty() ? std::string() : " or " + other) + " may save system.cfg in " + dir +
           ": run it as root (" + ConfigSetCommand(dir, "...") +
           "), or set up an installation of your own (a directory holding system.csb) and name it with --dir or "
           "KOBALIN_DIR";
}

std::string ChineseSaveAdvice(const SettingsWriteFailure& f, const ConnectionSettings& entered)
{
    if (!RefusedRights(f))
        return {};
    const std::string dir = RefusingDirectory(f);
    const std::string other = OtherWhoMaySave(f);
    const std::string who =
        other.empty() ? std::string("root") : FormatText(MsgText(Msg::saveWhoOr).c_str(), Gbk(other).c_str());
    // The directory is converted before it is quoted, and the entered values are GBK already, so
    // the command is in one encoding. The password is left out and so never appears in the advice.
    const std::string command =
        ConfigSetCommand(Gbk(dir), "--server " + ShellWord(entered.server) + " --database " +
                                       ShellWord(entered.database) + " --user " + ShellWord(entered.user));
    return FormatText(MsgText(Msg::saveOnlyBy).c_str(), who.c_str(), Gbk(dir).c_str(), command.c_str());
}
