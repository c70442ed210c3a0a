/*
 * Changes one environment variable of the test process for a scope and puts the earlier state back
 * at its end, with a helper that reads a variable as printable text.
 */
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with nullopt, removes) an environment variable for the lifetime of the object.
class EnvScope {
public:
    EnvScope(std::string name, const std::optional<std::string>& value) : m_name(std::move(name))
    {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(m_name.c_str()))
            m_previous = old;
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ~EnvScope()
    {
        // An empty optional means the variable did not exist, so it is removed rather than set to
        // an empty value.
        if (m_previous)
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    // A copy would restore the variable a second time, at the wrong moment.
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

inline std::string EnvValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "<unset>";
}
