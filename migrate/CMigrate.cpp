#include "migrate/CMigrate.h"

#include "migrate/CTableMover.h"
#include "migrate/MigrationPlan.h"
#include "migrate/CsbConnection.h"
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "support/CDiskObject.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/ModuleDir.h"
#include "support/UserInterface.h"

#include <string>

namespace {

// The texts in GBK: "打开数据库TO失败! %s\n", "打开数据库From失败! %s\n%s\n", "打开数据库失败! %s",
// "打开数据库失败! %s\n%s" and "数据初始化成功!".
constexpr const char* kTargetOpenTrace = "\xb4\xf2\xbf\xaa\xca\xfd\xbe\xdd\xbf\xe2" "TO" "\xca\xa7\xb0\xdc! %s\n";
constexpr const char* kSourceOpenTrace = "\xb4\xf2\xbf\xaa\xca\xfd\xbe\xdd\xbf\xe2" "From" "\xca\xa7\xb0\xdc! %s\n%s\n";
constexpr const char* kTargetOpenBox = "\xb4\xf2\xbf\xaa\xca\xfd\xbe\xdd\xbf\xe2\xca\xa7\xb0\xdc! %s";
constexpr const char* kSourceOpenBox = "\xb4\xf2\xbf\xaa\xca\xfd\xbe\xdd\xbf\xe2\xca\xa7\xb0\xdc! %s\n%s";
constexpr const char* kSuccessBox = "\xca\xfd\xbe\xdd\xb3\xf5\xca\xbc\xbb\xaf\xb3\xc9\xb9\xa6!";

bool FileInModuleDir(const char* name)
{
    CDiskObject disk;
    if (disk.FileExists(GetModuleDir() + name) != 0)
        return true;
    ConsoleTrace("%s doesn't exist\n", name);
    return false;
}

// The table that failed, after its trace and the rollback; null when every table was copied.
const CMigrationTable* MoveTables(CTableMover& mover)
{
    for (const CMigrationTable& step : MigrationPlan()) {
        mover.m_table = step.table;
        mover.m_columns = step.columns;
        if (mover.Move() != 1) {
            ConsoleTrace("%s", step.failureTrace.c_str());
            mover.m_target.Rollback();
            return &step;
        }
    }
    return nullptr;
}

}  // namespace

int CMigrate::Fail(MigrateFailure::Stage stage, std::string reason, std::string table)
{
    m_failure = {stage, std::move(table), std::move(reason)};
    return -1;
}

int CMigrate::Move()
{
    m_failure = {};
    CTableMover mover;
    const std::string dir = GetModuleDir();
    const std::string csbPassword = CsbPassword();
    const std::string accessConnect = AccessConnectString(dir, csbPassword);
    const std::string accessShown = AccessConnectString(dir, "");

    if (!FileInModuleDir("system.cfg"))
        return Fail(MigrateFailure::noSettings, {});
    const ConnectionSettings settings = ReadSettings("system.cfg");
    if (!FileInModuleDir("system.csb"))
        return Fail(MigrateFailure::noSource, {});
    const std::string serverConnect = ServerConnectString(settings);

    if (mover.m_target.IsOpen())
        mover.m_target.Close();
    if (mover.m_source.IsOpen())
        mover.m_source.Close();
    try {
        mover.m_target.OpenEx(serverConnect, CDatabase::noOdbcDialog);
    } catch (const CDBException& e) {
        ConsoleTrace(kTargetOpenTrace, e.m_strError.c_str());
        AfxMessageBox(FormatText(kTargetOpenBox, e.m_strError.c_str()));
        return Fail(MigrateFailure::serverOpen, e.m_strError);
    }
    try {
        mover.m_source.OpenEx(accessConnect, CDatabase::noOdbcDialog);
    } catch (const CDBException& e) {
        ConsoleTrace(kSourceOpenTrace, e.m_strError.c_str(), accessShown.c_str());
        AfxMessageBox(FormatText(kSourceOpenBox, e.m_strError.c_str(), accessShown.c_str()));
        return Fail(MigrateFailure::sourceOpen, e.m_strError);
    }

    mover.m_target.BeginTrans();
    if (const CMigrationTable* failed = MoveTables(mover))
        return Fail(MigrateFailure::tableCopy, mover.m_errorText, failed->table);
    mover.m_target.CommitTrans();
    mover.m_source.Close();
    mover.m_target.Close();
    AfxMessageBox(kSuccessBox);
    return 1;
}
