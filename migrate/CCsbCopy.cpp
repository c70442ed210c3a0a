#include "migrate/CCsbCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::chrono::milliseconds kLookAgain{50};
// Up to this size the file is read again in full before the COMMIT: a few milliseconds.
constexpr off_t kCheapToCompare = off_t{64} * 1024 * 1024;

std::string TempDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Up to `size` bytes at `offset`, fewer only at the end of the file; -1 on an error.
ssize_t ReadAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool WriteAt(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool AllZero(const char* data, std::size_t size)
{
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// Where the next data at or after `at` begins in the file: the size where only a hole
// follows; `at` itself where the file system cannot tell (everything counts as data).
off_t NextData(int fd, off_t at, off_t size)
{
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data >= 0)
        return std::min(data, size);
    return errno == ENXIO ? size : at;
}

// Where the data that begins at `at` ends: the next hole, or the size.
off_t NextHole(int fd, off_t at, off_t size)
{
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    return hole >= 0 ? std::min(hole, size) : size;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The size and the modification time that a write leaves (a write that put the same bytes
// back is caught by the time). Not the change time: a rename of the file, or a link made to
// it, moves that while the descriptor still reads the file whole.
bool SameSizeAndTime(const struct stat& before, const struct stat& after)
{
    return before.st_size == after.st_size && SameTime(before.st_mtim, after.st_mtim);
}

// How long ago `time` is by the clock; below zero for a time ahead of it.
std::chrono::nanoseconds Age(const timespec& time)
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return since - (std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
}

}  // namespace

CCsbCopy::Result CCsbCopy::Fail(const char* what, const std::string& name)
{
    const int error = errno;
    m_copy = CUniqueFd();
    m_error = what + name + ": " + std::generic_category().message(error);
    return failed;
}

// The file stands still when it was last written m_still ago or earlier, or, where its time
// cannot be trusted against the clock (a file server's own), when it is seen not to change
// for m_still. `seen` is what the file was found to be last.
CCsbCopy::Result CCsbCopy::WaitUntilStill(struct stat& seen, const std::function<bool()>& stop) const
{
    const auto start = std::chrono::steady_clock::now();
    auto stillSince = start;
    for (;;) {
        if (stop())
            return interrupted;
        const auto now = std::chrono::steady_clock::now();
        if (Age(seen.st_mtim) >= m_still || now - stillSince >= m_still)
            return copied;
        if (now - start >= m_patience)
            return changed;
        std::this_thread::sleep_for(kLookAgain);
        struct stat again {};
        if (::fstat(m_original.get(), &again) == 0 && !SameSizeAndTime(seen, again)) {
            seen = again;
            stillSince = std::chrono::steady_clock::now();
        }
    }
}

CCsbCopy::Result CCsbCopy::Take(const std::string& path, const std::function<bool()>& stop)
{
    Release();
    m_error.clear();
    // One descriptor for every reading: a file replaced by a rename meanwhile is read whole.
    // Not waiting: a FIFO would wait for a writer.
    m_original = CUniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat before {};
    if (!m_original.valid() || ::fstat(m_original.get(), &before) != 0)
        return Fail("cannot read ", path);
    if (S_ISDIR(before.st_mode)) {
        errno = EISDIR;
        return Fail("cannot read ", path);
    }
    if (!S_ISREG(before.st_mode)) {
        m_error = "cannot read " + path + ": not a regular file";
        return failed;
    }
    if (before.st_size > kLargestFile) {
        m_error = path + " is larger than an Access database can be (2 GiB): it is not read";
        return failed;
    }
    if (const Result still = WaitUntilStill(before, stop); still != copied)
        return still;
    const std::string dir = TempDirectory();
    std::string name = dir + "/kobalin-csb-XXXXXX";
    CUniqueFd copy(::mkostemp(name.data(), O_CLOEXEC));
    if (!copy.valid())
        return Fail("cannot make a private copy of system.csb in ", dir);
    ::unlink(name.c_str());

    if (const Result done = CopyData(copy.get(), before.st_size, path, stop); done != copied)
        return done;
    m_copy = std::move(copy);
    const Result same = SameContent(m_copy.get(), path);
    struct stat after {};
    if (same != copied || ::fstat(m_original.get(), &after) != 0 || !SameSizeAndTime(before, after)) {
        m_copy = CUniqueFd();
        return same == failed ? failed : changed;
    }
    m_taken = before;
    return copied;
}

// The first `size` bytes of the file into `copy`, leaving out its holes and its runs of
// zeros, so that a sparse file costs the copy no more than its data. Bytes beyond `size`
// (a file that grew) make it `changed`.
CCsbCopy::Result CCsbCopy::CopyData(int copy, off_t size, const std::string& path, const std::function<bool()>& stop)
{
    const int original = m_original.get();
    std::vector<char> chunk(kChunkBytes);
    for (off_t at = NextData(original, 0, size); at < size;) {
        const off_t end = NextHole(original, at, size);
        for (; at < end; at += static_cast<off_t>(chunk.size())) {
            if (stop())
                return interrupted;
            const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(chunk.size()), end - at));
            const ssize_t n = ReadAt(original, chunk.data(), want, at);
            if (n < 0)
                return Fail("cannot read ", path);
            if (static_cast<std::size_t>(n) < want)
                return changed;  // shorter than it was
            if (!AllZero(chunk.data(), want) && !WriteAt(copy, chunk.data(), want, at))
                return Fail("cannot write a private copy of system.csb in ", TempDirectory());
        }
        at = NextData(original, end, size);
    }
    if (::ftruncate(copy, size) != 0)
        return Fail("cannot write a private copy of system.csb in ", TempDirectory());
    char beyond = 0;
    return ReadAt(original, &beyond, 1, size) == 0 ? copied : changed;
}

// Whether the file, read once more, still holds what its copy holds. Where both have a hole
// there is nothing to read.
CCsbCopy::Result CCsbCopy::SameContent(int copy, const std::string& path)
{
    const int original = m_original.get();
    std::vector<char> read(kChunkBytes);
    std::vector<char> kept(kChunkBytes);
    struct stat status {};
    if (::fstat(copy, &status) != 0)
        return Fail("cannot read the private copy of ", path);
    const off_t size = status.st_size;
    for (off_t at = 0; at < size;) {
        const off_t data = std::min(NextData(original, at, size), NextData(copy, at, size));
        if (data > at) {
            at = data;
            continue;
        }
        const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(read.size()), size - at));
        const ssize_t n = ReadAt(original, read.data(), want, at);
        if (n < 0)
            return Fail("cannot read ", path);
        const ssize_t m = ReadAt(copy, kept.data(), want, at);
        if (m < 0)
            return Fail("cannot read the private copy of ", path);
        if (n != m || std::memcmp(read.data(), kept.data(), static_cast<std::size_t>(n)) != 0)
            return changed;
        at += static_cast<off_t>(want);
    }
    char beyond = 0;
    return ReadAt(original, &beyond, 1, size) == 0 ? copied : changed;
}

CCsbCopy::Result CCsbCopy::Unchanged(const std::string& path)
{
    struct stat now {};
    if (!m_original.valid() || !m_copy.valid() || ::fstat(m_original.get(), &now) != 0)
        return Fail("cannot read ", path);
    if (!SameSizeAndTime(m_taken, now))
        return changed;
    const bool touched = !SameTime(m_taken.st_ctim, now.st_ctim);
    if (now.st_size > kCheapToCompare && !touched)
        return copied;
    return SameContent(m_copy.get(), path);
}

std::string CCsbCopy::Path() const { return "/proc/self/fd/" + std::to_string(m_copy.get()); }
