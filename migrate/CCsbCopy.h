#pragma once
#include "support/CUniqueFd.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

// A private copy of system.csb for the migration to read instead of the file itself, so that
// a file overwritten while the migration runs cannot bring in rows of two versions. A file
// written to a moment ago may be in the middle of being written: it is copied once it has
// stood still for a while. After the copy is taken the file is read once more through the
// same descriptor and compared with it, and a file written to meanwhile fails the copy. The
// copy has no name (it is unlinked as soon as it is made), so nothing of it stays behind
// however the process ends.
class CCsbCopy {
public:
    enum Result { copied, changed, failed };

    // `still`: how long the file must have stood still, well above the pauses of a writer
    // (a write held back for the disk waits up to 200 ms); `patience`: how long to wait for that.
    explicit CCsbCopy(std::chrono::milliseconds still = std::chrono::milliseconds(500),
                      std::chrono::milliseconds patience = std::chrono::seconds(5))
        : m_still(still), m_patience(patience)
    {
    }
    CCsbCopy(const CCsbCopy&) = delete;
    CCsbCopy& operator=(const CCsbCopy&) = delete;

    // Copies the file at `path` into a new file under TMPDIR (else /tmp), readable by its
    // owner only. After `failed`, Error() says why; after `changed` (written to while it was
    // read, or all the time it was waited for) there is no copy.
    Result Take(const std::string& path);

    // A path that opens the copy while it is held.
    std::string Path() const;
    // Gives the copy up; the space it took is free once nothing has it open.
    void Release() { m_copy = CUniqueFd(); }

    const std::string& Error() const { return m_error; }

private:
    bool WaitUntilStill(int fd, struct stat& seen) const;
    Result SameContent(int original, int copy, const std::string& path);
    // `what` and `name`, with the reason that errno gives.
    Result Fail(const char* what, const std::string& name);

    const std::chrono::milliseconds m_still;
    const std::chrono::milliseconds m_patience;
    CUniqueFd m_copy;
    std::string m_error;
};
