// Pictures of every window for a person to look at: run with KOBALIN_SHOTS=<dir>.
#include "AppTestSupport.h"

#include "app/CAboutDlg.h"
#include "app/CKobalinDlg.h"
#include "app/CDbConfigDlg.h"
#include "gui/CProgressPopup.h"
#include "common/GbkText.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstdlib>

namespace {

TEST(Screenshots, OfEveryWindow)
{
    // GTEST_SKIP returns from the test, so a run without the variable builds no windows and saves
    // no pictures.
    if (std::getenv("KOBALIN_SHOTS") == nullptr)
        GTEST_SKIP() << "set KOBALIN_SHOTS to a directory to get pictures";
    TempDir dir;
    const CInstallation installation(dir.path());
    ASSERT_EQ(WriteSettings(installation.CfgPath(), {Gbk("收银服务器"), "posdb", "sa", "secret"}), 1);

    CKobalinDlg main(installation);
    ASSERT_TRUE(main.Create());
    main.show();
    SaveShot(main, "main-102");

    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    about.show();
    SaveShot(about, "about-100");

    CDbConfigDlg config(installation);
    ASSERT_TRUE(config.Create());
    config.show();
    SaveShot(config, "config-129");

    // Unlike the dialogs, the popup gets no Create() or show() call here; its window comes from
    // GetWindow(). Position 42 of 0 to 100 shows the bar partly filled, and the doubled newline
    // puts an empty line into the message.
    CProgressPopup popup(nullptr, Gbk("初始化数据"));
    popup.SetBarRange(0, 100, 1);
    popup.SetBarPos(42);
    popup.SetMessage(Gbk("正在初始化数据: 恢复台位信息 .....\n\n请稍侯......"));
    SaveShot(*popup.GetWindow(), "progress");
}

}  // namespace
