#pragma once
#include <string>
#include <string_view>

// Output of the command-line tool. The tool's own texts are UTF-8 literals; texts of the
// system are GBK. Both are converted to the terminal's character set on the way out.
void PrintOut(std::string_view utf8);
void PrintErr(std::string_view utf8);
void PrintGbkOut(std::string_view gbk);
void PrintGbkErr(std::string_view gbk);
