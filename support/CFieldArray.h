#pragma once
#include <string>
#include <vector>

// The system's list of strings.
using CFieldArray = std::vector<std::string>;
