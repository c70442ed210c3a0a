/*
 * Takes the login timeout from the environment, then the profile, then the default, accepting only
 * positive values.
 */
#include "db/OdbcSettings.h"

#include "support/Profile.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr int kDefaultLoginTimeout = 15;

std::optional<int> PositiveSeconds(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "15s" parses as 15 but stops at the s; "" and values
    // beyond int set error.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

}  // namespace

int LoginTimeoutSeconds()
{
    if (const char* env = std::getenv("KOBALIN_LOGIN_TIMEOUT"); env != nullptr) {
        if (const auto seconds = PositiveSeconds(env))
            return *seconds;
    }
    const int profile = GetProfileInt("Database", "LoginTimeout", kDefaultLoginTimeout);
    return profile > 0 ? profile : kDefaultLoginTimeout;
}
