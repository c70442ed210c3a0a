#pragma once
#include "support/CUniqueFd.h"

#include <thread>

// While it lives, Ctrl-C does not end the process at once but is noted, and every database
// statement that runs is cancelled from a thread of its own (a statement blocked by a lock
// never returns to see a flag); statements started later fail at once. The job then fails
// as on a database error, its transaction rolled back, and the caller ends the run where it
// can stop cleanly. Between tables of the restore the progress display acts on it too.
class CInterruptWatch {
public:
    CInterruptWatch();
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    // Whether Ctrl-C was pressed while a watch was in place.
    static bool Requested();

    // The signal handler wakes the watcher through it.
    struct WakePipe {
        CUniqueFd read;
        CUniqueFd write;
    };

private:
    void Watch(const std::stop_token& stop) const;

    WakePipe m_wake;
    std::jthread m_watcher;  // last: it starts once the pipe is there
};
