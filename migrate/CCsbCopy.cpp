#include "migrate/CCsbCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::chrono::milliseconds kLookAgain{50};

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

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Equal contents are the proof; the modification time adds what a write that put the same
// bytes back would leave. (Not the change time: the file renamed away or replaced by a rename
// changes that, and the descriptor still reads the file whole.)
bool Unchanged(const struct stat& before, const struct stat& after)
{
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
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
bool CCsbCopy::WaitUntilStill(int fd, struct stat& seen) const
{
    const auto start = std::chrono::steady_clock::now();
    auto stillSince = start;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (Age(seen.st_mtim) >= m_still || now - stillSince >= m_still)
            return true;
        if (now - start >= m_patience)
            return false;
        std::this_thread::sleep_for(kLookAgain);
        struct stat again {};
        if (::fstat(fd, &again) == 0 && !Unchanged(seen, again)) {
            seen = again;
            stillSince = std::chrono::steady_clock::now();
        }
    }
}

CCsbCopy::Result CCsbCopy::Take(const std::string& path)
{
    m_copy = CUniqueFd();
    m_error.clear();
    // One descriptor for every reading: a file replaced by a rename meanwhile is read whole.
    const CUniqueFd original(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat before {};
    if (!original.valid() || ::fstat(original.get(), &before) != 0)
        return Fail("cannot read ", path);
    if (!WaitUntilStill(original.get(), before))
        return changed;
    const std::string dir = TempDirectory();
    std::string name = dir + "/kobalin-csb-XXXXXX";
    CUniqueFd copy(::mkostemp(name.data(), O_CLOEXEC));
    if (!copy.valid())
        return Fail("cannot make a private copy of system.csb in ", dir);
    ::unlink(name.c_str());

    std::vector<char> chunk(kChunkBytes);
    off_t size = 0;
    for (ssize_t n = 0; (n = ReadAt(original.get(), chunk.data(), chunk.size(), size)) != 0; size += n) {
        if (n < 0)
            return Fail("cannot read ", path);
        if (!WriteAll(copy.get(), chunk.data(), static_cast<std::size_t>(n)))
            return Fail("cannot write a private copy of system.csb in ", dir);
    }
    const Result same = SameContent(original.get(), copy.get(), path);
    struct stat after {};
    if (same != copied || ::fstat(original.get(), &after) != 0 || !Unchanged(before, after) || after.st_size != size)
        return same == failed ? failed : changed;
    m_copy = std::move(copy);
    return copied;
}

// Whether the file, read once more, still holds what its copy holds.
CCsbCopy::Result CCsbCopy::SameContent(int original, int copy, const std::string& path)
{
    std::vector<char> read(kChunkBytes);
    std::vector<char> kept(kChunkBytes);
    for (off_t at = 0;; at += static_cast<off_t>(read.size())) {
        const ssize_t n = ReadAt(original, read.data(), read.size(), at);
        if (n < 0)
            return Fail("cannot read ", path);
        const ssize_t m = ReadAt(copy, kept.data(), kept.size(), at);
        if (m < 0)
            return Fail("cannot read the private copy of ", path);
        if (n != m || std::memcmp(read.data(), kept.data(), static_cast<std::size_t>(n)) != 0)
            return changed;
        if (n < static_cast<ssize_t>(read.size()))
            return copied;
    }
}

std::string CCsbCopy::Path() const { return "/proc/self/fd/" + std::to_string(m_copy.get()); }
