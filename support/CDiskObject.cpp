/*
 * Tests a file by opening it and asking the descriptor for its type.
 */
#include "support/CDiskObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int CDiskObject::FileExists(const std::string& name)
{
    m_errorText.clear();
    if (name.empty()) {
        m_errorText = "CDiskObject internal error";
        return 0;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info {};
    // A directory also opens with O_RDONLY, so the type test is what turns it down.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? 1 : 0;
}
