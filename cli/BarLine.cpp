/*
 * Builds a progress line that fits the terminal, measuring multibyte text in screen cells, not
 * bytes. BarLine measures title and caption with DisplayWidth, sizes the bar from the room left,
 * then trims with CutToWidth. Both helpers decode by the current locale, so text must already be
 * in its character set.
 */
#include "cli/BarLine.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace {

constexpr int kWidestBar = 30;
constexpr int kNarrowestBar = 10;

// The longest start of `text` that takes at most `cells`.
std::string CutToWidth(const std::string& text, int cells)
{
    std::mbstate_t state{};
    std::size_t at = 0;
    int used = 0;
    while (at < text.size()) {
        wchar_t wide = 0;
        const std::size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        // mbrtowc reports an invalid or incomplete sequence as a huge size_t, above the bytes
        // left, and a null character as 0; the cut ends there, so no character is split.
        if (length == 0 || length > text.size() - at)
            break;
        const int width = std::max(0, ::wcwidth(wide));
        if (used + width > cells)
            break;
        used += width;
        at += length;
    }
    return text.substr(0, at);
}

}  // namespace

int DisplayWidth(const std::string& text)
{
    std::mbstate_t state{};
    std::size_t at = 0;
    int cells = 0;
    while (at < text.size()) {
        wchar_t wide = 0;
        const std::size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        if (length == 0 || length > text.size() - at) {
            // The state is unspecified after a decoding error, so it is reset before resuming one
            // byte later.
            state = {};
            ++cells;
            ++at;
            continue;
        }
        cells += std::max(0, ::wcwidth(wide));
        at += length;
    }
    return cells;
}

std::string BarLine(const std::string& title, const std::string& caption, int percent, int columns)
{
    const int room = std::max(1, columns - 1);
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", std::clamp(percent, 0, 100));
    std::string head = title.empty() ? "" : title + " ";
    const int fixed = 3 + 4;  // "[", "] " and the percentage
    const int captionCells = caption.empty() ? 0 : 2 + DisplayWidth(caption);
    // With 40 columns, an 11-cell head and a 20-cell caption, 39 - 7 - 11 - 22 is -1, so the bar
    // gets 10 cells and the caption is later cut to 9.
    int bar = std::clamp(room - fixed - DisplayWidth(head) - captionCells, kNarrowestBar, kWidestBar);
    if (DisplayWidth(head) + fixed + bar > room) {
        head.clear();
        bar = std::clamp(room - fixed, 1, kWidestBar);
    }
    const int filled = std::clamp(percent, 0, 100) * bar / 100;
    std::string line = head + "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + number;
    const int left = room - DisplayWidth(line) - 2;
    if (!caption.empty() && left > 0)
        line += "  " + CutToWidth(caption, left);
    return CutToWidth(line, room);
}

int TerminalColumns(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}
