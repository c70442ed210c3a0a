// kobalin-cli: Kobalin's jobs from a terminal or a script.
#include "cli/CTerminalInterface.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"

#include "db/OdbcDriver.h"
#include "support/CoreDumps.h"
#include "support/ModuleDir.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!line.complaint.empty())
        PrintErr(line.complaint);
    if (!line.job)
        return line.exitCode;
    KeepSecretsOutOfCoreDumps();
    const CInstallation installation = line.dir.empty()
        ? CInstallation::Default()
        : CInstallation(std::filesystem::absolute(line.dir).lexically_normal().string());
    PrepareOdbcDrivers(GetExecutableDir());
    const CTerminalInterface screen;
    return line.job(installation);
}
