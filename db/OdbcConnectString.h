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
std::optional<std::string> FindConnectAttribute(const std::vector<ConnectAttribute>& attributes,
                                                std::string_view name);

// A value as it must be written: in braces, '}' doubled, when it would otherwise be misread.
std::string QuoteConnectValue(std::string_view value);
// A value in braces, '}' doubled, whatever it holds (the usual form of Driver=).
std::string BraceConnectValue(std::string_view value);

// The password values a connection string carries (PWD and PASSWORD), in every form a
// message might echo them: as given, and braced.
std::vector<std::string> ConnectSecrets(std::string_view connect);

// The text without any password: the value after every "pwd=" or "password=" (any case)
// and every literal occurrence of a secret are removed.
std::string RemoveSecrets(std::string_view text, const std::vector<std::string>& secrets);
