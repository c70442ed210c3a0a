#pragma once
#include "seed/CResText.h"
#include "db/CDatabase.h"

#include <optional>
#include <string>

class CSeedTable;

// Puts the built-in data back into the configured database: eleven tables in a fixed
// order, each replaced in its own transaction, behind a progress window.
class CSeedRestore : public CResText {
public:
    CSeedRestore() = default;
    // Restores from this text instead of the built-in data.
    explicit CSeedRestore(std::string seedText);
    ~CSeedRestore() override = default;

    // 1 every table processed (a table whose rows did not fit was rolled back and said so);
    // -1 no system.cfg, or no connection; -5 a table failed in the database, the tables
    // after it untouched.
    int Run();

    // The server connection: open from the connect until after the last table.
    CDatabase m_database;

private:
    CSeedTable MakeSeedTable() const;

    std::optional<std::string> m_seedText;
};
