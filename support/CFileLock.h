#pragma once
#include "support/CUniqueFd.h"

#include <string>

// An exclusive lock on a file or a directory (flock), held while the object lives. Every
// process that locks the same file through another open conflicts with it, whoever runs
// it; the operating system releases it when the process ends, however it ends.
class CFileLock {
public:
    enum Result { held, busy, failed };

    CFileLock() = default;
    CFileLock(CFileLock&&) noexcept = default;
    CFileLock& operator=(CFileLock&&) noexcept = default;

    // Tries to take the lock on `path` without waiting. Opening for reading is enough, so a
    // directory the user may not write to can be locked. On `failed`, Error() says why.
    Result TryLock(const std::string& path);
    void Unlock();
    bool IsHeld() const { return m_fd.valid(); }
    const std::string& Error() const { return m_error; }

private:
    CUniqueFd m_fd;
    std::string m_error;
};
