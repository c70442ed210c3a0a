#pragma once
#include "settings/CInstallation.h"

#include <string>

class CRehearsal;

// Why a migration did not happen: the step that stopped it and, for a database, its words.
struct MigrateFailure {
    enum Stage { none, noSettings, badSettings, noSource, serverOpen, sourceOpen, tableCopy };
    Stage stage = none;
    std::string table;   // the table that could not be copied (stage tableCopy)
    std::string reason;  // GBK text of the database or driver, without any password (badSettings: the box's)
    std::string statement;  // tableCopy: the statement the server refused, when it was one
    CfgCheck cfg;        // what system.cfg was found to be (badSettings)
};

// Copies the suite's ten master tables from the installation's system.csb into the database
// its system.cfg names, all in one transaction on the server.
class CMigrate {
public:
    explicit CMigrate(CInstallation installation);
    virtual ~CMigrate() = default;

    // 1 when all ten tables were copied and committed, else -1.
    int Move();

    // What stopped the last Move() that returned -1.
    const MigrateFailure& Failure() const { return m_failure; }

    // Later moves are rehearsed: the transaction goes to `rehearsal` instead of being
    // committed, and failed statements stay out of the log.
    void RehearseWith(CRehearsal& rehearsal) { m_rehearsal = &rehearsal; }

private:
    int Fail(MigrateFailure::Stage stage, std::string reason, std::string table = {});
    bool Present(const std::string& path, const char* name);
    int FailSettings(const CfgCheck& check);

    const CInstallation m_installation;
    MigrateFailure m_failure;
    CRehearsal* m_rehearsal = nullptr;
};
