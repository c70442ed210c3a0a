// Any file as system.cfg: reading it never fails or hangs, a file the check passes can be
// connected with, and whatever it holds, the connection string made from it has exactly its
// five attributes.
#include "FuzzCheck.h"
#include "db/OdbcConnectString.h"
#include "settings/Settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// The file of the run: in a fresh directory under the temporary directory, removed when
// the run ends.
class FuzzFile {
public:
    FuzzFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kobalin-fuzz.XXXXXX";
        FuzzCheck(::mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
        m_dir = pattern;
    }
    ~FuzzFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    std::string Path() const { return m_dir + "/system.cfg"; }

private:
    std::string m_dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzFile cfg;
    const std::string path = cfg.Path();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FuzzCheck(static_cast<bool>(file), "the file is written");
    }
    const ConnectionSettings settings = ReadSettings(path);
    FuzzCheck(ReadCfgValue(path, "data", "01") == settings.server, "reading is repeatable");
    ConnectionSettings checked;
    if (CheckSettingsFile(path, &checked).Usable())
        FuzzCheck(checked == settings && !ServerConnectString(checked).empty(),
                  "a file the check passes gives the values read and a connection string");
    const std::string text = ServerConnectString(settings);
    if (text.empty())
        return 0;  // a value with a NUL byte is refused
    const std::vector<ConnectAttribute> attributes = ParseConnectString(text);
    FuzzCheck(attributes.size() == 5 && attributes[1].value == settings.server &&
                  attributes[2].value == settings.database && attributes[3].value == settings.user &&
                  attributes[4].value == settings.password,
              "the settings make exactly the five attributes");
    return 0;
}
