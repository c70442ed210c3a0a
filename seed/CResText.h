#pragma once
#include <cstddef>
#include <string>

// Exposes a data block built into the executable, found by its type name and integer id.
// The bytes belong to the executable image: they are neither copied nor freed here.
class CResText {
public:
    CResText() = default;
    virtual ~CResText() = default;

    // Finds the block named by m_resType and m_resId and points m_data at it; a block that
    // cannot be found is reported in message boxes and leaves m_data null.
    void LoadResourceText();

    const char* m_data = nullptr;
    std::size_t m_dataSize = 0;
    std::string m_resType;
    int m_resId = 0;
};
