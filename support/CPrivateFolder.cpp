/*
 * Decides whether a folder, and files in it, belong to the effective user and are closed to
 * others, and says why when they are not. Open checks the folder and keeps its descriptor only
 * when it is trusted; OpenFile and PinnedPath then work relative to that descriptor, so Open must
 * succeed first. The checks use fstat on what was opened, so a name that changes meanwhile cannot
 * alter what was judged.
 */
#include "support/CPrivateFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using Verdict = CPrivateFolder::Verdict;

Verdict Found(Verdict::Kind kind, bool folder, const struct stat& status)
{
    // Keeps the permission bits and drops the file type: 0100640 becomes 0640.
    return {kind, folder, status.st_uid, static_cast<mode_t>(status.st_mode & 07777), 0};
}

Verdict Unreadable(bool folder, int error)
{
    return {error == ENOENT ? Verdict::missing : Verdict::unreadable, folder, 0, 0, error};
}

std::string Octal(mode_t mode)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode));
    return text.data();
}

}  // namespace

std::string UserName(uid_t owner)
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 1024> buffer{};
    // An unknown user, or an entry too large for the buffer, falls through to the number, such as
    // "uid 1001".
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(owner);
}

std::string CPrivateFolder::Verdict::Text() const
{
    switch (kind) {
    case trusted:
        return {};
    case missing:
        return std::string("is not there");
    case foreign:
        return "belongs to another user (" + UserName(owner) + ")";
    case shared:
        return std::string("may be ") + (folder ? "written" : "read or written") + " by others (mode " + Octal(mode) +
               ")";
    case symbolicLink:
        return "is a symbolic link";
    case notOneOfUs:
        return folder ? "is not a folder" : "is not a regular file";
    case unreadable:
        return std::string("cannot be opened: ") + std::strerror(error);
    }
    return {};
}

CPrivateFolder::Verdict CPrivateFolder::Open(const std::string& path)
{
    // Dropped first, so that after a refusal no earlier folder stays in use.
    m_fd = CUniqueFd();
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOTDIR ? Verdict{Verdict::notOneOfUs, true, 0, 0, ENOTDIR} : Unreadable(true, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return Unreadable(true, errno);
    if (status.st_uid != ::geteuid())
        return Found(Verdict::foreign, true, status);
    // Others may read the folder but not write to it: 0755 passes, 0775 does not.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Found(Verdict::shared, true, status);
    m_fd = std::move(fd);
    return Found(Verdict::trusted, true, status);
}

CPrivateFolder::Verdict CPrivateFolder::OpenFile(const std::string& name, int flags, CUniqueFd& fd,
                                                 struct stat* status) const
{
    fd = CUniqueFd();
    // O_NONBLOCK keeps the open from waiting on a named pipe, which the type check below then
    // refuses.
    CUniqueFd opened(::openat(m_fd.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.valid()) {
        const int error = errno;
        struct stat named {};
        // ELOOP may also come from links earlier in the path, so the name itself is looked at
        // before it is called a link. The error was saved because this call may change errno.
        if (error == ELOOP && ::fstatat(m_fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(named.st_mode))
            return Found(Verdict::symbolicLink, false, named);
        // A folder opened for writing fails with EISDIR; opened for reading it gets as far as the
        // type check. Both give the same verdict.
        return error == EISDIR ? Verdict{Verdict::notOneOfUs, false, 0, 0, EISDIR} : Unreadable(false, error);
    }
    struct stat seen {};
    if (::fstat(opened.get(), &seen) != 0)
        return Unreadable(false, errno);
    // Filled in before the checks, so the caller has it for a refused file too.
    if (status != nullptr)
        *status = seen;
    if (!S_ISREG(seen.st_mode))
        return Found(Verdict::notOneOfUs, false, seen);
    if (seen.st_uid != ::geteuid())
        return Found(Verdict::foreign, false, seen);
    // Stricter than for the folder: any bit for group or others refuses the file, so 0600 passes
    // and 0640 does not.
    if ((seen.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Found(Verdict::shared, false, seen);
    fd = std::move(opened);
    return Found(Verdict::trusted, false, seen);
}

std::string CPrivateFolder::PinnedPath(const std::string& name) const
{
    // With descriptor 7 this gives /proc/self/fd/7/name. It holds only in this process and while
    // the folder stays open.
    return "/proc/self/fd/" + std::to_string(m_fd.get()) + "/" + name;
}
