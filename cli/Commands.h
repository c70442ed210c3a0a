#pragma once
#include "settings/CInstallation.h"

#include <string>

// The commands of kobalin-cli; each returns its exit code (cli/ExitCodes.h). Each runs from
// its row of the command table (cli/CommandTable), after what the row says it needs.

struct ConfigSetOptions {
    std::string server;
    std::string database;
    std::string user;
    bool passwordStdin = false;
    bool quiet = false;  // no "saved" line
};

int RunConfigShow(const CInstallation& installation);
int RunConfigSet(const CInstallation& installation, const ConfigSetOptions& options);
// How init, migrate and restore run.
struct RunOptions {
    bool dryRun = false;       // rehearse the run: its statements on the server, every transaction rolled back
    bool keepSnapshot = true;  // false: the run keeps no copy of the data first
    bool json = false;         // with dryRun: the report as one JSON document
};

int RunInit(const CInstallation& installation, const RunOptions& options);
int RunMigrate(const CInstallation& installation, const RunOptions& options);
int RunRestore(const CInstallation& installation, const RunOptions& options);
// `id` empty: the newest snapshot of the configured database.
int RunUndo(const CInstallation& installation, const std::string& id);
int RunSnapshots(const CInstallation& installation, bool all, bool json);
int RunCheck(const CInstallation& installation, bool json);
int RunSeed(const std::string& table);
int RunSeedList();
