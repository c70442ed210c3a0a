#pragma once
#include "support/UserInterface.h"

#include <functional>
#include <string>
#include <vector>

// A screen for tests: records every box and every progress call, in order, as lines like
// "box:<text>", "progress:<title>", "range:0,100,1", "message:<text>", "step", "pump:1",
// "destroy". While it lives it is the application's interface.
class RecordingUI final : public CUserInterface {
public:
    RecordingUI();
    ~RecordingUI() override;

    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressSink> CreateProgress(const std::string& title) override;

    std::vector<std::string> events;
    // Called at each pump, after it is recorded (tests use it to act between tables).
    std::function<void()> onPump;
    // Called with each box while it is shown, after it is recorded (tests look at what
    // stands at that moment).
    std::function<void(const std::string& text)> onBox;

    std::vector<std::string> Boxes() const;
    std::vector<std::string> Messages() const;
    int Count(const std::string& event) const;

private:
    CUserInterfaceScope m_scope;
};
