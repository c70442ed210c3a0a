/*
 * Converts text between character sets with iconv, in a strict and a lenient way that share
 * ConvertPrefix. ConvertText gives a result only when every byte converted, which suits text that
 * will be stored. ConvertShown always gives something to display, writing bytes that do not
 * convert as escapes. The terminal functions choose the character set from the locale at each
 * call.
 */
#include "support/TextCodec.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>

namespace {

// Owns one conversion descriptor, hence no copies: a second owner would close it again. iconv_open
// takes the target first, the reverse of this constructor.
class IconvHandle {
public:
    IconvHandle(const char* from, const char* to) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (valid())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts as much as it can; stops at the first byte that does not convert and
// reports how far it came.
std::size_t ConvertPrefix(const IconvHandle& cd, std::string_view text, std::string& out)
{
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv moves `in` and `inLeft` past what it converted. E2BIG only means that the buffer
        // is full, so the loop empties it and goes on.
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
            break;
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // A call without input writes out whatever the converter still holds back, such as a return to
    // the initial shift state.
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return text.size() - inLeft;
}

}  // namespace

std::optional<std::string> ConvertText(std::string_view text, const char* from, const char* to)
{
    const IconvHandle cd(from, to);
    if (!cd.valid())
        return std::nullopt;
    std::string out;
    // A character cut off at the end of the text also leaves bytes over, and so fails.
    if (ConvertPrefix(cd, text, out) != text.size())
        return std::nullopt;
    return out;
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) { return ConvertText(gbk, "GBK", "UTF-8"); }

std::optional<std::string> Utf8ToGbk(std::string_view utf8) { return ConvertText(utf8, "UTF-8", "GBK"); }

std::string TerminalCharset()
{
    // Takes the character type locale from the environment, for the whole process; until then
    // nl_langinfo would describe the C locale.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const std::string charset = codeset != nullptr ? codeset : "";
    // The C locale reports ASCII; show Chinese as UTF-8 rather than as escapes there.
    return charset.empty() || charset == "ANSI_X3.4-1968" ? "UTF-8" : charset;
}

std::string ConvertShown(std::string_view text, const char* from, const char* to)
{
    std::string out;
    while (!text.empty()) {
        const IconvHandle cd(from, to);
        if (!cd.valid())
            return std::string(text);
        const std::size_t done = ConvertPrefix(cd, text, out);
        if (done >= text.size())
            break;
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[done]));
        out += escape;
        // Skips just the one byte that failed and starts again behind it: GBK "A", 0xFF, "B" is
        // shown as A\xFFB.
        text.remove_prefix(done + 1);
    }
    return out;
}

std::string GbkForTerminal(std::string_view gbk) { return ConvertShown(gbk, "GBK", TerminalCharset().c_str()); }

std::optional<std::string> TerminalToGbk(std::string_view text)
{
    return ConvertText(text, TerminalCharset().c_str(), "GBK");
}
