#pragma once
#include <string>

// The progress bar's line, in the terminal's character set: title, bar, percentage and
// caption, cut so that it fills at most columns - 1 cells (the last cell would wrap on
// some terminals). The caption goes first, then the bar shrinks, then the title.
std::string BarLine(const std::string& title, const std::string& caption, int percent, int columns);

// The cells a text takes on the terminal (wide characters two), as the locale reads it.
int DisplayWidth(const std::string& text);

// The columns of the terminal on `fd`, asked at each call so that a resize shows at once;
// 80 when it does not say.
int TerminalColumns(int fd);
