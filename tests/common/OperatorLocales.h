#pragma once
#include "common/TempDir.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The locales the suite's operators run the programs under: Chinese in UTF-8 (most of them),
// C.UTF-8 and POSIX. The Chinese one is built with localedef into a directory of the test's
// own, found through LOCPATH, so that no locale of the machine is needed.
class OperatorLocales {
public:
    OperatorLocales();
    OperatorLocales(const OperatorLocales&) = delete;
    OperatorLocales& operator=(const OperatorLocales&) = delete;

    // Empty when every locale is there, else why not.
    const std::string& Error() const { return m_error; }
    static const std::vector<std::string>& Names();
    // The variables a program started under `name` gets (LANG, LC_ALL, LOCPATH).
    std::map<std::string, std::string> Environment(const std::string& name) const;

private:
    TempDir m_dir;
    std::string m_error;
};

// While it lives, this process runs under one of those locales as a program does that takes
// the operator's (setlocale LC_ALL ""), and the drivers are prepared again as a program
// prepares them after that.
class OperatorLocaleScope {
public:
    OperatorLocaleScope(const OperatorLocales& locales, const std::string& name);
    ~OperatorLocaleScope();
    OperatorLocaleScope(const OperatorLocaleScope&) = delete;
    OperatorLocaleScope& operator=(const OperatorLocaleScope&) = delete;

    // False when setlocale refused it.
    bool Active() const { return m_active; }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
    bool m_active = false;
};
