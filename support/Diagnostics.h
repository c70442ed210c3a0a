#pragma once
#include <string>

// The program's state folder: $XDG_STATE_HOME/kobalin (~/.local/state/kobalin when
// XDG_STATE_HOME is unset).
std::string StateDir();

// The diagnostic log: KOBALIN_LOG when set, else cs.err in the state folder.
std::string LogFilePath();

// Appends one entry (cut at 40959 bytes) and a line feed to the log, which is created
// readable by its owner only. When the log cannot be opened, or is no regular file (nor
// /dev/null: see NamedFile), says so on standard output and returns; the caller goes on.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a trace to the console of the process, as the screen in place shows one (the
// desktop: the controlling terminal, in its character set; the command-line tool: standard
// error with --trace, else nowhere). KOBALIN_TRACE names a file that receives the traces
// instead, as they are (GBK); one that is no regular file (nor /dev/null) receives none.
void ConsoleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes all of `text` to `fd` with write(2), stopping early only where the descriptor
// refuses. Needs no lock and no stdio, so a thread may use it just before _exit.
void WriteAll(int fd, const std::string& text);
