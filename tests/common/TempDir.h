#pragma once
#include <string>

// A fresh directory for one test, removed with everything in it afterwards.
// It lies under KOBALIN_TEST_WORK when the test runner sets that, else under /tmp.
class TempDir {
public:
    TempDir();
    ~TempDir();
    // One under /tmp whatever the checkout path, for what a long path would break: a unix
    // socket path holds at most 107 bytes, and mdbtools cuts the connection string it echoes.
    static TempDir Short() { return TempDir("/tmp"); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path with a trailing '/'.
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

private:
    explicit TempDir(const std::string& where);

    std::string m_path;
};

// Points GetModuleDir at a directory for the lifetime of this object.
class ModuleDirScope {
public:
    explicit ModuleDirScope(const std::string& dir);
    ~ModuleDirScope();
    ModuleDirScope(const ModuleDirScope&) = delete;
    ModuleDirScope& operator=(const ModuleDirScope&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
