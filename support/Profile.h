#pragma once
#include <string>

// The application profile, an INI file: KOBALIN_PROFILE when set, else
// $XDG_CONFIG_HOME/kobalin/kobalin.ini (~/.config/kobalin/kobalin.ini).
// It holds the progress window's position ([Settings] X, Y) and the password of
// system.csb ([Migration] CsbPassword).
std::string ProfilePath();

// The largest profile that is read; a larger one (or one that is no regular file: see
// NamedFile) reads as empty and is never written.
constexpr long long kProfileLimitBytes = 1024 * 1024;

int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
std::string GetProfileString(const std::string& section, const std::string& entry, const std::string& defaultValue);
// Returns false when the profile cannot be written.
bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
