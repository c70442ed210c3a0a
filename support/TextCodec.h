#pragma once
#include <optional>
#include <string>
#include <string_view>

// Conversion at the edges of the system: inside, text is GBK (code page 936) bytes.
// A character the target cannot hold, or bytes that are not valid in the source, give
// no result: never a silent '?'.

std::optional<std::string> ConvertText(std::string_view text, const char* from, const char* to);
std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// The character set of the terminal (from the locale), e.g. "UTF-8".
std::string TerminalCharset();

// Text converted for a reader, with any byte that does not convert shown as \xNN so
// nothing is hidden.
std::string ConvertShown(std::string_view text, const char* from, const char* to);

// GBK text for a terminal or a log reader, in the terminal's character set.
std::string GbkForTerminal(std::string_view gbk);

// Text typed on the terminal, as GBK; no result when a character has no GBK form.
std::optional<std::string> TerminalToGbk(std::string_view text);
