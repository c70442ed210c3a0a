#pragma once
#include "settings/Settings.h"

#include <functional>
#include <string>
#include <vector>

// One way a system.cfg can be there and still not lead to a server.
struct BrokenCfg {
    const char* name;
    CfgCheck::Status status;
    const char* code;     // the code reported (codeMissing, nulInValue), else ""
    const char* cliSays;  // what kobalin-cli says about it
    std::function<void(const std::string& path)> make;
};

// Every such form, each made as a real file at the path it is given (which is not there yet).
std::vector<BrokenCfg> BrokenCfgCases();

// Runs SQL on a file with the SQLite library directly, as another program would; throws on failure.
void RunSqliteSql(const std::string& path, const std::string& sql);
