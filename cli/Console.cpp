/*
 * Converts UTF-8 or GBK text to the terminal's character set and writes it to standard output or
 * standard error, flushing on each call so that pieces from alternating calls appear in order.
 */
#include "cli/Console.h"

#include "support/TextCodec.h"

#include <cstdio>

namespace {

void Put(std::FILE* stream, std::string_view utf8)
{
    const auto converted = ConvertText(utf8, "UTF-8", TerminalCharset().c_str());
    // Text that cannot be converted goes out as its UTF-8 bytes.
    const std::string text = converted ? *converted : std::string(utf8);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void PutGbk(std::FILE* stream, std::string_view gbk)
{
    const std::string text = GbkForTerminal(gbk);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void PrintOut(std::string_view utf8) { Put(stdout, utf8); }
void PrintErr(std::string_view utf8) { Put(stderr, utf8); }
void PrintGbkOut(std::string_view gbk) { PutGbk(stdout, gbk); }
void PrintGbkErr(std::string_view gbk) { PutGbk(stderr, gbk); }
