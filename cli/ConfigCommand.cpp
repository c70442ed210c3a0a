#include "cli/CfgReport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/PasswordPrompt.h"

#include "settings/ConnectionEntry.h"
#include "settings/Settings.h"
#include "support/Messages.h"
#include "support/TextCodec.h"

#include <optional>
#include <variant>

namespace {

struct PasswordEntry {
    std::string password;
    std::string confirmation;
};

std::string ForTerminal(const char* utf8)
{
    const auto text = ConvertText(utf8, "UTF-8", TerminalCharset().c_str());
    return text ? *text : std::string(utf8);
}

// The password and its confirmation, or the exit code of a run that got none.
std::variant<PasswordEntry, int> AskPassword(bool fromStdin)
{
    if (fromStdin) {
        const auto line = ReadFirstLine();
        if (!line) {
            PrintErr("no password line on standard input; nothing was written\n");
            return kExitRefused;
        }
        return PasswordEntry{*line, *line};
    }
    PromptAnswer first = PromptHidden(ForTerminal("密码: "));
    PromptAnswer second = first.result == PromptAnswer::entered ? PromptHidden(ForTerminal("重输密码: ")) : first;
    if (second.result == PromptAnswer::noTerminal) {
        PrintErr("no terminal to ask for the password on; use --password-stdin\n");
        return kExitUsage;
    }
    if (second.result == PromptAnswer::cancelled) {
        PrintErr("no password entered; nothing was written\n");
        return kExitRefused;
    }
    return PasswordEntry{std::move(first.text), std::move(second.text)};
}

// Names the refused value by its option, never repeating what was typed.
std::string Refusal(const EntryResult& result)
{
    const char* const names[] = {"--server", "--database", "--user", "the password", "the password"};
    const std::string what = names[result.field];
    switch (result.code) {
    case EntryResult::notGbk:
        return what + " holds a character that the GBK code page cannot hold";
    case EntryResult::hasNul:
        return what + " holds a NUL character";
    default:
        return what + " is longer than " + std::to_string(kMaxSettingBytes) + " bytes";
    }
}

// A run reads system.cfg once, at its start: a save during it is refused, not waited for.
// `dir`: the installation whose run holds its lock.
int RunBusy(const std::string& dir)
{
    PrintErr("another initialisation is running in " + dir + "; system.cfg was not changed\n");
    return kExitBusy;
}

// Presents a refused or failed entry; its exit code.
int Refused(const EntryResult& result)
{
    switch (result.code) {
    case EntryResult::runBusy:
        return RunBusy(result.failure.path);
    case EntryResult::passwordsDiffer:
        PrintGbkErr(MsgText(Msg::passwordsDiffer) + "\n");
        return kExitRefused;
    case EntryResult::notCarried:
        PrintGbkErr(result.refusal + "\n");
        return kExitRefused;
    case EntryResult::notSaved: {
        const std::string advice = EnglishSaveAdvice(result.failure);
        PrintErr("system.cfg was not saved: " + EnglishReason(result.failure) + (advice.empty() ? "" : "; " + advice) +
                 "\n");
        return kExitNotSaved;
    }
    default:
        PrintErr(Refusal(result) + "; nothing was written\n");
        return kExitRefused;
    }
}

}  // namespace

// A file that cannot be read shows no values; one that reads but cannot name a server shows
// what it holds and says what is wrong.
int RunConfigShow(const CInstallation& installation)
{
    const CfgCheck check = installation.CheckCfg();
    const bool readable = check.status == CfgCheck::usable || check.status == CfgCheck::codeMissing ||
                          check.status == CfgCheck::noServerName || check.status == CfgCheck::noDatabaseName;
    if (!readable) {
        PrintErr(CfgProblemLine(installation, check) + "\n");
        return kExitNoServer;
    }
    const ConnectionSettings settings = installation.ReadSettings();
    PrintOut("file:     " + installation.CfgPath() + "\n");
    PrintOut("server:   ");
    PrintGbkOut(settings.server + "\n");
    PrintOut("database: ");
    PrintGbkOut(settings.database + "\n");
    PrintOut("user:     ");
    PrintGbkOut(settings.user + "\n");
    PrintOut(std::string("password: ") + (settings.password.empty() ? "(empty)" : "********") + "\n");
    if (check.Usable())
        return kExitOk;
    PrintErr(CfgProblemLine(installation, check) + "\n");
    return kExitNoServer;
}

int RunConfigSet(const CInstallation& installation, const ConfigSetOptions& options)
{
    ConnectionEntry entry;
    entry.texts[ConnectionEntry::server] = TerminalToGbk(options.server);
    entry.texts[ConnectionEntry::database] = TerminalToGbk(options.database);
    entry.texts[ConnectionEntry::user] = TerminalToGbk(options.user);
    entry.texts[ConnectionEntry::password] = entry.texts[ConnectionEntry::confirmation] = std::string();
    // What was typed on the command line is checked before the password is asked for.
    if (const EntryResult early = CheckConnectionEntry(entry); early.code != EntryResult::ok)
        return Refused(early);
    // Nobody should type a password only to be told that; the save looks again.
    if (installation.RunHoldsLock())
        return RunBusy(installation.Dir());

    const auto asked = AskPassword(options.passwordStdin);
    if (const int* failed = std::get_if<int>(&asked))
        return *failed;
    const PasswordEntry& typed = std::get<PasswordEntry>(asked);
    entry.texts[ConnectionEntry::password] = TerminalToGbk(typed.password);
    entry.texts[ConnectionEntry::confirmation] = TerminalToGbk(typed.confirmation);
    const EntryResult result = SaveConnectionEntry(entry, installation);
    if (result.code != EntryResult::ok)
        return Refused(result);
    if (!options.quiet)
        PrintOut("saved " + installation.CfgPath() + "\n");
    return kExitOk;
}
