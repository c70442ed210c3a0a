/*
 * Scans the arguments for the options answered without a window; the first match in command-line
 * order decides.
 */
#include "app/DesktopOptions.h"

#include "support/TextCodec.h"
#include "support/Version.h"

#include <string_view>

namespace {

const char kHelp[] =
    "Kobalin: sets up the point-of-sale suite's database connection and master data.\n"
    "Usage: kobalin [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "\n"
    "Opens the main window \"系统初始化\": 配置数据库 edits system.cfg, Ctrl+Shift+I (or command 1001\n"
    "on the session bus) initialises the master data. kobalin-cli does the same from a terminal.\n";

}  // namespace

std::optional<int> AnswerDesktopOptions(int argc, const char* const* argv, std::ostream& out)
{
    // Other arguments are passed over, not refused: with `-x --version`, i = 1 matches nothing and
    // i = 2 returns 0.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            // The help contains Chinese, so it is converted from UTF-8 to the terminal's charset.
            out << ConvertShown(kHelp, "UTF-8", TerminalCharset().c_str());
            return 0;
        }
        if (argument == "--version") {
            out << "kobalin " << KobalinVersion() << "\n";
            return 0;
        }
    }
    return std::nullopt;
}
