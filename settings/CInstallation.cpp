/*
 * Resolves where an installation's files are and which connection values, password and timeouts
 * apply. The password and timeouts are looked up anew on each call: environment first, then
 * profile, then a built-in default. Connection values come from system.cfg, except in a copy made
 * by Pinned, where ReadSettings and CheckCfg answer from memory.
 */
#include "settings/CInstallation.h"

#include "db/CDatabase.h"
#include "support/CDiskObject.h"
#include "support/CFileLock.h"
#include "support/ModuleDir.h"
#include "support/Profile.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kDefaultCsbPassword = "Lm7#vKp2!Rt9-zXy4";
constexpr int kDefaultLoginTimeout = 15;

// The whole text must be the number: from_chars stops at the "s" of "30s", so `end` falls short of
// the text's end and there is no result. An empty text, a leading space or plus sign, and a number
// too large for int fail as well.
std::optional<int> PositiveSeconds(std::string_view text, int maximum)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > maximum)
        return std::nullopt;
    return value;
}

// The environment's value, else the profile's, else the default: the first whole number
// from 1 to `maximum`.
int Seconds(const char* variable, const char* entry, int defaultValue, int maximum = INT_MAX)
{
    // A value over the maximum is passed over, not cut down to it: with a maximum of 100, "200" in
    // the environment leads on to the profile.
    if (const char* env = std::getenv(variable); env != nullptr) {
        if (const auto seconds = PositiveSeconds(env, maximum))
            return *seconds;
    }
    return PositiveSeconds(GetProfileString("Database", entry, ""), maximum).value_or(defaultValue);
}

}  // namespace

CInstallation::CInstallation(const std::string& dir) : m_dir(dir)
{
    if (m_dir.empty() || m_dir.back() != '/')
        m_dir += '/';
}

CInstallation CInstallation::Default() { return CInstallation(GetModuleDir()); }

bool CInstallation::HasCfg() const { return CDiskObject().FileExists(CfgPath()) == 1; }

bool CInstallation::HasCsb() const { return CDiskObject().FileExists(CsbPath()) == 1; }

ConnectionSettings CInstallation::ReadSettings() const
{
    return m_pinned ? m_pinned->settings : ::ReadSettings(CfgPath());
}

CfgCheck CInstallation::CheckCfg(ConnectionSettings* settings) const
{
    if (!m_pinned)
        return CheckSettingsFile(CfgPath(), settings);
    // As with the file, `settings` stays untouched when the check did not end usable.
    if (settings != nullptr && m_pinned->check.Usable())
        *settings = m_pinned->settings;
    return m_pinned->check;
}

CInstallation CInstallation::Pinned(const CfgCheck& check, const ConnectionSettings& settings) const
{
    CInstallation pinned = *this;
    pinned.m_pinned = PinnedCfg{check, settings};
    return pinned;
}

bool CInstallation::RunHoldsLock() const
{
    CFileLock probe;
    return probe.TryLock(m_dir) == CFileLock::busy;
}

std::string CInstallation::CsbPassword() const
{
    if (const char* password = std::getenv("KOBALIN_CSB_PASSWORD"); password != nullptr && *password != '\0')
        return password;
    return GetProfileString("Migration", "CsbPassword", kDefaultCsbPassword);
}

int CInstallation::LoginTimeout() const { return Seconds("KOBALIN_LOGIN_TIMEOUT", "LoginTimeout", kDefaultLoginTimeout); }

int CInstallation::QueryTimeout() const
{
    return Seconds("KOBALIN_QUERY_TIMEOUT", "QueryTimeout", CDatabase::kDefaultQueryTimeout, CDatabase::kMaxQueryTimeout);
}
