#include "cli/CfgReport.h"

#include "cli/Console.h"

namespace {

// Codes 01 to 03 are matched by text; anything else is worded as the password, so a further
// setting code would need its own branch here.
const char* CodeName(const std::string& code)
{
    if (code == "01")
        return "the server name";
    if (code == "02")
        return "the database name";
    if (code == "03")
        return "the user name";
    return "the password";
}

std::string Problem(const std::string& path, const CfgCheck& check)
{
    switch (check.status) {
    case CfgCheck::usable:
        return {};
    case CfgCheck::missing:
        return path + " does not exist";
    case CfgCheck::noPermission:
        return path + " cannot be read: permission denied";
    case CfgCheck::notSettingsFile:
        return path + " is not a readable settings file (" + check.detail + ")";
    case CfgCheck::codeMissing:
        return path + " lacks the setting " + check.code + " (" + CodeName(check.code) + ")";
    case CfgCheck::nulInValue:
        return path + " holds a NUL character in the setting " + check.code + " (" + CodeName(check.code) + ")";
    case CfgCheck::noServerName:
        return path + " names no server";
    case CfgCheck::noDatabaseName:
        return path + " names no database";
    }
    return {};
}

const char* Remedy(CfgCheck::Status status)
{
    switch (status) {
    case CfgCheck::missing:
        return "; create it with: kobalin-cli config set";
    case CfgCheck::noPermission:
        return "; run as a user who may read it";
    // The remaining problems lie in the file's content, so they share one cure.
    default:
        return "; write it anew with: kobalin-cli config set";
    }
}

}  // namespace

std::string CfgProblemLine(const CInstallation& installation, const CfgCheck& check, const std::string& consequence,
                           bool remedy)
{
    if (check.Usable())
        return {};
    return Problem(installation.CfgPath(), check) + consequence + (remedy ? Remedy(check.status) : "");
}

void WarnOfPassedOverTimeLimits(const CInstallation& installation)
{
    for (const std::string& line : installation.PassedOverTimeLimits())
        PrintErr("warning: " + line + "\n");
}
