/*
 * Turns the line-based text of a dialog resource into a QtDialogTemplate. ParseDialogTemplate
 * splits the text into lines, SplitResourceLine cuts each into tokens, and ParseLine picks the
 * action by the first token, handing control lines on to ParseControl. Quoted tokens keep their
 * quotes until Unquote removes them, which is how a string is told from a bare word throughout.
 * The first fault ends the parse: helpers put a reason in their error argument and
 * ParseDialogTemplate adds the line number.
 */
#include "gui/QtDialogTemplate.h"

#include <QStringList>

#include <map>

namespace {

const std::map<QString, QtDialogControl::Kind> kKinds{
    {"PUSHBUTTON", QtDialogControl::Kind::PushButton},
    {"LTEXT", QtDialogControl::Kind::Text},
    {"EDITTEXT", QtDialogControl::Kind::Edit},
    {"ICON", QtDialogControl::Kind::Icon},
};

// Lookup is by exact spelling, case included. A style the text may use needs an entry here, or
// Styles refuses its line.
const std::map<QString, unsigned> kControlStyles{
    {"DEFAULT", QtDialogControl::Default},
    {"DISABLED", QtDialogControl::Disabled},
    {"HIDDEN", QtDialogControl::Hidden},
    {"TABSTOP", QtDialogControl::TabStop},
    {"GROUP", QtDialogControl::Group},
    {"BORDER", QtDialogControl::Border},
    {"AUTOHSCROLL", QtDialogControl::AutoHScroll},
    {"PASSWORD", QtDialogControl::Password},
    {"NOPREFIX", QtDialogControl::NoPrefix},
};

const std::map<QString, unsigned> kDialogStyles{
    {"POPUP", QtDialogTemplate::Popup},     {"CAPTION", QtDialogTemplate::Caption},
    {"SYSMENU", QtDialogTemplate::SysMenu}, {"MODALFRAME", QtDialogTemplate::ModalFrame},
    {"VISIBLE", QtDialogTemplate::Visible}, {"APPWINDOW", QtDialogTemplate::AppWindow},
};

std::optional<int> Number(const QString& token)
{
    bool ok = false;
    const int value = token.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Reads the numbers at tokens[first..first+count); false on any non-number.
bool Numbers(const std::vector<QString>& tokens, std::size_t first, std::size_t count, std::vector<int>& out)
{
    // The length is checked before any token is touched, so callers may ask for positions past the
    // end of a short line.
    if (tokens.size() < first + count)
        return false;
    for (std::size_t i = first; i < first + count; ++i) {
        const auto value = Number(tokens[i]);
        if (!value)
            return false;
        // Values are appended, which lets ParseControl gather the id and the rectangle in one
        // vector with two calls.
        out.push_back(*value);
    }
    return true;
}

bool Styles(const std::vector<QString>& tokens, std::size_t first, const std::map<QString, unsigned>& known,
            unsigned& styles, QString& error)
{
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const auto found = known.find(tokens[i]);
        if (found == known.end()) {
            error = "unknown style " + tokens[i];
            return false;
        }
        // Bits are added to what is already set, so several STYLE lines in one template combine.
        styles |= found->second;
    }
    return true;
}

// One control line: <KIND> <id> "<text>" <x> <y> <width> <height> <styles...>
bool ParseControl(const std::vector<QString>& tokens, QtDialogControl::Kind kind, QtDialogControl& control,
                  QString& error)
{
    // For PUSHBUTTON 1 "OK" 10 20 50 14 DEFAULT TABSTOP, numbers becomes 1, 10, 20, 50, 14, and
    // the styles from token 7 on give 0x001 | 0x008 = 0x009.
    std::vector<int> numbers;
    const auto text = tokens.size() > 2 ? Unquote(tokens[2]) : std::nullopt;
    // The order of the two Numbers calls matters: the id must land at index 0 and the rectangle at
    // 1 to 4, as the code below reads them.
    if (!Numbers(tokens, 1, 1, numbers) || !text || !Numbers(tokens, 3, 4, numbers)) {
        error = "expected: kind id \"text\" x y width height styles";
        return false;
    }
    control.kind = kind;
    control.id = numbers[0];
    control.text = *text;
    control.rect = QRect(numbers[1], numbers[2], numbers[3], numbers[4]);
    return Styles(tokens, 7, kControlStyles, control.styles, error);
}

bool ParseLine(const std::vector<QString>& tokens, QtDialogTemplate& dialog, QString& error)
{
    // The token list must not be empty; ParseDialogTemplate skips blank and comment lines before
    // it calls this.
    const QString& keyword = tokens.front();
    std::vector<int> numbers;
    // A known keyword with the wrong number or kind of tokens matches no branch and ends in the
    // "cannot read" error at the bottom. When DIALOG, CAPTION, FONT or SIZE is repeated, the last
    // line wins.
    if (keyword == "DIALOG" && tokens.size() == 2 && Numbers(tokens, 1, 1, numbers)) {
        dialog.id = numbers[0];
        return true;
    }
    if (keyword == "CAPTION" && tokens.size() == 2 && Unquote(tokens[1])) {
        dialog.caption = *Unquote(tokens[1]);
        return true;
    }
    if (keyword == "FONT" && tokens.size() == 3 && Numbers(tokens, 1, 1, numbers) && Unquote(tokens[2])) {
        dialog.fontPoints = numbers[0];
        dialog.fontFace = *Unquote(tokens[2]);
        return true;
    }
    if (keyword == "SIZE" && tokens.size() == 3 && Numbers(tokens, 1, 2, numbers)) {
        dialog.size = QSize(numbers[0], numbers[1]);
        return true;
    }
    if (keyword == "STYLE")
        return Styles(tokens, 1, kDialogStyles, dialog.styles, error);
    if (const auto kind = kKinds.find(keyword); kind != kKinds.end()) {
        QtDialogControl control;
        if (!ParseControl(tokens, kind->second, control, error))
            return false;
        // Controls are appended in the order of their lines, which the template also uses as the
        // tab order.
        dialog.controls.push_back(control);
        return true;
    }
    error = "cannot read " + keyword + " here";
    return false;
}

}  // namespace

std::optional<std::vector<QString>> SplitResourceLine(const QString& line)
{
    std::vector<QString> tokens;
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        // A carriage return counts as space too, so text with CRLF line ends splits the same way.
        if (c.isSpace()) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            QString token = "\"";
            ++i;
            bool closed = false;
            while (i < line.size() && !closed) {
                QChar d = line[i++];
                if (d == '"') {
                    closed = true;
                } else if (d == '\\' && i < line.size()) {
                    // The character after a backslash is consumed here, so an escaped quote does
                    // not close the string. Only n and t change meaning; any other character
                    // stands for itself.
                    d = line[i++];
                    token += d == 'n' ? QChar('\n') : d == 't' ? QChar('\t') : d;
                } else {
                    token += d;
                }
            }
            if (!closed)
                return std::nullopt;
            tokens.push_back(token + '"');
        } else {
            const qsizetype start = i;
            // A quote or '#' ends a word even without a space before it: ab"c" gives the two
            // tokens ab and "c".
            while (i < line.size() && !line[i].isSpace() && line[i] != '"' && line[i] != '#')
                ++i;
            tokens.push_back(line.mid(start, i - start));
        }
    }
    return tokens;
}

std::optional<QString> Unquote(const QString& token)
{
    // The length test is needed because a lone quote character both starts and ends with a quote.
    if (token.size() < 2 || !token.startsWith('"') || !token.endsWith('"'))
        return std::nullopt;
    return token.mid(1, token.size() - 2);
}

std::optional<QtDialogTemplate> ParseDialogTemplate(const QString& text, QString* error)
{
    QtDialogTemplate dialog;
    const QStringList lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString reason;
        const auto tokens = SplitResourceLine(lines[n]);
        if (!tokens)
            reason = "a quote is not closed";
        else if (tokens->empty() || ParseLine(*tokens, dialog, reason))
            continue;
        if (error != nullptr)
            *error = QString("line %1: %2").arg(n + 1).arg(reason);
        return std::nullopt;
    }
    // The defaults of QtDialogTemplate fail these tests, so a missing line is caught here. An
    // explicit id of 0, or a width or height of 0 or less, is refused as well.
    if (dialog.id == 0 || dialog.size.isEmpty() || dialog.fontPoints <= 0) {
        if (error != nullptr)
            *error = "DIALOG, FONT and SIZE are required";
        return std::nullopt;
    }
    return dialog;
}
