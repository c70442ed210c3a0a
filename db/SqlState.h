#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// The five characters of an ODBC SQLSTATE ("HY008"), compared as a value; empty where a
// driver gives none (mdbtools).
class SqlState {
public:
    constexpr SqlState() = default;
    // From a literal of exactly five characters, so a mistyped state does not compile.
    constexpr SqlState(const char (&code)[6]) { std::copy_n(code, 5, m_code.begin()); }
    // From what a driver wrote: up to five characters, fewer taken as they are.
    static constexpr SqlState FromText(std::string_view text)
    {
        SqlState state;
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 5), state.m_code.begin());
        return state;
    }

    constexpr std::string_view text() const
    {
        return {m_code.data(),
                static_cast<std::size_t>(std::find(m_code.begin(), m_code.end(), '\0') - m_code.begin())};
    }
    constexpr bool empty() const { return m_code[0] == '\0'; }
    friend constexpr bool operator==(const SqlState&, const SqlState&) = default;

private:
    std::array<char, 5> m_code{};
};

// The states the layer tells apart.
namespace SqlStates {
inline constexpr SqlState kRightTruncated = "01004";  // string data, right truncated (a warning)
inline constexpr SqlState kCancelled = "HY008";       // operation cancelled
inline constexpr SqlState kTimeoutExpired = "HYT00";  // the statement's time limit ran out
inline constexpr SqlState kQueryCanceled = "57014";   // PostgreSQL: cancel request or statement_timeout
inline constexpr SqlState kGivenUp = "HYT01";         // the layer's: its server stopped answering, given up on
}  // namespace SqlStates
