/*
 * Makes and removes test directories, overrides KOBALIN_DIR for a scope, and reads and writes
 * whole files as raw bytes.
 */
#include "common/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string WorkDir()
{
    const char* work = std::getenv("KOBALIN_TEST_WORK");
    return work != nullptr && *work != '\0' ? work : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(WorkDir()) {}

TempDir::TempDir(const std::string& where)
{
    const std::filesystem::path base = where;
    std::filesystem::create_directories(base);
    std::string pattern = (base / "kobalin-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so afterwards `pattern` holds the
    // real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed under " + base.string());
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

ModuleDirScope::ModuleDirScope(const std::string& dir)
{
    const char* previous = std::getenv("KOBALIN_DIR");
    // Unset and empty are kept apart, because the destructor must unset the one and restore the
    // other. The value is copied before setenv, which may invalidate getenv's pointer.
    m_hadPrevious = previous != nullptr;
    if (m_hadPrevious)
        m_previous = previous;
    ::setenv("KOBALIN_DIR", dir.c_str(), 1);
}

ModuleDirScope::~ModuleDirScope()
{
    if (m_hadPrevious)
        ::setenv("KOBALIN_DIR", m_previous.c_str(), 1);
    else
        ::unsetenv("KOBALIN_DIR");
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text, without an exception.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
