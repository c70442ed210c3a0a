#pragma once
#include "support/CUniqueFd.h"

#include <sys/stat.h>

#include <string>
#include <vector>

// A file that the environment or the profile names (the log, the trace, the profile itself):
// only a regular file, or /dev/null, is used. The open never waits (a FIFO waits for its
// other end, a device may never end a read), and what was opened is looked at through its
// descriptor before a byte is read or written.
struct NamedFile {
    enum Kind { regular, devNull, missing, refused, failed };
    Kind kind = failed;
    CUniqueFd fd;      // regular, devNull
    std::string what;  // refused: what it is instead ("a FIFO", "a directory", ...); failed: the system's words

    bool Usable() const { return kind == regular || kind == devNull; }
};

// Opens `path` with `flags` (O_CREAT creates it with `mode`).
NamedFile OpenNamedFile(const std::string& path, int flags, mode_t mode = 0600);

// What a file of this kind is, when it is not one the programs use: "a FIFO", "a directory",
// "a device", "a socket"; empty for a regular file and /dev/null.
std::string RefusedKind(const struct stat& status);

// Whether the programs' named files can be used as they are: the log, the trace (when
// KOBALIN_TRACE names one) and the profile. One line (English) for each that cannot, for a
// program to say when it starts; the files themselves are refused wherever they are used.
std::vector<std::string> NamedFileProblems();
