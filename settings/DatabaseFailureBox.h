#pragma once
#include <string>

// The box of database work that failed: `box`, with the database's words in it, or, once an
// interrupt has cancelled the work (every call is then refused before it runs, the connect
// included, and the one running is cancelled), the box that says the work was interrupted.
std::string DatabaseFailureBox(const std::string& box);
