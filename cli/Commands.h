#pragma once
#include "settings/CInstallation.h"

#include <string>

// The commands of kobalin-cli; each returns its exit code (cli/ExitCodes.h).

struct ConfigSetOptions {
    std::string server;
    std::string database;
    std::string user;
    bool passwordStdin = false;
};

int RunConfigShow(const CInstallation& installation);
int RunConfigSet(const CInstallation& installation, const ConfigSetOptions& options);
int RunInit(const CInstallation& installation);
int RunMigrate(const CInstallation& installation);
int RunRestore(const CInstallation& installation);
int RunCheck(const CInstallation& installation, bool json);
int RunSeed(const std::string& table);
int RunSeedList();
