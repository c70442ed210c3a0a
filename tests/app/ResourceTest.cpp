// The dialog templates, strings and icon as built into the program, and the dialog-unit layout.
#include "AppTestSupport.h"

#include "app/CKobalinDlg.h"
#include "common/TempDir.h"
#include "gui/CQtDialogUnits.h"
#include "gui/CQtResources.h"

#include <gtest/gtest.h>

#include <set>

#include <QFontInfo>
#include <QImage>
#include <QPushButton>

namespace {

using Kind = QtDialogControl::Kind;
using S = QtDialogControl::Style;

// One control as the template must hold it, with its rectangle in dialog units and its text passed
// through Q() before comparing. kDialogs fills the fields by position, so their order here must
// match its rows.
struct ExpectedControl {
    Kind kind;
    int id;
    const char* text;
    QRect rect;
    // Compared as a whole mask: a flag too many fails just as a missing one does, and 0 demands a
    // control with none of them.
    unsigned styles;
};

// The font face, SysMenu and ModalFrame have no field here because the test demands the same of
// each dialog.
struct ExpectedDialog {
    int id;
    const char* caption;
    int points;
    QSize size;
    std::vector<ExpectedControl> controls;
};

const unsigned kEditStyles = S::Border | S::TabStop | S::AutoHScroll;

// Controls are matched by index, so their order within a template counts too. Sizes and positions
// are dialog units; the layout test at the end repeats some of dialog 102's, and both places must
// change together.
const std::vector<ExpectedDialog> kDialogs{
    {100,
     "关于 Kobalin",
     9,
     {235, 55},
     {{Kind::Icon, -1, "128", {11, 17, 20, 20}, 0},
      {Kind::Text, -1, "Kobalin 1.0 版", {40, 10, 119, 8}, S::NoPrefix},
      {Kind::Text, -1, "版权所有 (C) 2026", {40, 25, 119, 8}, 0},
      {Kind::PushButton, 1, "确定", {178, 7, 50, 14}, S::Default | S::Group | S::TabStop}}},
    {102,
     "系统初始化",
     12,
     {221, 169},
     {{Kind::PushButton, 1, "确定", {13, 8, 50, 14}, S::Default | S::Disabled | S::Hidden},
      {Kind::PushButton, 2, "退出", {40, 104, 136, 28}, S::TabStop},
      {Kind::PushButton, 1000, "配置数据库", {39, 35, 136, 28}, S::TabStop},
      {Kind::PushButton, 1001, "初始化系统数据", {40, 70, 136, 28}, S::TabStop}}},
    {129,
     "配置数据库",
     12,
     {187, 136},
     {{Kind::PushButton, 1, "确定", {36, 112, 50, 14}, S::Default | S::TabStop},
      {Kind::PushButton, 2, "取消", {99, 112, 50, 14}, S::TabStop},
      {Kind::Text, -1, "服务器名称", {24, 14, 41, 8}, S::Group},
      {Kind::Edit, 1002, "", {72, 11, 80, 14}, kEditStyles},
      {Kind::Text, -1, "数据库名称", {24, 35, 41, 8}, S::Group},
      {Kind::Edit, 1003, "", {72, 32, 80, 14}, kEditStyles},
      {Kind::Text, -1, "用户名", {24, 53, 25, 8}, S::Group},
      {Kind::Edit, 1004, "", {72, 50, 80, 14}, kEditStyles},
      {Kind::Text, -1, "密码", {24, 72, 17, 8}, S::Group},
      {Kind::Edit, 1005, "", {72, 69, 80, 14}, kEditStyles | S::Password},
      {Kind::Text, -1, "重输密码", {24, 89, 33, 8}, S::Group},
      {Kind::Edit, 1006, "", {72, 86, 80, 14}, kEditStyles | S::Password}}},
};

TEST(DialogTemplates, HoldTheDialogsOfTheProgram)
{
    for (const ExpectedDialog& expected : kDialogs) {
        SCOPED_TRACE(expected.id);
        const auto dialog = LoadDialogTemplate(expected.id);
        // The lines below dereference the template, so a missing one ends the test here instead of
        // crashing it.
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->caption, Q(expected.caption));
        EXPECT_EQ(dialog->fontFace, Q("宋体"));
        EXPECT_EQ(dialog->fontPoints, expected.points);
        EXPECT_EQ(dialog->size, expected.size);
        EXPECT_TRUE(dialog->Has(QtDialogTemplate::SysMenu));
        EXPECT_TRUE(dialog->Has(QtDialogTemplate::ModalFrame));
        // Must be an ASSERT: the loop indexes both lists by the expected count.
        ASSERT_EQ(dialog->controls.size(), expected.controls.size());
        for (std::size_t i = 0; i < expected.controls.size(); ++i) {
            SCOPED_TRACE(i);
            const QtDialogControl& control = dialog->controls[i];
            EXPECT_EQ(control.kind, expected.controls[i].kind);
            EXPECT_EQ(control.id, expected.controls[i].id);
            EXPECT_EQ(control.text, Q(expected.controls[i].text));
            EXPECT_EQ(control.rect, expected.controls[i].rect);
            EXPECT_EQ(control.styles, expected.controls[i].styles);
        }
    }
    // AppWindow differs between the dialogs, so it is checked outside the loop. Dereferencing
    // unchecked is fine here, as the loop has already loaded both ids.
    EXPECT_TRUE(LoadDialogTemplate(102)->Has(QtDialogTemplate::AppWindow));
    EXPECT_FALSE(LoadDialogTemplate(129)->Has(QtDialogTemplate::AppWindow));
}

TEST(DialogTemplates, UnknownIdHasNone) { EXPECT_FALSE(LoadDialogTemplate(4711)); }

TEST(DialogTemplates, FaultsNameTheirLine)
{
    const QString head = "DIALOG 7\nFONT 9 \"x\"\nSIZE 10 10\n";
    const struct {
        QString text;
        // The exact message. The last case leaves out SIZE altogether, a fault that belongs to no
        // line, so its message names none.
        QString error;
    } cases[] = {
        {head + "PUSHBUTTON 1 \"OK\" 1 2 3 4 DEFAULT BOLD", "line 4: unknown style BOLD"},
        {head + "LTEXT -1 \"open 1 2 3 4", "line 4: a quote is not closed"},
        {head + "EDITTEXT 1002 \"\" 1 2 three 4", "line 4: expected: kind id \"text\" x y width height styles"},
        {head + "LISTBOX 5 \"\" 1 2 3 4", "line 4: cannot read LISTBOX here"},
        {"DIALOG 7\nFONT 9 \"x\"\n", "DIALOG, FONT and SIZE are required"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ParseDialogTemplate(c.text, &error)) << c.text.toStdString();
        EXPECT_EQ(error, c.error);
    }
}

TEST(DialogTemplates, QuotedTextKeepsEscapesAndHashes)
{
    // The parser sees backslash-quote and a double backslash inside the caption, which become a
    // plain quote and one backslash. The # after DIALOG 7 starts a comment, while the one between
    // the quotes stays text.
    const auto dialog =
        ParseDialogTemplate("DIALOG 7 # the id\nCAPTION \"a \\\"b\\\" # c\\\\d\"\nFONT 9 \"x\"\nSIZE 1 1\n");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->caption, "a \"b\" # c\\d");
}

TEST(StringTable, HoldsTheWindowMenusEntries)
{
    EXPECT_EQ(LoadResString(101), Q("关于 Kobalin(&A)..."));
    EXPECT_EQ(LoadResString(102), Q("撤销上次初始化(&U)…"));
    // An id without a string gives an empty string, not an error.
    EXPECT_TRUE(LoadResString(103).isEmpty());
}

TEST(Icon, Is32By32)
{
    const QPixmap icon = LoadResIcon(128);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

// Icon 128 is the package's picture (res/kobalin.svg) rendered as the window system's icon:
// 32 by 32 pixels in 16 colours.
TEST(Icon, HasSixteenColoursAtMost)
{
    const QImage icon = LoadResIcon(128).toImage();
    // QRgb includes alpha, so a transparent pixel counts as a colour of its own.
    std::set<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    }
    EXPECT_LE(colours.size(), 16U);
    // Rules out a blank or merely two-coloured picture, which would pass the upper limit.
    EXPECT_GT(colours.size(), 2U);
}

TEST(VersionBlock, NamesTheProgram)
{
    EXPECT_EQ(VersionValue("FileVersion"), "1.0.0.1");
    EXPECT_EQ(VersionValue("ProductVersion"), "1.0.0.1");
    EXPECT_EQ(VersionValue("InternalName"), "Kobalin");
    EXPECT_EQ(VersionValue("OriginalFilename"), "Kobalin.EXE");
    EXPECT_EQ(VersionValue("ProductName"), Q("Kobalin 应用程序"));
}

TEST(DialogUnits, RoundLikeTheDialogManager)
{
    // Base units of 7 by 13 pixels: 4 horizontal dialog units span 7 pixels and 8 vertical ones
    // span 13. Being odd, they give the fractions that show the rounding.
    const CQtDialogUnits units(7, 13);
    // 2 * 7 / 4 = 3.5 and 3 * 7 / 4 = 5.25; 4 * 13 / 8 = 6.5.
    EXPECT_EQ(units.ToPixelsX(2), 4);
    // 5.25 goes down to 5, so the result is rounded to nearest and not always up.
    EXPECT_EQ(units.ToPixelsX(3), 5);
    EXPECT_EQ(units.ToPixelsY(4), 7);
    // With 8 by 16 each dialog unit is exactly 2 pixels both ways, so all four numbers double.
    EXPECT_EQ(CQtDialogUnits(8, 16).ToPixels(QRect(13, 8, 50, 14)), QRect(26, 16, 100, 28));
    // -14 / 4 is -3.5 and becomes -4: halves round away from zero, for negative values too.
    EXPECT_EQ(MulDiv(-2, 7, 4), -4);
}

TEST(DialogUnits, ComeFromTheDialogFontWithChineseGlyphs)
{
    // Declared before the dialog so that the directory outlives it.
    const TempDir dir;
    CKobalinDlg dialog{CInstallation(dir.path())};
    // QFontInfo reports the font actually matched, which can differ from the family requested, so
    // this test needs that font on the machine.
    const QFontInfo face(dialog.font());
    EXPECT_EQ(face.family(), "WenQuanYi Micro Hei");
    // Taken from the dialog's own font, so the expected pixels below follow its metrics instead of
    // being fixed numbers.
    const CQtDialogUnits units(dialog.font());
    EXPECT_GT(units.BaseX(), 4);
    EXPECT_EQ(dialog.size(), units.ToPixels(QSize(221, 169)));
    EXPECT_EQ(dialog.GetButton(2)->geometry(), units.ToPixels(QRect(40, 104, 136, 28)));
    EXPECT_EQ(dialog.GetButton(1000)->geometry(), units.ToPixels(QRect(39, 35, 136, 28)));
    // A label of the configuration dialog holds its text on one line.
    EXPECT_GE(units.ToPixelsX(41), QFontMetrics(dialog.font()).horizontalAdvance(Q("服务器名称")));
}

}  // namespace
