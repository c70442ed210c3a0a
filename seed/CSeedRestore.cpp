#include "seed/CSeedRestore.h"

#include "seed/CSeedTable.h"
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "support/CDiskObject.h"
#include "support/Format.h"
#include "support/ModuleDir.h"
#include "support/UserInterface.h"

#include <utility>

namespace {

struct RestoreRow {
    const char* table;
    const char* phase;  // shown in the message before the table; null: the message before stays
    int steps;
    bool closeConnectionFirst = false;  // the connection is done with before the last steps
};

// "初始化数据"
constexpr const char* kTitle = "\xb3\xf5\xca\xbc\xbb\xaf\xca\xfd\xbe\xdd";
// "正在初始化数据: %s .....\n\n请稍侯......": what the window says while a phase runs.
constexpr const char* kMessageFormat =
    "\xd5\xfd\xd4\xda\xb3\xf5\xca\xbc\xbb\xaf\xca\xfd\xbe\xdd: %s .....\n\n\xc7\xeb\xc9\xd4\xba\xee......";
// "连接数据库"
constexpr const char* kConnecting = "\xc1\xac\xbd\xd3\xca\xfd\xbe\xdd\xbf\xe2";
// "打开数据库失败! %s"
constexpr const char* kConnectErrorFormat = "\xb4\xf2\xbf\xaa\xca\xfd\xbe\xdd\xbf\xe2\xca\xa7\xb0\xdc! %s";
// "初始化数据成功!"
constexpr const char* kDone = "\xb3\xf5\xca\xbc\xbb\xaf\xca\xfd\xbe\xdd\xb3\xc9\xb9\xa6!";

// The tables in the order they are restored, which is not their order in the data.
constexpr RestoreRow kRestoreTable[] = {
    {"tableno", "\xbb\xd6\xb8\xb4\xcc\xa8\xce\xbb\xd0\xc5\xcf\xa2", 10},  // 恢复台位信息
    {"syspara", "\xbb\xd6\xb8\xb4\xcf\xb5\xcd\xb3\xb2\xce\xca\xfd", 10},  // 恢复系统参数
    {"lotcate", "\xbb\xd6\xb8\xb4\xcc\xd7\xb2\xcd\xd0\xc5\xcf\xa2", 10},  // 恢复套餐信息
    {"opright", "\xbb\xd6\xb8\xb4\xc8\xa8\xcf\xde\xb1\xed", 10},  // 恢复权限表
    {"otherpara", "\xbb\xd6\xb8\xb4\xc6\xe4\xcb\xfb\xb2\xce\xca\xfd", 10},  // 恢复其他参数
    {"operator", "\xbb\xd6\xb8\xb4\xd4\xb1\xb9\xa4\xd0\xc5\xcf\xa2", 10},  // 恢复员工信息
    {"codetable", "\xbb\xd6\xb8\xb4\xb4\xfa\xc2\xeb\xb1\xed", 10},  // 恢复代码表
    {"caipu", "\xbb\xd6\xb8\xb4\xb2\xcb\xc6\xd7", 10},  // 恢复菜谱
    {"tables", "\xbb\xd6\xb8\xb4", 0},  // 恢复
    {"options", nullptr, 10},  // the message before stays
    {"dicttype", "\xbb\xd6\xb8\xb4\xd7\xd6\xb5\xe4\xc0\xe0\xd0\xcd", 10, true},  // 恢复字典类型
};

constexpr int kStepsAfterConnect = 5;

// A step lets the windows breathe between tables; ESC there ends the process.
void MakeSteps(CProgressSink& progress, int count)
{
    for (int i = 0; i < count; ++i) {
        progress.Step();
        progress.PumpMessages(true);
    }
}

}  // namespace

CSeedRestore::CSeedRestore(std::string seedText) : m_seedText(std::move(seedText)) {}

CSeedTable CSeedRestore::MakeSeedTable() const
{
    return m_seedText ? CSeedTable(*m_seedText) : CSeedTable();
}

int CSeedRestore::Run()
{
    CDiskObject disk;
    if (disk.FileExists(GetModuleDir() + "system.cfg") == 0)
        return -1;
    const ConnectionSettings settings = ReadSettings("system.cfg");

    const auto progress = AppUserInterface().CreateProgress(kTitle, true);
    progress->SetBarRange(0, 100, 1);
    progress->SetMessage(FormatText(kMessageFormat, kConnecting));
    try {
        m_database.Close();  // a connection is closed before it is opened again
        m_database.OpenEx(ServerConnectString(settings), CDatabase::noOdbcDialog);
    } catch (const CDBException& e) {
        // The error text only: the connection string carries the password.
        AfxMessageBox(FormatText(kConnectErrorFormat, e.m_strError.c_str()));
        progress->DestroyWindow();
        return -1;
    }

    CSeedTable seedTable = MakeSeedTable();
    seedTable.m_db = &m_database;
    MakeSteps(*progress, kStepsAfterConnect);
    for (const RestoreRow& row : kRestoreTable) {
        if (row.phase != nullptr)
            progress->SetMessage(FormatText(kMessageFormat, row.phase));
        seedTable.ClearSelection();
        seedTable.AddSelection(row.table);
        seedTable.ExtractSection();
        if (seedTable.LoadTable() == -5) {
            progress->DestroyWindow();
            return -5;
        }
        if (row.closeConnectionFirst)
            m_database.Close();
        MakeSteps(*progress, row.steps);
    }
    progress->DestroyWindow();
    AfxMessageBox(kDone);
    return 1;
}
