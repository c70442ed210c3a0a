/*
 * Pairs every message id with its Chinese text and hands the text out in either of two encodings.
 * The number of an id is the index of its row, and the static_asserts hold the table to the enum
 * at build time, so a lookup is plain indexing without a search. MsgText reads from a GBK copy of
 * the whole table, made on its first call; MsgSource reads the table itself. A new message needs
 * its enumerator before `count` and its row at the same place in the table.
 */
#include "support/Messages.h"

#include "support/TextCodec.h"

#include <array>
#include <utility>

namespace {

// Places such as %s and %d pass through here unfilled, so a change to their number, order or type
// has to be matched where the arguments are supplied. After the conversion a '%' (0x25) is still a
// real percent sign, because the second byte of a GBK character is 0x40 or above.
constexpr std::pair<Msg, const char*> kMessages[] = {
    {Msg::openTargetTrace, "打开数据库TO失败! %s\n"},
    {Msg::openSourceTrace, "打开数据库From失败! %s\n%s\n"},
    {Msg::openFailed, "打开数据库失败! %s"},
    {Msg::openSourceFailed, "打开数据库失败! %s\n%s"},
    {Msg::migrated, "数据初始化成功!"},
    {Msg::selectError, "生成SELECT SQL语句错误!\n %s\n"},
    {Msg::csbChanged, "system.csb在读取期间被修改, 没有迁移任何数据!"},
    {Msg::restoreTitle, "初始化数据"},
    {Msg::restoreMessage, "正在初始化数据: %s .....\n\n请稍侯......"},
    {Msg::phaseConnect, "连接数据库"},
    {Msg::phaseTableno, "恢复台位信息"},
    {Msg::phaseSyspara, "恢复系统参数"},
    {Msg::phaseLotcate, "恢复套餐信息"},
    {Msg::phaseOpright, "恢复权限表"},
    {Msg::phaseOtherpara, "恢复其他参数"},
    {Msg::phaseOperator, "恢复员工信息"},
    {Msg::phaseCodetable, "恢复代码表"},
    {Msg::phaseCaipu, "恢复菜谱"},
    {Msg::phaseTables, "恢复"},
    {Msg::phaseDicttype, "恢复字典类型"},
    {Msg::restored, "初始化数据成功!"},
    {Msg::noSection, "错误\n无法恢复表%s\n内置数据中没有该表的数据\n"},
    {Msg::deleteError, "恢复数据出错!\n%s\n%s\n%d\n%s\n"},
    {Msg::beginError, "恢复数据出错!\n无法开始表%s的事务\n%s\n%d\n%s\n"},
    {Msg::insertError, "添加数据出错!\n%s\n%s\n%d\n%s\n"},
    {Msg::rowError, "错误\n无法恢复表%s\n %s\n %s\n"},
    {Msg::waitingForServer, "正在等待服务器响应......"},
    {Msg::waitingForTable, "正在等待服务器响应(表%s)......"},
    {Msg::passwordsDiffer, "两次密码输入不一致!"},
    {Msg::notGbk, "%s中含有系统字符集(GBK)无法保存的字符, 请修改!"},
    {Msg::hasNul, "%s中含有无法保存的空字符(NUL), 请修改!"},
    {Msg::tooLong, "%s太长(最多%d字节), 请修改!"},
    {Msg::notCarried, "%s中的\"}\"无法交给数据库驱动程序%s: 含有\";\"或以\"{\"开头的值须加花括号, "
                      "而花括号中的\"}\"会被读作值的结尾, 请修改!"},
    {Msg::notAsciiForDriver, "%s中含有中文等非ASCII字符, 数据库驱动程序%s登录时无法把它们原样交给服务器, 请修改!"},
    {Msg::settingServer, "服务器名称"},
    {Msg::settingDatabase, "数据库名称"},
    {Msg::settingUser, "用户名"},
    {Msg::settingPassword, "密码"},
    {Msg::saveFailed, "保存配置失败! %s"},
    {Msg::cfgNoPermission, "无法读取配置文件system.cfg: 没有访问权限!"},
    {Msg::cfgNotSettings, "配置文件system.cfg不是可读的设置文件, 请重新配置数据库!"},
    {Msg::cfgCodeMissing, "配置文件system.cfg缺少设置项%s, 请重新配置数据库!"},
    {Msg::cfgNulInValue, "配置文件system.cfg的设置项%s含有空字符(NUL), 请重新配置数据库!"},
    {Msg::cfgNoServer, "配置文件system.cfg中没有服务器名, 请重新配置数据库!"},
    {Msg::cfgNoDatabase, "配置文件system.cfg中没有数据库名, 请重新配置数据库!"},
    {Msg::runBusy, "另一个初始化正在运行, 请等它结束后再试!"},
    {Msg::runBusyHere, "(安装目录%s已被另一个进程锁定)"},
    {Msg::runBusyOnServer, "(数据库服务器上的初始化锁已被另一个会话持有)"},
    {Msg::runLockFailed, "无法锁定安装目录%s: %s"},
    {Msg::runLockLost, "数据库服务器上的初始化锁已丢失, 未提交的更改已回滚, 初始化已停止!"},
    {Msg::runLockNotGranted, "(数据库服务器没有授予初始化锁, 它的回答是 %s)"},
    {Msg::runServerLockFailed, "无法取得数据库服务器上的初始化锁, 没有做任何更改!\n%s"},
    {Msg::interrupted, "操作已被中断, 未提交的更改已回滚!"},
    {Msg::stopRunAsk, "%s正在进行, 要中断它并退出吗? 未提交的更改将回滚。"},
    {Msg::saveNulInValue, "有一项含有空字符(NUL)"},
    {Msg::saveLinkLoop, "%s 的符号链接构成循环"},
    {Msg::saveForeignLink, "符号链接 %s 属于其他用户(%s), 只跟随本用户或 root 的链接"},
    {Msg::saveForeignTarget, "符号链接 %s 指向的 %s 属于其他用户(%s), 只替换本用户或 root 的文件"},
    {Msg::saveCannotCreate, "无法在目录 %s 中创建文件"},
    {Msg::saveCannotOpen, "无法打开 %s"},
    {Msg::saveNotWritten, "无法写入 %s"},
    {Msg::saveCannotClose, "无法关闭 %s"},
    {Msg::saveCannotGiveAccess, "无法使 %s 获得 %s 的访问权限"},
    {Msg::saveCannotFlush, "无法把 %s 写入磁盘"},
    {Msg::saveCannotReplace, "无法替换 %s"},
    {Msg::saveOnlyBy, "只有 %s 可以在目录 %s 中保存配置。请以 root 身份(例如用 sudo)在终端执行:\n%s\n"
                      "或者把 system.csb 放进一个自己的目录, 用环境变量 KOBALIN_DIR 指向它, 再启动 kobalin。"},
    {Msg::saveWhoOr, "root 或 %s"},
    {Msg::folderForeign, "文件夹 %s 属于其他用户(%s), 只使用本用户自己的、其他人无法写入的文件夹"},
    {Msg::folderShared, "其他用户可以写入文件夹 %s (权限%s), 只使用本用户自己的、其他人无法写入的文件夹"},
    {Msg::systemNoPermission, "没有权限"},
    {Msg::systemReadOnly, "文件系统只读"},
    {Msg::systemDiskFull, "磁盘空间不足"},
    {Msg::systemNoDirectory, "目录不存在"},
    {Msg::systemNotADirectory, "路径中有一段不是目录"},
    {Msg::systemIsADirectory, "是一个目录"},
    {Msg::snapshotFailed, "无法保存当前数据的副本, 没有做任何更改!\n%s"},
    {Msg::snapshotReadFailed, "无法读取表%s: %s"},
    {Msg::snapshotEarlierChanges, "无法等待上一次初始化的更改结束: %s"},
    {Msg::snapshotIsolationRefused,
     "数据库服务器拒绝了读取一致数据所需的事务隔离级别%s, 请在服务器上允许该级别(请联系数据库管理员): %s"},
    {Msg::snapshotBeginFailed, "无法开始读取数据的事务: %s"},
    {Msg::snapshotTableListFailed, "无法从数据库目录读取表的列表: %s"},
    {Msg::snapshotEndFailed, "无法结束数据的读取: %s"},
    {Msg::jobInit, "初始化数据"},
    {Msg::jobMigrate, "迁移system.csb"},
    {Msg::jobRestore, "恢复内置数据"},
    {Msg::jobUndo, "撤销"},
    {Msg::undoTitle, "撤销上次初始化"},
    {Msg::undoMessage, "正在撤销上次初始化: %s .....\n\n请稍侯......"},
    {Msg::snapshotTitle, "保存当前数据"},
    {Msg::snapshotMessage, "正在保存当前数据: %s .....\n\n请稍侯......"},
    {Msg::phaseReadTables, "读取数据表"},
    {Msg::undoAsk, "撤销上次初始化?\n\n数据将恢复到%s(%s)之前的状态。"},
    {Msg::undone, "撤销成功! 数据已恢复到%s(%s)之前的状态。"},
    {Msg::undoFailed, "撤销失败, 没有做任何更改!\n%s"},
    {Msg::undoNone, "没有这个数据库的快照, 无法撤销!"},
    {Msg::undoNotFound, "找不到快照%s, 无法撤销!"},
    {Msg::undoDamaged, "快照%s已损坏, 无法撤销, 没有做任何更改!\n%s"},
    {Msg::undoOtherDatabase, "快照%s取自另一个数据库(%s, %s), 无法撤销, 没有做任何更改!"},
    {Msg::undoColumns, "表%s的列与快照%s中的不同(%s), 无法撤销, 没有做任何更改!"},
    {Msg::undoFolderRefused, "快照文件夹不可信, 无法撤销, 没有做任何更改!\n%s"},
    {Msg::undoFileRefused, "快照%s不可信, 无法撤销, 没有做任何更改!\n%s"},
    {Msg::undoOtherServer, "快照%s取自另一个数据库服务器(%s), 而此服务器是%s, 无法撤销, 没有做任何更改!"},
    {Msg::undoRewritten,
     "撤销后表%s中的数据与快照%s中的不同(服务器的触发器、规则或默认值改写了它们), 撤销已回滚, 没有做任何更改!"},
};

// Enumerators number from 0, so `count`, standing last, equals the number of messages and has no
// text of its own.
constexpr std::size_t kCount = static_cast<std::size_t>(Msg::count);
static_assert(std::size(kMessages) == kCount, "one text for every message");

// Compares the id of each row with its index at compile time. If migrated (4) and selectError (5)
// were swapped, the row at index 4 would carry 5 and the build would stop. Together with the size
// check this also catches a row given twice in place of another.
constexpr bool InOrder()
{
    for (std::size_t i = 0; i < kCount; ++i) {
        if (static_cast<std::size_t>(kMessages[i].first) != i)
            return false;
    }
    return true;
}
static_assert(InOrder(), "the table lists the messages in their order");

std::array<std::string, kCount> ConvertAll()
{
    std::array<std::string, kCount> texts;
    // A text that cannot be converted is kept in UTF-8 instead of becoming empty, so there is
    // still a message to show.
    for (std::size_t i = 0; i < kCount; ++i)
        texts[i] = Utf8ToGbk(kMessages[i].second).value_or(kMessages[i].second);
    return texts;
}

}  // namespace

const std::string& MsgText(Msg id)
{
    // Initialised on the first call, once even when several threads arrive together. The strings
    // then stay in place until static objects are destroyed at exit, so callers may hold on to the
    // returned reference while the program runs.
    static const std::array<std::string, kCount> texts = ConvertAll();
    // The index is not range-checked: `id` must be below `count`, which would point one past the
    // last text.
    return texts[static_cast<std::size_t>(id)];
}

// Views the string literal itself, so nothing is converted or allocated and the view stays valid
// for the whole run. The same limit on `id` applies.
std::string_view MsgSource(Msg id) { return kMessages[static_cast<std::size_t>(id)].second; }
