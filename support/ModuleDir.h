#pragma once
#include <string>

// The installation directory, with its trailing '/': the executable's own directory,
// or the directory named by KOBALIN_DIR when that is set (the command-line tool's --dir
// and the tests point the programs at another installation that way).
// Every file the system keeps beside the executable is named from here.
std::string GetModuleDir();

// The executable's directory as the system reports it, with its trailing '/'.
std::string GetExecutableDir();
