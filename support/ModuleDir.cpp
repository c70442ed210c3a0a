/*
 * Finds the installation folder: a non-empty KOBALIN_DIR wins, otherwise the /proc/self/exe link
 * is read, with "./" as the fallback when that fails.
 */
#include "support/ModuleDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string GetExecutableDir()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string GetModuleDir()
{
    const char* override = std::getenv("KOBALIN_DIR");
    if (override == nullptr || *override == '\0')
        return GetExecutableDir();
    std::error_code error;
    std::string dir = std::filesystem::absolute(override, error).lexically_normal().string();
    if (error)
        dir = override;
    // With KOBALIN_DIR "." in /srv, normalising "/srv/." already gives "/srv/", so no second slash
    // is added.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}
