#pragma once
#include <cstddef>
#include <span>
#include <string_view>

// A data block built into the executable, found by type name and integer id.
struct CEmbeddedResource {
    std::string_view type;
    int id;
    const char* data;
    std::size_t size;
};

// Every block of this executable (generated at build time).
std::span<const CEmbeddedResource> EmbeddedResources();

// The block of that type and id, or null.
const CEmbeddedResource* FindEmbeddedResource(std::string_view type, int id);
