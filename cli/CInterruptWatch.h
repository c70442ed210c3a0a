#pragma once

// While it lives, Ctrl-C does not end the process at once but is noted, to be acted on
// where a run can stop cleanly: between tables of the restore, or after the migration.
class CInterruptWatch {
public:
    CInterruptWatch();
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    // Whether Ctrl-C was pressed while a watch was in place.
    static bool Requested();
};
