#pragma once
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The screen's Unicode text and the system's GBK bytes.

// GBK bytes for the screen. Bytes that are not GBK show as U+FFFD, so they can never be
// saved back unnoticed.
QString FromGbk(std::string_view gbk);

// The GBK form of a text from the screen; no result when a character has none.
std::optional<std::string> ToGbk(const QString& text);

// At most `limit` bytes of GBK text, never ending inside a double-byte character.
std::string CutGbk(std::string_view gbk, std::size_t limit);
