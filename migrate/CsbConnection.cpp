#include "migrate/CsbConnection.h"

#include "settings/Settings.h"
#include "support/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr const char* kDefaultCsbPassword = "Lm7#vKp2!Rt9-zXy4";

bool StartsWithNoCase(const std::string& text, std::size_t at, const std::string& word)
{
    if (text.size() - at < word.size())
        return false;
    return std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char w, char t) { return std::tolower(static_cast<unsigned char>(t)) == w; });
}

// End of an attribute value that starts at `at`: a braced value ends behind its closing
// brace ("}}" stands for one brace), a plain one at the next ';' or at the end.
std::size_t ValueEnd(const std::string& text, std::size_t at)
{
    if (at < text.size() && text[at] == '{') {
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] != '}')
                continue;
            if (i + 1 < text.size() && text[i + 1] == '}')
                ++i;
            else
                return i + 1;
        }
        return text.size();
    }
    const std::size_t end = text.find(';', at);
    return end == std::string::npos ? text.size() : end;
}

void EmptyPasswordAttributes(std::string& text)
{
    const std::string key = "pwd=";
    for (std::size_t at = 0; at + key.size() <= text.size(); ++at) {
        if (!StartsWithNoCase(text, at, key))
            continue;
        const std::size_t value = at + key.size();
        text.erase(value, ValueEnd(text, value) - value);
        at = value - 1;
    }
}

}  // namespace

std::string CsbPassword()
{
    if (const char* password = std::getenv("KOBALIN_CSB_PASSWORD"); password != nullptr && *password != '\0')
        return password;
    return GetProfileString("Migration", "CsbPassword", kDefaultCsbPassword);
}

std::string AccessConnectString(const std::string& dir, const std::string& password)
{
    // An ordinary password goes in as it is; one that holds ';' or braces is braced so it
    // cannot end the attribute early.
    return std::string("Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=") + dir + "system.csb" + ";" + "Uid=;" +
           "Pwd" + "=" + ConnectValue(password) + ";";
}

std::string HideSecrets(std::string text, const std::vector<std::string>& secrets)
{
    EmptyPasswordAttributes(text);
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.erase(at, secret.size());
    }
    return text;
}
