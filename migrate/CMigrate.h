#pragma once
#include "settings/CInstallation.h"
#include "settings/Failure.h"

#include <string>

class CCsbCopy;
class CDatabase;
class CServerLock;
class CTableMover;
class CRehearsal;

// Copies the suite's master tables (MigrationPlan) from the installation's system.csb into
// the database its system.cfg names, all in one transaction on the server. Within a run, that
// transaction takes and confirms the run's server lock (CDbTransaction). It reads a private
// copy of system.csb, taken whole before the first table, and commits only when the file is
// still the one copied.
class CMigrate {
public:
    // `runLock`: the server lock of the run this migration belongs to (not owned), if any.
    explicit CMigrate(CInstallation installation, const CServerLock* runLock = nullptr);
    virtual ~CMigrate() = default;

    // 1 when every table of the plan was copied and committed, else -1. A database error while
    // reading the next record of system.csb, or of the transaction, is thrown on.
    int Move();

    // What stopped the last Move() that returned -1 or threw.
    const ::Failure& Failure() const { return m_failure; }

    // Later moves are rehearsed: the transaction goes to `rehearsal` instead of being
    // committed, and failed statements stay out of the log.
    void RehearseWith(CRehearsal& rehearsal) { m_rehearsal = &rehearsal; }
    // The next Move() takes over the server connection open in `handed`, if it is, rather
    // than opening one of its own.
    void UseConnection(CDatabase& handed) { m_handed = &handed; }

private:
    int Fail(Failure::Stage stage, std::string reason, std::string table = {});
    bool Present(const std::string& path, const char* name);
    int FailSettings(const CfgCheck& check);
    int FailSourceOpen(const std::string& error);
    int CopyTables(CTableMover& mover, CCsbCopy& csb);
    int FailChanged();

    const CInstallation m_installation;
    const CServerLock* m_runLock;
    ::Failure m_failure;
    CRehearsal* m_rehearsal = nullptr;
    CDatabase* m_handed = nullptr;
};
