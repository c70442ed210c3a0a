#pragma once
#include <string>

// File tests for the files beside the executable.
class CDiskObject {
public:
    virtual ~CDiskObject() = default;

    // 1 for a regular file that opens for reading, else 0.
    int FileExists(const std::string& name);

    std::string m_errorText;
};
