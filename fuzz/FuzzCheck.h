#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A property every input must keep; a broken one ends the run, and libFuzzer keeps the input.
inline void FuzzCheck(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

inline std::string_view FuzzText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}
