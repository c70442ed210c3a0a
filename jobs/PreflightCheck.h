#pragma once
#include "settings/CInstallation.h"

#include <optional>
#include <string>
#include <vector>

// What the preflight check found for one of the tables a run may change.
struct TableCheck {
    std::string table;
    bool present = true;                      // the server has the table
    std::vector<std::string> missingColumns;  // of those the jobs write, when the table is there
    std::optional<long> rowsNow;              // rows on the server, when the table is usable
    bool migrated = false;                    // the migration copies this table
    std::optional<long> rowsInCsb;            // rows the migration would bring, when system.csb reads

    bool Usable() const { return present && missingColumns.empty(); }
    // What the server lacks, for a reader: "" when nothing.
    std::string Problem() const;
};

// What init would find, found without changing anything.
struct PreflightReport {
    enum Server { noSettings, badSettings, unreachable, connected };
    enum Source { sourceMissing, sourceUnreadable, sourceReadable };
    Server server = noSettings;
    CfgCheck cfg;             // what system.cfg was found to be (badSettings)
    std::string serverError;  // GBK, when unreachable
    Source source = sourceMissing;
    std::string sourceError;  // GBK, when unreadable
    std::vector<TableCheck> tables;

    bool ServerFine() const;
    bool MigrationWorks() const;
    // The tables that hold rows already and would get rows from system.csb.
    std::vector<std::string> FilledTables() const;
};

// Connects to the server and to system.csb and reports, for each table a run may change,
// whether it has every column the migration and the restore write, how many rows it holds,
// and how many rows the migration would bring.
PreflightReport RunPreflightCheck(const CInstallation& installation);
