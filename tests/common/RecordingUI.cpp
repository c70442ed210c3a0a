/*
 * Turns the calls a program makes on its interface into lines of text that a test reads back. A
 * progress sink appends to the list of the screen that created it, so boxes and progress calls
 * stand in one list, in call order. Hooks run after their line is appended, so a hook that reads
 * the list finds the event that called it.
 */
#include "common/RecordingUI.h"

#include <algorithm>

namespace {

class RecordingProgress final : public CProgressSink {
public:
    explicit RecordingProgress(RecordingUI& ui) : m_ui(ui) {}
    void SetBarRange(int lower, int upper, int step) override
    {
        m_ui.events.push_back("range:" + std::to_string(lower) + "," + std::to_string(upper) + "," +
                              std::to_string(step));
    }
    void SetMessage(const std::string& text) override { m_ui.events.push_back("message:" + text); }
    int Step() override
    {
        m_ui.events.push_back("step");
        // Gives the position before the step, so the first call returns 0 and the second 1; the
        // range and step size play no part.
        return m_position++;
    }
    void PumpMessages(bool escInterrupts) override
    {
        m_ui.events.push_back(escInterrupts ? "pump:1" : "pump:0");
        if (m_ui.onPump)
            m_ui.onPump();
    }
    bool DestroyWindow() override
    {
        m_ui.events.push_back("destroy");
        return true;
    }

private:
    // A reference, so the screen must outlive the sinks it hands out.
    RecordingUI& m_ui;
    int m_position = 0;
};

std::vector<std::string> WithPrefix(const std::vector<std::string>& events, const std::string& prefix)
{
    std::vector<std::string> result;
    for (const std::string& event : events) {
        // A match counts only at position 0: "box:Done" gives "Done", while "message:box:x" is no
        // box.
        if (event.rfind(prefix, 0) == 0)
            result.push_back(event.substr(prefix.size()));
    }
    return result;
}

}  // namespace

RecordingUI::RecordingUI() : m_scope(*this) {}

RecordingUI::~RecordingUI() = default;

void RecordingUI::MessageBox(const std::string& text)
{
    events.push_back("box:" + text);
    if (onBox)
        onBox(text);
}

std::unique_ptr<CProgressSink> RecordingUI::CreateProgress(const std::string& title)
{
    events.push_back("progress:" + title);
    return std::make_unique<RecordingProgress>(*this);
}

std::vector<std::string> RecordingUI::Boxes() const { return WithPrefix(events, "box:"); }

std::vector<std::string> RecordingUI::Messages() const { return WithPrefix(events, "message:"); }

int RecordingUI::Count(const std::string& event) const
{
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}
