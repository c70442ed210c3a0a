#pragma once
#include <cstddef>
#include <span>
#include <string_view>

// A data block built into the executable, found by type name and integer id.
struct EmbeddedResource {
    std::string_view type;
    int id;
    const char* data;
    std::size_t size;
};

// The block that holds the built-in seed data.
constexpr std::string_view kSeedDataType = "SYSDATA";
constexpr int kSeedDataId = 134;

// Every block of this executable (generated at build time).
std::span<const EmbeddedResource> EmbeddedResources();

// The block of that type and id, or null.
const EmbeddedResource* FindEmbeddedResource(std::string_view type, int id);
