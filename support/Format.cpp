/*
 * Formats printf-style text in two passes, one to measure and one to write, so no fixed buffer
 * limits its length.
 */
#include "support/Format.h"

#include <cstdio>

std::string FormatTextV(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up its va_list; `args` must stay fresh for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}
