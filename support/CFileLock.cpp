/*
 * Takes a flock lock without waiting and keeps it by holding the descriptor open.
 */
#include "support/CFileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

CFileLock::Result CFileLock::TryLock(const std::string& path)
{
    // A lock already held is given up first, so a busy or failed retry leaves this object without
    // one.
    Unlock();
    m_error.clear();
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        m_error = std::strerror(errno);
        return failed;
    }
    int result = 0;
    do
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK)
            return busy;
        m_error = std::strerror(errno);
        return failed;
    }
    m_fd = std::move(fd);
    return held;
}

void CFileLock::Unlock() { m_fd = CUniqueFd(); }
