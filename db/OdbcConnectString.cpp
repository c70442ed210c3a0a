#include "db/OdbcConnectString.h"

#include "support/Tokenizer.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads a braced value starting at text[pos] == '{'. Returns the decoded value and moves
// pos past the closing brace (or to the end when it is missing).
std::string ReadBraced(std::string_view text, std::size_t& pos)
{
    std::string value;
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c != '}') {
            value += c;
        } else if (pos < text.size() && text[pos] == '}') {
            value += '}';
            ++pos;
        } else {
            break;
        }
    }
    return value;
}

// Position in `text` at or after `from` where `word` starts, compared in any case.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from)
{
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        if (SameName(text.substr(i, word.size()), word))
            return i;
    }
    return std::string_view::npos;
}

bool IsPasswordName(std::string_view name) { return SameName(name, "pwd") || SameName(name, "password"); }

// Removes the value after each "<key>=" in the text.
std::string RemoveValuesAfter(std::string text, std::string_view key)
{
    std::size_t at = 0;
    while ((at = FindNoCase(text, key, at)) != std::string::npos) {
        const std::size_t start = at + key.size();
        std::size_t end = start;
        if (end < text.size() && text[end] == '{')
            ReadBraced(text, end);
        else
            end = std::min(text.find_first_of(";\n", start), text.size());
        text.erase(start, end - start);
        at = start;
    }
    return text;
}

}  // namespace

std::vector<ConnectAttribute> ParseConnectString(std::string_view text)
{
    std::vector<ConnectAttribute> attributes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of(";=", pos), text.size());
        if (end == text.size() || text[end] == ';') {
            pos = end + 1;  // a piece without '=' carries nothing
            continue;
        }
        ConnectAttribute attribute{std::string(Trim(text.substr(pos, end - pos))), {}};
        pos = end + 1;
        if (pos < text.size() && text[pos] == '{') {
            attribute.value = ReadBraced(text, pos);
            pos = std::min(text.find(';', pos), text.size());  // anything up to ';' is ignored
        } else {
            const std::size_t stop = std::min(text.find(';', pos), text.size());
            attribute.value = std::string(text.substr(pos, stop - pos));
            pos = stop;
        }
        ++pos;
        if (!attribute.name.empty())
            attributes.push_back(std::move(attribute));
    }
    return attributes;
}

std::optional<std::string> FindConnectAttribute(const std::vector<ConnectAttribute>& attributes,
                                                std::string_view name)
{
    for (const ConnectAttribute& attribute : attributes) {
        if (SameName(attribute.name, name))
            return attribute.value;
    }
    return std::nullopt;
}

std::string QuoteConnectValue(std::string_view value)
{
    const bool plain = value.find_first_of(";{}") == std::string_view::npos && Trim(value) == value;
    return plain ? std::string(value) : BraceConnectValue(value);
}

std::string BraceConnectValue(std::string_view value)
{
    std::string quoted = "{";
    for (const char c : value) {
        quoted += c;
        if (c == '}')
            quoted += '}';
    }
    return quoted + "}";
}

std::vector<std::string> ConnectSecrets(std::string_view connect)
{
    std::vector<std::string> secrets;
    for (const ConnectAttribute& attribute : ParseConnectString(connect)) {
        if (!IsPasswordName(attribute.name) || attribute.value.empty())
            continue;
        secrets.push_back(attribute.value);
        secrets.push_back(QuoteConnectValue(attribute.value));
    }
    return secrets;
}

std::string RemoveSecrets(std::string_view text, const std::vector<std::string>& secrets)
{
    std::string clean = RemoveValuesAfter(RemoveValuesAfter(std::string(text), "pwd="), "password=");
    std::vector<std::string> longestFirst = secrets;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : longestFirst) {
        if (secret.empty())
            continue;
        // Only whole characters: a secret never matches the trail byte of a GBK character.
        // Removing one occurrence may join the pieces around it into another: search anew.
        for (std::size_t at = FindSeparator(clean, secret); at != std::string::npos;
             at = FindSeparator(clean, secret))
            clean.erase(at, secret.size());
    }
    return clean;
}
