#pragma once
#include <string>

// The Access connection string of the file system.csb in `dir` (which ends in its separator).
// With an empty password it is the form that messages show.
std::string AccessConnectString(const std::string& dir, const std::string& password);

// The same for an Access file at `path`, whatever its name.
std::string AccessFileConnectString(const std::string& path, const std::string& password);
