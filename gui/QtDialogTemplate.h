#pragma once
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// One control of a dialog template; its rectangle is in dialog units.
struct QtDialogControl {
    enum class Kind { PushButton, Text, Edit, Icon };
    enum Style : unsigned {
        Default = 0x001,  // the dialog's default push button
        Disabled = 0x002,
        Hidden = 0x004,
        TabStop = 0x008,
        Group = 0x010,
        Border = 0x020,
        AutoHScroll = 0x040,
        Password = 0x080,  // characters masked
        NoPrefix = 0x100,  // '&' shown as it is
    };

    Kind kind = Kind::Text;
    int id = -1;
    QString text;  // for an icon, the icon's resource id
    QRect rect;
    unsigned styles = 0;

    bool Has(Style style) const { return (styles & style) != 0; }
};

// A dialog as the program's resources describe it: caption, font, client size in dialog
// units and the controls in template order, which is also the tab order.
struct QtDialogTemplate {
    enum Style : unsigned {
        Popup = 0x01,
        Caption = 0x02,
        SysMenu = 0x04,     // a close box
        ModalFrame = 0x08,  // a fixed frame
        Visible = 0x10,
        AppWindow = 0x20,  // a taskbar entry of its own
    };

    int id = 0;
    QString caption;
    QString fontFace;
    int fontPoints = 0;
    QSize size;
    unsigned styles = 0;
    std::vector<QtDialogControl> controls;

    bool Has(Style style) const { return (styles & style) != 0; }
};

// Reads the text form of a template (see res/dialog-*.dlg). On a fault, no result and the
// line and reason in `error`.
std::optional<QtDialogTemplate> ParseDialogTemplate(const QString& text, QString* error = nullptr);

// Splits one line of a resource text into words and "quoted" strings (C escapes \" \\ \n \t);
// '#' outside quotes starts a comment. Quoted strings keep their quotes so they can be told
// from words. No result when a quote is left open.
std::optional<std::vector<QString>> SplitResourceLine(const QString& line);

// The text of a quoted token, without its quotes; no result for a bare word.
std::optional<QString> Unquote(const QString& token);
