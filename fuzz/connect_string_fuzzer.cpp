// Connection strings: any text parses into well-formed attributes; a value written with
// QuoteConnectValue or BraceConnectValue reads back as itself and adds no attribute; cutting
// password values out of an echo leaves no password value, however the echo was cut short.
#include "FuzzCheck.h"
#include "db/OdbcConnectString.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool IsPasswordName(std::string_view name)
{
    const std::string lower = Lower(name);
    return lower == "pwd" || lower == "password";
}

// For texts written by the quoting functions and echoes of them cut short. (In other text a
// plain value ends, for the cutting, at the end of its line, which the parser reads on.)
void CheckNoPasswordValue(std::string_view text)
{
    for (const ConnectAttribute& attribute : ParseConnectString(RemovePasswordValues(text))) {
        if (IsPasswordName(attribute.name))
            FuzzCheck(attribute.value.empty(), "no password value is left");
    }
}

void CheckAnyText(std::string_view text)
{
    for (const ConnectAttribute& attribute : ParseConnectString(text)) {
        FuzzCheck(!attribute.name.empty(), "an attribute has a name");
        FuzzCheck(attribute.name.find_first_of(";=") == std::string::npos, "a name holds no ';' or '='");
    }
    const std::string clean = RemovePasswordValues(text);
    FuzzCheck(clean.size() <= text.size(), "cutting password values only removes");
    const std::string lower = Lower(text);
    if (lower.find("pwd") == std::string::npos && lower.find("password") == std::string::npos)
        FuzzCheck(clean == text, "a text without a password name stays whole");
}

// Fields separated by NUL bytes, taken in pairs as name and value.
std::vector<ConnectAttribute> Attributes(std::string_view text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end = text.find('\0'); end != std::string_view::npos; end = text.find('\0', start)) {
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    fields.emplace_back(text.substr(start));
    std::vector<ConnectAttribute> attributes;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::string& name = fields[i];
        // Only names that the parser can give back: not empty, no ';' or '=', no blank at an end.
        const bool usable = !name.empty() && name.find_first_of(";=") == std::string::npos &&
                            name.find_first_not_of(" \t") == 0 && name.find_last_not_of(" \t") == name.size() - 1;
        if (usable)
            attributes.push_back({name, fields[i + 1]});
    }
    return attributes;
}

std::string Join(const std::vector<ConnectAttribute>& attributes, bool braceAll)
{
    std::string text;
    for (const ConnectAttribute& a : attributes)
        text += a.name + "=" + (braceAll ? BraceConnectValue(a.value) : QuoteConnectValue(a.value)) + ";";
    return text;
}

void CheckWritten(const std::vector<ConnectAttribute>& attributes, std::size_t cut)
{
    for (const bool braceAll : {false, true}) {
        const std::string text = Join(attributes, braceAll);
        FuzzCheck(ParseConnectString(text) == attributes, "written values read back as themselves");
        CheckNoPasswordValue(text);
        CheckNoPasswordValue(std::string_view(text).substr(0, cut % (text.size() + 1)));
        // A password that shows nowhere else in the text, before or after the cutting, is
        // gone once cut out.
        const std::string clean = RemovePasswordValues(text);
        for (const ConnectAttribute& a : attributes) {
            if (!IsPasswordName(a.name) || a.value.size() < 2)
                continue;
            std::vector<ConnectAttribute> others = attributes;
            for (ConnectAttribute& other : others) {
                if (IsPasswordName(other.name))
                    other.value.clear();
            }
            const std::string withoutPasswords = Join(others, braceAll);
            if (withoutPasswords.find(a.value) == std::string::npos &&
                RemovePasswordValues(withoutPasswords).find(a.value) == std::string::npos)
                FuzzCheck(clean.find(a.value) == std::string::npos, "the password is cut out");
        }
    }
    if (attributes.size() >= 4) {
        const ConnectionSettings settings{attributes[0].value, attributes[1].value, attributes[2].value,
                                          attributes[3].value};
        const std::vector<ConnectAttribute> expected{{"Driver", "SQL Server"},
                                                     {"Server", settings.server},
                                                     {"Database", settings.database},
                                                     {"Uid", settings.user},
                                                     {"pwd", settings.password}};
        FuzzCheck(ParseConnectString(ServerConnectString(settings)) == expected,
                  "the settings make exactly the five attributes");
    }
}

}  // namespace

// Input: one byte choosing the check and where an echo is cut short, then the text: any
// text, or NUL-separated names and values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text = FuzzText(data, size).substr(1);
    if (data[0] % 2 == 0)
        CheckAnyText(text);
    else
        CheckWritten(Attributes(text), data[0] * text.size() / 256);
    return 0;
}
