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
// `keepSnapshot` false: the run keeps no copy of the data first.
int RunInit(const CInstallation& installation, bool keepSnapshot = true);
int RunMigrate(const CInstallation& installation, bool keepSnapshot = true);
int RunRestore(const CInstallation& installation, bool keepSnapshot = true);
// `id` empty: the newest snapshot of the configured database.
int RunUndo(const CInstallation& installation, const std::string& id);
int RunSnapshots(const CInstallation& installation, bool all);
int RunCheck(const CInstallation& installation);
int RunSeed(const std::string& table);
