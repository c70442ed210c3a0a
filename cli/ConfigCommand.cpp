#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/PasswordPrompt.h"

#include "settings/Settings.h"
#include "support/CDiskObject.h"
#include "support/ModuleDir.h"
#include "support/TextCodec.h"
#include "support/Tokenizer.h"

#include <optional>
#include <variant>

namespace {

const char kCfgFile[] = "system.cfg";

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
            return kExitUsage;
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

}  // namespace

int RunConfigShow()
{
    const std::string path = GetModuleDir() + kCfgFile;
    CDiskObject disk;
    if (disk.FileExists(path) != 1) {
        PrintErr(path + " does not exist; create it with: kobalin-cli config set\n");
        return kExitNoServer;
    }
    const ConnectionSettings settings = ReadSettings(kCfgFile);
    PrintOut("file:     " + path + "\n");
    PrintOut("server:   ");
    PrintGbkOut(settings.server + "\n");
    PrintOut("database: ");
    PrintGbkOut(settings.database + "\n");
    PrintOut("user:     ");
    PrintGbkOut(settings.user + "\n");
    PrintOut(std::string("password: ") + (settings.password.empty() ? "(empty)" : "********") + "\n");
    return kExitOk;
}

int RunConfigSet(const ConfigSetOptions& options)
{
    ConnectionSettings settings;
    const std::pair<const std::string*, std::string*> fields[] = {
        {&options.server, &settings.server}, {&options.database, &settings.database}, {&options.user, &settings.user}};
    for (const auto& [typed, stored] : fields) {
        const auto gbk = TerminalToGbk(*typed);
        if (!gbk) {
            PrintErr("'" + *typed + "' holds a character that the GBK code page cannot hold; nothing was written\n");
            return kExitRefused;
        }
        *stored = TrimText(*gbk);
    }
    const auto asked = AskPassword(options.passwordStdin);
    if (const int* failed = std::get_if<int>(&asked))
        return *failed;
    const PasswordEntry* entry = std::get_if<PasswordEntry>(&asked);
    const auto password = TerminalToGbk(entry->password);
    const auto confirmation = TerminalToGbk(entry->confirmation);
    if (!password || !confirmation) {
        PrintErr("the password holds a character that the GBK code page cannot hold; nothing was written\n");
        return kExitRefused;
    }
    settings.password = TrimText(*password);
    if (TrimText(*confirmation) != settings.password) {
        PrintErr("两次密码输入不一致!\n");
        return kExitRefused;
    }
    std::string error;
    if (WriteSettings(kCfgFile, settings, &error) != 1) {
        PrintErr("system.cfg was not saved: " + error + "\n");
        return kExitNotSaved;
    }
    PrintOut("saved " + GetModuleDir() + kCfgFile + "\n");
    return kExitOk;
}
