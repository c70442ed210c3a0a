/*
 * Opens files named by configuration and sorts them into usable and unusable kinds, with one rule,
 * RefusedKind, deciding for both ways in. OpenNamedFile applies it to the descriptor it has just
 * opened, which is what protects a read or write. NamedFileProblems applies it to the paths with
 * stat alone, only to word the warnings, so its answer may be out of date by the time a file is
 * used.
 */
#include "support/NamedFile.h"

#include "support/Diagnostics.h"
#include "support/Profile.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Goes by the device number, 1:3 on Linux, so a link to the device is recognised too.
bool IsDevNull(const struct stat& status) { return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3); }

NamedFile Refused(std::string what)
{
    NamedFile file;
    file.kind = NamedFile::refused;
    file.what = std::move(what);
    return file;
}

// The problem of the file at `path` (`source` says whose it is), or "" when it can be used or is not
// there; a file larger than `limit` bytes (when one is given) is one too.
std::string Problem(const std::string& path, const std::string& source, const char* consequence, off_t limit = -1)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // Only stat is used here, so looking at a FIFO cannot wait and a missing log is not created.
    if (const std::string kind = RefusedKind(status); !kind.empty())
        return source + " " + path + " is " + kind + ", not a regular file: " + consequence;
    // The limit is shown in whole MiB: 1048576 bytes reads "1 MiB".
    if (limit >= 0 && S_ISREG(status.st_mode) && status.st_size > limit)
        return source + " " + path + " is larger than " + std::to_string(limit / (1024 * 1024)) +
               " MiB: " + consequence;
    return {};
}

// Gives the start of the line: "KOBALIN_LOG:" when the variable supplied the path, else a plain
// name such as "the log". An empty variable counts as unset.
std::string Named(const char* variable, const char* otherwise)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::string(variable) + ":" : otherwise;
}

}  // namespace

std::string RefusedKind(const struct stat& status)
{
    if (S_ISREG(status.st_mode) || IsDevNull(status))
        return {};
    if (S_ISFIFO(status.st_mode))
        return "a FIFO";
    if (S_ISDIR(status.st_mode))
        return "a directory";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "a device";
    if (S_ISSOCK(status.st_mode))
        return "a socket";
    return "not a file";
}

NamedFile OpenNamedFile(const std::string& path, int flags, mode_t mode)
{
    NamedFile file;
    // O_NONBLOCK keeps the open from waiting, O_NOCTTY keeps a terminal from becoming the
    // controlling one before it is refused, and O_CLOEXEC keeps the descriptor out of executed
    // programs.
    file.fd = CUniqueFd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (!file.fd.valid()) {
        const int error = errno;
        // A FIFO that nobody reads refuses a writer that will not wait; a directory, any writer.
        if (error == ENXIO)
            return Refused("a FIFO");
        if (error == EISDIR)
            return Refused("a directory");
        file.kind = error == ENOENT ? NamedFile::missing : NamedFile::failed;
        file.what = std::strerror(error);
        return file;
    }
    struct stat status {};
    // `kind` is still `failed` here, its initial value.
    if (::fstat(file.fd.get(), &status) != 0) {
        file.what = std::strerror(errno);
        file.fd = CUniqueFd();
        return file;
    }
    if (const std::string kind = RefusedKind(status); !kind.empty())
        return Refused(kind);
    file.kind = IsDevNull(status) ? NamedFile::devNull : NamedFile::regular;
    return file;
}

std::vector<std::string> NamedFileProblems()
{
    std::vector<std::string> problems = {
        Problem(LogFilePath(), Named("KOBALIN_LOG", "the log"), "nothing is logged"),
        Problem(ProfilePath(), Named("KOBALIN_PROFILE", "the profile"),
                "it is not read, and every setting it holds takes its default", kProfileLimitBytes),
    };
    if (const char* trace = std::getenv("KOBALIN_TRACE"); trace != nullptr && *trace != '\0')
        problems.push_back(Problem(trace, "KOBALIN_TRACE:", "no trace is written"));
    // Files without a problem came back as empty strings; dropping them leaves one line for each
    // problem.
    std::erase(problems, std::string());
    return problems;
}
