#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ODBC connection strings: "name=value;" pieces, where a value may stand in braces with
// every '}' doubled. Work on bytes, as the driver manager and the drivers do, so GBK text
// (whose second bytes may be '{', '}' or '\') is read the same way they read it.

struct ConnectAttribute {
    std::string name;
    std::string value;  // braces and doubled '}' removed
    bool operator==(const ConnectAttribute&) const = default;
};

std::vector<ConnectAttribute> ParseConnectString(std::string_view text);

// The value of the first attribute named `name` (any case).
std::optional<std::string> FindConnectAttribute(const std::vector<ConnectAttribute>& attributes, std::string_view name);

// A value as it must be written: in braces, '}' doubled, when it would otherwise be misread
// or hold a line break (an echo of a plain value is taken to end at the end of its line).
std::string QuoteConnectValue(std::string_view value);

// How a driver reads the values of its connection string.
enum class ConnectQuoting {
    standard,  // the ODBC standard's way: in braces every '}' doubled
    freetds,   // FreeTDS 1.3's: braces end at the first "};", and nothing between them is undone
};

// A value written for a driver that reads `quoting`'s way, so that both the driver and the
// driver manager, which reads the standard's way before it, take it for this one value; none
// where no form does. For FreeTDS a value goes plain unless it holds ';', begins with '{',
// has blanks at its ends or a line break; then in braces, as it is, where neither reader
// ends them early: it holds no "};" (FreeTDS's end) and every '}' in it stands in a pair
// (a single one is the driver manager's end). One that cannot go plain nor braced has none.
std::optional<std::string> QuoteConnectValue(std::string_view value, ConnectQuoting quoting);
// A value in braces, '}' doubled, whatever it holds (the usual form of Driver=).
std::string BraceConnectValue(std::string_view value);

// The text with the value of every password attribute a driver echoed cut out: after "pwd="
// or "password=" (any case, the name standing on its own), a braced value up to its closing
// brace, a plain one up to ';' or the end of the line, and a value the echo cut short up to
// the end of the text. Nothing else is touched, so a password that is also a word of the
// message leaves the message whole.
std::string RemovePasswordValues(std::string_view text);
