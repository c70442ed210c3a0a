/*
 * Shows message boxes, progress and traces on standard error, converting their GBK text for the
 * terminal first. The screen and its progress objects share m_bar, which points at the progress
 * whose unfinished line holds the cursor: drawing sets it, ending the line or destroying that
 * progress clears it, and a box checks it before printing. Whether descriptor 2 is a terminal
 * decides between a bar redrawn in place and one plain line per message.
 */
#include "cli/CTerminalInterface.h"

#include "cli/BarLine.h"
#include "cli/CInterruptWatch.h"
#include "cli/ExitCodes.h"
#include "support/Diagnostics.h"
#include "support/Messages.h"
#include "support/TextCodec.h"
#include "support/Tokenizer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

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

// The boxes that say a run succeeded, which --quiet leaves out.
bool SaysSuccess(const std::string& gbk)
{
    // The undo message is a template with a % field, so the finished text is matched by what
    // precedes the first %. The comparison needs the GBK text, before its conversion for the
    // terminal.
    const std::string undone = MsgText(Msg::undone);
    return gbk == MsgText(Msg::migrated) || gbk == MsgText(Msg::restored) ||
           gbk.rfind(undone.substr(0, undone.find('%')), 0) == 0;
}

}  // namespace

class CTerminalProgress final : public CProgressSink {
public:
    CTerminalProgress(CTerminalInterface& screen, const std::string& title, bool quiet)
        : m_screen(screen), m_title(GbkForTerminal(title)), m_tty(::isatty(2) == 1), m_quiet(quiet)
    {
        if (!m_tty && !m_quiet)
            Write(stderr, m_title + "\n");
    }
    ~CTerminalProgress() override
    {
        // m_bar may belong to another progress by now, so it is cleared when it points here; left
        // set, the next box would call into a destroyed object.
        if (m_screen.m_bar == this)
            m_screen.m_bar = nullptr;
    }
    CTerminalProgress(const CTerminalProgress&) = delete;
    CTerminalProgress& operator=(const CTerminalProgress&) = delete;

    // Ends the bar's line so that other text starts on a line of its own.
    void BreakLine()
    {
        Write(stderr, "\n");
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
        if (m_quiet)
            return;
        if (m_tty)
            Draw();
        else
            Write(stderr, GbkForTerminal(TrimText(Piece(text, "\n", 0))) + "\n");
    }
    int Step() override
    {
        const int previous = m_pos;
        m_pos += m_step;
        if (m_tty && !m_quiet)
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
            // not run. The bar's line is ended before this so that the word stands on its own
            // line.
            std::exit(kExitInterrupted);
        }
    }
    bool DestroyWindow() override
    {
        // A second call returns false and prints nothing, so the bar's line is ended once.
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
        if (m_upper <= m_lower)
            return 0;
        // The position counts up from 0 by the step: with a range of 0 to 11 and a step of 1,
        // three steps give 300 / 11 = 27. The check above keeps the divisor positive.
        return std::clamp(m_pos * 100 / (m_upper - m_lower), 0, 100);
    }
    void Draw()
    {
        m_screen.m_bar = this;
        // The carriage return and erase sequence replace the old bar in place. No newline follows,
        // so m_bar must be set for other text to know that a line is still open.
        Write(stderr, "\r\033[K" + BarLine(m_title, m_caption, Percent(), TerminalColumns(2)));
    }

    CTerminalInterface& m_screen;
    std::string m_title;
    std::string m_caption;
    bool m_tty;
    bool m_quiet;
    bool m_destroyed = false;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 1;
    int m_pos = 0;
};

CTerminalInterface::CTerminalInterface(ScreenOptions options) : m_options(options), m_scope(*this) {}

CTerminalInterface::~CTerminalInterface() = default;

void CTerminalInterface::MessageBox(const std::string& text)
{
    if (m_options.quiet && SaysSuccess(text))
        return;
    // After Ctrl-C a failure's box is the cancel's own error: the command's last line says
    // what was kept instead.
    if (CInterruptWatch::Requested() && !SaysSuccess(text))
        return;
    if (m_bar != nullptr)
        m_bar->BreakLine();
    std::string lines = GbkForTerminal(text);
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    Write(stderr, lines + "\n");
}

std::unique_ptr<CProgressSink> CTerminalInterface::CreateProgress(const std::string& title)
{
    return std::make_unique<CTerminalProgress>(*this, title, m_options.quiet);
}

// Written at once with write(2): a trace may come from the thread that ends a stalled run.
// On a terminal the bar's line is cleared first and drawn again at its next step.
void CTerminalInterface::Trace(const std::string& text)
{
    if (!m_options.trace)
        return;
    std::string lines = GbkForTerminal(text);
    if (lines.empty() || lines.back() != '\n')
        lines += '\n';
    WriteAll(2, (::isatty(2) == 1 ? "\r\033[K" : "") + lines);
}
