#pragma once
#include <string>

// The box of a connection that could not be opened or used: `box`, with the database's words
// in it, or, once an interrupt has cancelled the database work (the connect and every call
// after it are then refused before they run), the box that says the work was interrupted.
std::string ConnectFailureBox(const std::string& box);
