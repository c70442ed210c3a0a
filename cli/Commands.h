#pragma once
#include <string>

// The commands of kobalin-cli; each returns its exit code (cli/ExitCodes.h).

struct ConfigSetOptions {
    std::string server;
    std::string database;
    std::string user;
    bool passwordStdin = false;
};

int RunConfigShow();
int RunConfigSet(const ConfigSetOptions& options);
int RunInit();
int RunMigrate();
int RunRestore();
int RunCheck();
int RunSeed(const std::string& table);
