#pragma once
#include "db/CDatabase.h"
#include "settings/CInstallation.h"
#include "settings/Failure.h"

#include <optional>
#include <string>

class CRehearsal;
class CSeedTable;
class CServerLock;

// Puts the built-in data back into the database the installation's system.cfg names: the
// tables of the restore plan (RestorePlan.h) in its order, each replaced in its own transaction, behind a progress window.
// Within a run, each of those transactions takes and confirms the run's server lock
// (CDbTransaction).
class CSeedRestore {
public:
    // `runLock`: the server lock of the run this restore belongs to (not owned), if any.
    explicit CSeedRestore(CInstallation installation, const CServerLock* runLock = nullptr);
    // Restores from this text instead of the built-in data.
    CSeedRestore(CInstallation installation, std::string seedText);
    virtual ~CSeedRestore() = default;

    // 1 every table processed (a table whose rows did not fit was rolled back and said so);
    // -1 no system.cfg (silently), one that cannot name a server (in a box), or no
    // connection; -5 a table failed in the database, the tables after it untouched.
    int Run();

    // What stopped the last Run() that returned -1 or -5, or threw.
    const ::Failure& Failure() const { return m_failure; }

    // Later runs are rehearsed: each table's transaction goes to `rehearsal` instead of
    // being committed.
    void RehearseWith(CRehearsal& rehearsal) { m_rehearsal = &rehearsal; }
    // The next Run() takes over the server connection open in `handed`, if it is, rather
    // than opening one of its own.
    void UseConnection(CDatabase& handed) { m_handed = &handed; }

    // The server connection: open from the connect until after the last table.
    CDatabase m_database;

private:
    CSeedTable MakeSeedTable() const;
    int LoadTable(CSeedTable& seedTable, const std::string& table);

    const CInstallation m_installation;
    const CServerLock* m_runLock = nullptr;
    std::optional<std::string> m_seedText;
    ::Failure m_failure;
    CRehearsal* m_rehearsal = nullptr;
    CDatabase* m_handed = nullptr;
};
