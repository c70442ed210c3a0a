#pragma once
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

// A tmpfs mounted on a directory for the lifetime of the object (root only): a small one
// fills up, a read-only one cannot be written even by root. Check Mounted() and skip, with
// Error(), where the system does not allow it.
class TmpfsMount {
public:
    TmpfsMount(std::string dir, const std::string& options, bool readOnly) : m_dir(std::move(dir))
    {
        const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC | (readOnly ? MS_RDONLY : 0);
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", flags, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = std::string("cannot mount a tmpfs on ") + m_dir + ": " + std::strerror(errno);
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_dir;
    bool m_mounted = false;
    std::string m_error;
};
