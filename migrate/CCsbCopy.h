#pragma once
#include "support/CUniqueFd.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

// A private copy of system.csb for the migration to read instead of the file itself, so that
// a file overwritten while the migration runs cannot bring in rows of two versions. A file
// written to a moment ago may be in the middle of being written: it is copied once it has
// stood still for a while. After the copy is taken the file is read once more through the
// same descriptor and compared with it, and a file written to meanwhile fails the copy; the
// migration looks again just before its COMMIT (Unchanged), since a writer that pauses
// longer than the wait may have been caught half-way. The copy has no name (it is unlinked
// as soon as it is made), keeps the file's holes, and nothing of it stays behind however the
// process ends.
class CCsbCopy {
public:
    enum Result { copied, changed, failed, interrupted };

    // The largest file taken: an Access database cannot grow beyond 2 GiB.
    static constexpr off_t kLargestFile = off_t{2} * 1024 * 1024 * 1024;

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
    // owner only. A file larger than kLargestFile, or one that is not a regular file, is not
    // copied. After `failed`, Error() says why; after `changed` (written to while it was
    // read, or all the time it was waited for) there is no copy; `interrupted`: `stop` said
    // true while it waited or copied, and there is no copy.
    Result Take(
        const std::string& path, const std::function<bool()>& stop = [] { return false; });

    // After a copy was taken: whether the file is still the one that was copied, as far as
    // can be told without reading it all again where that costs much: its size, modification
    // and change times, and its bytes where it is small enough (or its change time moved,
    // as a rename of it or a link to it does). `changed` when it is not.
    Result Unchanged(const std::string& path);

    // A path that opens the copy while it is held.
    std::string Path() const;
    // Gives the copy up; the space it took is free once nothing has it open.
    void Release()
    {
        m_copy = CUniqueFd();
        m_original = CUniqueFd();
    }

    const std::string& Error() const { return m_error; }

private:
    Result WaitUntilStill(struct stat& seen, const std::function<bool()>& stop) const;
    Result CopyData(int copy, off_t size, const std::string& path, const std::function<bool()>& stop);
    Result SameContent(int copy, const std::string& path);
    // `what` and `name`, with the reason that errno gives.
    Result Fail(const char* what, const std::string& name);

    const std::chrono::milliseconds m_still;
    const std::chrono::milliseconds m_patience;
    CUniqueFd m_original;    // the file as opened: a file replaced by a rename is still read whole
    struct stat m_taken {};  // what it was when the copy was taken
    CUniqueFd m_copy;
    std::string m_error;
};
