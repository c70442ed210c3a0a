/*
 * Move-only holder: the descriptor passes between objects by move, and -1 marks one that owns
 * nothing.
 */
#pragma once
#include <unistd.h>

#include <utility>

// Owns one file descriptor and closes it.
class CUniqueFd {
public:
    explicit CUniqueFd(int fd = -1) : m_fd(fd) {}
    ~CUniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // The old descriptor goes to `other`, which closes it when destroyed.
    CUniqueFd& operator=(CUniqueFd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};
