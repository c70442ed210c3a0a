#pragma once
#include "db/CDatabase.h"
#include "settings/CInstallation.h"

#include <optional>
#include <string>
#include <vector>

class CSeedTable;

// The eleven tables the restore replaces, in the order it replaces them.
std::vector<std::string> RestoredTables();

// Puts the built-in data back into the database the installation's system.cfg names: eleven
// tables in a fixed order, each replaced in its own transaction, behind a progress window.
class CSeedRestore {
public:
    explicit CSeedRestore(CInstallation installation);
    // Restores from this text instead of the built-in data.
    CSeedRestore(CInstallation installation, std::string seedText);
    virtual ~CSeedRestore() = default;

    // 1 every table processed (a table whose rows did not fit was rolled back and said so);
    // -1 no system.cfg (silently), one that cannot name a server (in a box), or no
    // connection; -5 a table failed in the database, the tables after it untouched.
    int Run();

    // The server connection: open from the connect until after the last table.
    CDatabase m_database;

private:
    CSeedTable MakeSeedTable() const;

    const CInstallation m_installation;
    std::optional<std::string> m_seedText;
};
