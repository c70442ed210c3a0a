#include "settings/CInstallation.h"

#include "db/CDatabase.h"
#include "support/CDiskObject.h"
#include "support/CFileLock.h"
#include "support/ModuleDir.h"
#include "support/Profile.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kDefaultCsbPassword = "Lm7#vKp2!Rt9-zXy4";

// A time limit: where the environment and the profile set it, its default and its range.
struct TimeLimit {
    const char* variable;
    const char* entry;
    int defaultValue;
    int maximum;
};
constexpr TimeLimit kLoginTimeout{"KOBALIN_LOGIN_TIMEOUT", "LoginTimeout", CDatabase::kDefaultLoginTimeout,
                                  CDatabase::kMaxLoginTimeout};
constexpr TimeLimit kQueryTimeout{"KOBALIN_QUERY_TIMEOUT", "QueryTimeout", CDatabase::kDefaultQueryTimeout,
                                  CDatabase::kMaxQueryTimeout};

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
// from 1 to the limit's maximum.
int Seconds(const TimeLimit& limit)
{
    if (const char* env = std::getenv(limit.variable); env != nullptr) {
        if (const auto seconds = PositiveSeconds(env, limit.maximum))
            return *seconds;
    }
    return PositiveSeconds(GetProfileString("Database", limit.entry, ""), limit.maximum).value_or(limit.defaultValue);
}

// What Seconds passed over on its way, one line each.
void PassedOver(const TimeLimit& limit, std::vector<std::string>& lines)
{
    const std::string range = "is not a whole number of seconds from 1 to " + std::to_string(limit.maximum);
    const std::string used = "; " + std::to_string(Seconds(limit)) + " s is used";
    const char* env = std::getenv(limit.variable);
    if (env != nullptr && !PositiveSeconds(env, limit.maximum))
        lines.push_back(std::string(limit.variable) + "=" + env + " " + range + used);
    else if (env != nullptr)
        return;  // the profile is not read
    const std::string profiled = GetProfileString("Database", limit.entry, "");
    if (!profiled.empty() && !PositiveSeconds(profiled, limit.maximum))
        lines.push_back("[Database] " + std::string(limit.entry) + "=" + profiled + " in " + ProfilePath() + " " +
                        range + used);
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

int CInstallation::LoginTimeout() const { return Seconds(kLoginTimeout); }

int CInstallation::QueryTimeout() const { return Seconds(kQueryTimeout); }

std::vector<std::string> CInstallation::PassedOverTimeLimits() const
{
    std::vector<std::string> lines;
    PassedOver(kLoginTimeout, lines);
    PassedOver(kQueryTimeout, lines);
    return lines;
}
