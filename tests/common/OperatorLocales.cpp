/*
 * Builds a Chinese locale in a temporary directory and lets a test run under it or under two
 * others. Environment() gives the variables for a locale; OperatorLocaleScope applies them to this
 * process and puts the old values back when it goes.
 */
#include "common/OperatorLocales.h"

#include "common/ChildProcess.h"

#include "db/OdbcDriver.h"
#include "support/ModuleDir.h"

#include <clocale>
#include <cstdlib>

namespace {
constexpr char kChinese[] = "zh_CN.UTF-8";
}  // namespace

OperatorLocales::OperatorLocales()
{
    const CommandResult built = RunCommand({"localedef", "-i", "zh_CN", "-f", "UTF-8", m_dir.file(kChinese)});
    // localedef answers 1 for warnings it printed while still writing the locale.
    if (built.status != 0 && built.status != 1)
        m_error = "localedef could not build zh_CN.UTF-8 (status " + std::to_string(built.status) + ")";
}

const std::vector<std::string>& OperatorLocales::Names()
{
    static const std::vector<std::string> names = {kChinese, "C.UTF-8", "POSIX"};
    return names;
}

std::map<std::string, std::string> OperatorLocales::Environment(const std::string& name) const
{
    std::map<std::string, std::string> env = {{"LANG", name}, {"LC_ALL", name}};
    // glibc searches the directory in LOCPATH, which holds only the locale built here, so the
    // other names go without it.
    if (name == kChinese)
        env["LOCPATH"] = m_dir.path();
    return env;
}

OperatorLocaleScope::OperatorLocaleScope(const OperatorLocales& locales, const std::string& name)
{
    for (const auto& [variable, value] : locales.Environment(name)) {
        const char* old = std::getenv(variable.c_str());
        // An unset variable is saved as nullopt, so that the destructor removes it instead of
        // leaving it empty.
        m_saved[variable] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv(variable.c_str(), value.c_str(), 1);
    }
    // An empty name makes setlocale read the environment, so the variables must be set first.
    m_active = std::setlocale(LC_ALL, "") != nullptr;
    PrepareOdbcDrivers(GetExecutableDir());
}

OperatorLocaleScope::~OperatorLocaleScope()
{
    for (const auto& [variable, value] : m_saved) {
        if (value)
            ::setenv(variable.c_str(), value->c_str(), 1);
        else
            ::unsetenv(variable.c_str());
    }
    std::setlocale(LC_ALL, "C");
}
