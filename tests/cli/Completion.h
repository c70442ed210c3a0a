#pragma once
#include <set>
#include <string>
#include <vector>

// What the bash completion of kobalin-cli offers when the command line is the program
// followed by `words`, the last one being completed: bash with the completion loaded and
// COMP_WORDS set, as bash sets them at a Tab.
std::set<std::string> Complete(const std::vector<std::string>& words);
