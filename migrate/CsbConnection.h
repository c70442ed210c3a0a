#pragma once
#include <string>
#include <vector>

// How the migration reaches system.csb, and how its messages keep passwords out.

// The password of system.csb: KOBALIN_CSB_PASSWORD when set and not empty, else the
// profile's [Migration] CsbPassword, else the built-in default.
std::string CsbPassword();

// The Access connection string of the file system.csb in `dir` (which ends in its separator).
// With an empty password it is the form that messages show.
std::string AccessConnectString(const std::string& dir, const std::string& password);

// The text with the value of every pwd= attribute emptied and every secret taken out,
// for a driver message that may echo a connection string.
std::string HideSecrets(std::string text, const std::vector<std::string>& secrets);
