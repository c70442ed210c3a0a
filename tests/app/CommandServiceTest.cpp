// The command service in this process, on the private session bus of the run: it answers
// from a thread of its own, whatever the window thread is doing.
#include "AppTestSupport.h"
#include "common/ChildProcess.h"

#include "app/CCommandService.h"
#include "gui/CQtDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <cstdio>
#include <string>

namespace {

constexpr int kMainDialog = 102;
constexpr int kCommand = 1001;

// dbus-send's answer, asked from this thread (the window thread), which waits for it and
// dispatches nothing meanwhile. The call gives up after five seconds.
std::string CallFromTheWindowThread()
{
    return RunCommand({.argv = {"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                "--dest=org.kobalin.Kobalin", "/org/kobalin/Kobalin/MainDialog",
                                "org.kobalin.Kobalin.MainDialog.InitialiseData"},
                       .errToOut = true})
        .output;
}

TEST(CommandService, AnswersWhileTheWindowThreadIsBusy)
{
    CQtDialog dialog(kMainDialog);
    ASSERT_TRUE(dialog.Create());
    QPushButton* button = dialog.GetButton(kCommand);
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const CCommandService service(dialog, kCommand);
    ASSERT_TRUE(service.IsReachable()) << "no session bus";
    // The program's event loop starts, as it does once the main dialog shows: the bus
    // connection takes calls from then on.
    QCoreApplication::processEvents();

    EXPECT_NE(CallFromTheWindowThread().find("boolean true"), std::string::npos);
    // Sent, not yet run: the window thread has not dispatched since.
    EXPECT_NE(CallFromTheWindowThread().find("boolean false"), std::string::npos);
    EXPECT_EQ(clicks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);

    // A disabled button, as while a run is going on: not now, and nothing is sent.
    button->setEnabled(false);
    EXPECT_NE(CallFromTheWindowThread().find("boolean false"), std::string::npos);
    button->setEnabled(true);
    EXPECT_NE(CallFromTheWindowThread().find("boolean true"), std::string::npos);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 2);
}

}  // namespace
