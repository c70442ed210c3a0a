#pragma once

// The exit codes of kobalin-cli (listed in docs/operating.md and kobalin-cli(1)).
enum ExitCode : int {
    kExitOk = 0,           // done as asked (init: migrated from system.csb)
    kExitFailed = 1,       // check found a problem; an unknown seed section; a snapshot folder not to be trusted
    kExitUsage = 2,        // bad command line, a password offered as an argument
    kExitRestored = 3,     // init: system.csb not migrated, the built-in data restored instead
    kExitTableFailed = 4,  // a table could not be filled; migrate: nothing was migrated
    kExitNoServer = 5,     // no usable system.cfg, or the server could not be reached
    kExitRefused = 6,      // input refused (passwords differ, text GBK cannot hold); nothing written
    kExitNotSaved = 7,     // system.cfg could not be written; the old file is unchanged
    kExitBusy = 8,         // another initialisation is running (or the run lock cannot be taken); nothing changed
    kExitNotKept =
        9,  // a copy of the current data could not be kept (or not in a folder to be trusted); nothing changed
    kExitCommitUnknown = 10,  // the server stopped answering during a COMMIT: whether it was carried out is unknown
    kExitUndoRefused = 11,    // undo: no such snapshot, or it cannot be put back as it is or trusted; nothing changed
    kExitInterrupted = 130,   // Ctrl-C: the running statement cancelled, its transaction rolled back
};

// What each exit code means, in the words of the --help footer, in the order it lists them.
struct ExitCodeMeaning {
    ExitCode code;
    const char* meaning;
};

inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitOk, "done"},
    {kExitFailed, "check found a problem, no such seed section, or a snapshot folder that cannot be trusted"},
    {kExitUsage, "bad command line"},
    {kExitRestored, "init restored the built-in data instead of migrating"},
    {kExitTableFailed,
     "a table could not be filled, or a database error or the loss of the server's lock stopped the run"},
    {kExitNoServer, "no usable system.cfg or server unreachable"},
    {kExitRefused, "input refused, nothing written"},
    {kExitNotSaved, "system.cfg could not be written"},
    {kExitBusy, "another initialisation is running, nothing changed"},
    {kExitNotKept, "no copy of the current data could be kept, nothing changed"},
    {kExitCommitUnknown, "the server stopped answering during a COMMIT, its outcome unknown"},
    {kExitUndoRefused, "undo refused, nothing changed"},
    {kExitInterrupted, "interrupted by Ctrl-C"},
};
