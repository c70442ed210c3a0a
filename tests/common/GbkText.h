#pragma once
#include "support/TextCodec.h"

#include <stdexcept>
#include <string>

// A UTF-8 literal of a test as the GBK bytes the system works with.
inline std::string Gbk(const std::string& utf8)
{
    const auto gbk = Utf8ToGbk(utf8);
    if (!gbk)
        throw std::invalid_argument("no GBK form: " + utf8);
    return *gbk;
}
