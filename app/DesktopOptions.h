#pragma once
#include <optional>
#include <ostream>

// The options the desktop program answers itself, before the window system starts, so that
// they work without a display: --help and --version. The exit code when one was given;
// nothing otherwise (the arguments are then Qt's).
std::optional<int> AnswerDesktopOptions(int argc, const char* const* argv, std::ostream& out);
