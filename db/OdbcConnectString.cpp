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

bool IsNameByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Length of "pwd=" or "password=" at text[at] (any case, blanks allowed before '='), else 0.
std::size_t PasswordKeyLength(std::string_view text, std::size_t at)
{
    for (const std::string_view name : {std::string_view("password"), std::string_view("pwd")}) {
        if (!SameName(text.substr(at, name.size()), name))
            continue;
        std::size_t end = at + name.size();
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
            ++end;
        if (end < text.size() && text[end] == '=')
            return end + 1 - at;
    }
    return 0;
}

// Where the value that starts at `start` ends: past its closing brace, at ';' or a line
// break, or at the end of the text when the echo stops inside it.
std::size_t ValueEnd(std::string_view text, std::size_t start)
{
    if (start < text.size() && text[start] == '{') {
        std::size_t end = start;
        ReadBraced(text, end);
        return end;
    }
    return std::min(text.find_first_of(";\r\n", start), text.size());
}

bool HasLineBreak(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

// Whether FreeTDS and the driver manager both take "{value}" for `value`: FreeTDS ends the
// braces at the first '}' followed by ';', the driver manager at the first '}' not doubled.
bool FreetdsBracesHold(std::string_view value)
{
    if (value.find("};") != std::string_view::npos)
        return false;
    std::size_t closing = 0;  // the '}' just before, counted
    for (const char c : value) {
        if (c == '}') {
            ++closing;
        } else if (closing % 2 != 0) {
            return false;
        } else {
            closing = 0;
        }
    }
    return closing % 2 == 0;
}

std::optional<std::string> FreetdsValue(std::string_view value)
{
    // Both read a plain value up to the next ';', and one that begins with '{' as braced.
    const bool plainReadsBack = value.find(';') == std::string_view::npos && !value.starts_with('{');
    const bool bracesWanted = !plainReadsBack || Trim(value) != value || HasLineBreak(value);
    if (bracesWanted && FreetdsBracesHold(value))
        return "{" + std::string(value) + "}";
    if (plainReadsBack)
        return std::string(value);
    return std::nullopt;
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

std::optional<std::string> FindConnectAttribute(const std::vector<ConnectAttribute>& attributes, std::string_view name)
{
    for (const ConnectAttribute& attribute : attributes) {
        if (SameName(attribute.name, name))
            return attribute.value;
    }
    return std::nullopt;
}

std::string QuoteConnectValue(std::string_view value)
{
    const bool plain = value.find_first_of(";{}\r\n") == std::string_view::npos && Trim(value) == value;
    return plain ? std::string(value) : BraceConnectValue(value);
}

std::optional<std::string> QuoteConnectValue(std::string_view value, ConnectQuoting quoting)
{
    switch (quoting) {
    case ConnectQuoting::standard:
        return QuoteConnectValue(value);
    case ConnectQuoting::freetds:
        return FreetdsValue(value);
    }
    return std::nullopt;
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

std::string RemovePasswordValues(std::string_view text)
{
    std::string clean;
    bool inName = false;  // the previous character may belong to a longer name ("xpwd=")
    std::size_t at = 0;
    while (at < text.size()) {
        if (const std::size_t key = inName ? 0 : PasswordKeyLength(text, at); key != 0) {
            clean.append(text.substr(at, key));
            at = ValueEnd(text, at + key);
            continue;
        }
        // Whole characters only: the second byte of a GBK character never starts a name.
        const std::size_t width = CharacterWidth(text, at);
        inName = width == 1 && IsNameByte(text[at]);
        clean.append(text.substr(at, width));
        at += width;
    }
    return clean;
}
