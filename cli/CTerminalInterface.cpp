/*
 * Shows message boxes and progress as plain text on stderr. A progress object draws its bar on one
 * terminal line that it rewrites in place, and while that line is open it is registered in the
 * interface's m_bar, so that a message can end the line first. When stderr is not a terminal there
 * is no bar, and each progress message becomes a line of its own. Texts arrive in GBK and are cut
 * in that encoding before being converted for output.
 */
#include "cli/CTerminalInterface.h"

#include "cli/CInterruptWatch.h"
#include "cli/ExitCodes.h"
#include "support/TextCodec.h"
#include "support/Tokenizer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBarWidth = 30;

void Write(std::FILE* stream, const std::string& text)
{
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

// "正在初始化数据: 恢复台位信息 .....\n\n请稍侯......" → "恢复台位信息"
std::string Caption(const std::string& gbkMessage)
{
    std::string line = TrimText(Piece(gbkMessage, "\n", 0));
    const std::string colon = ": ";
    const std::size_t at = FindSeparator(line, colon);
    if (at != std::string::npos)
        line = line.substr(at + colon.size());
    const std::size_t dots = FindSeparator(line, " .....");
    return TrimText(dots == std::string::npos ? line : line.substr(0, dots));
}

}  // namespace

// Holds a reference to the interface that created it, so it must be destroyed before that
// interface.
class CTerminalProgress final : public CProgressSink {
public:
    CTerminalProgress(CTerminalInterface& screen, const std::string& title)
        : m_screen(screen), m_title(GbkForTerminal(title)), m_tty(::isatty(2) == 1)
    {
        if (!m_tty)
            Write(stderr, m_title + "\n");
    }
    ~CTerminalProgress() override
    {
        // Without this, a later MessageBox would call BreakLine on a destroyed object.
        if (m_screen.m_bar == this)
            m_screen.m_bar = nullptr;
    }
    CTerminalProgress(const CTerminalProgress&) = delete;
    CTerminalProgress& operator=(const CTerminalProgress&) = delete;

    // Ends the bar's line so that other text starts on a line of its own.
    void BreakLine()
    {
        Write(stderr, "\n");
        // Marks the line as closed, so it is not ended twice; the next Draw registers the bar
        // again.
        m_screen.m_bar = nullptr;
    }
    void SetBarRange(int lower, int upper, int step) override
    {
        m_lower = lower;
        m_upper = upper;
        m_step = step;
    }
    void SetMessage(const std::string& text) override
    {
        m_caption = GbkForTerminal(Caption(text));
        if (m_tty)
            Draw();
        else
            Write(stderr, GbkForTerminal(TrimText(Piece(text, "\n", 0))) + "\n");
    }
    int Step() override
    {
        const int previous = m_pos;
        m_pos += m_step;
        if (m_tty)
            Draw();
        return previous;
    }
    void PumpMessages(bool escInterrupts) override
    {
        if (escInterrupts && CInterruptWatch::Requested()) {
            if (m_screen.m_bar == this)
                BreakLine();
            Write(stderr, "interrupted\n");
            // std::exit does not unwind the stack, so destructors of the callers' local objects do
            // not run.
            std::exit(kExitInterrupted);
        }
    }
    bool DestroyWindow() override
    {
        // Only the first call closes the bar and returns true.
        if (m_destroyed)
            return false;
        m_destroyed = true;
        if (m_screen.m_bar == this)
            BreakLine();
        return true;
    }

private:
    int Percent() const
    {
        // An empty range would divide by zero. With a range of 0 to 11 and position 3 the result
        // is 27, which Draw turns into 27 * 30 / 100 = 8 marks and 22 dots. The clamp also keeps
        // both of those lengths from going negative.
        if (m_upper <= m_lower)
            return 0;
        return std::clamp(m_pos * 100 / (m_upper - m_lower), 0, 100);
    }
    void Draw()
    {
        m_screen.m_bar = this;
        const int filled = Percent() * kBarWidth / 100;
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", Percent());
        // Returns to the line's start and erases it, so a shorter caption leaves nothing of a
        // longer one behind.
        Write(stderr, "\r\033[K" + m_title + " [" + bar + "] " + percent + "  " + m_caption);
    }

    CTerminalInterface& m_screen;
    std::string m_title;
    std::string m_caption;
    bool m_tty;
    bool m_destroyed = false;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 1;
    int m_pos = 0;
};

CTerminalInterface::CTerminalInterface() : m_scope(*this) {}

CTerminalInterface::~CTerminalInterface() = default;

void CTerminalInterface::MessageBox(const std::string& text)
{
    if (m_bar != nullptr)
        m_bar->BreakLine();
    std::string lines = GbkForTerminal(text);
    // Trailing newlines are dropped so that exactly one ends the message.
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    Write(stderr, lines + "\n");
}

std::unique_ptr<CProgressSink> CTerminalInterface::CreateProgress(const std::string& title)
{
    return std::make_unique<CTerminalProgress>(*this, title);
}
