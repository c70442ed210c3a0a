#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Splitting of GBK text. A separator is found only where a character begins, so the
// trail byte of a double-byte character (0x5C, 0x5B, 0x2C...) never matches.

// Bytes of the character at text[pos]: 2 for a GBK lead byte with a byte after it, else 1.
std::size_t CharacterWidth(std::string_view text, std::size_t pos);

// Position of the first separator at or after `from`, or npos.
std::size_t FindSeparator(std::string_view text, std::string_view separator, std::size_t from = 0);

// Number of pieces, at least 1.
int PieceCount(std::string_view text, std::string_view separator);

// Piece n counted from 0; empty beyond the last piece.
std::string Piece(std::string_view text, std::string_view separator, int n);

// Without leading and trailing space, tab, line feed, vertical tab, form feed and carriage return.
std::string TrimText(std::string_view text);

// The text with every single quote doubled, for an SQL string literal.
std::string DoubleQuotes(std::string_view text);
