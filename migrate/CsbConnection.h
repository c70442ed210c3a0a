#pragma once
#include <string>
#include <vector>

// How the migration reaches system.csb.

// The password of system.csb: KOBALIN_CSB_PASSWORD when set and not empty, else the
// profile's [Migration] CsbPassword, else the built-in default.
std::string CsbPassword();

// The Access connection string of the file system.csb in `dir` (which ends in its separator).
// With an empty password it is the form that messages show.
std::string AccessConnectString(const std::string& dir, const std::string& password);
