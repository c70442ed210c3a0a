#include "gui/CQtMessageBox.h"

#include "gui/CQtDialogUnits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QScreen>

#include <algorithm>

namespace {
constexpr char kOk[] = "确定";
constexpr char kYes[] = "是(&Y)";
constexpr char kNo[] = "否(&N)";
// In dialog units, as the system lays out its boxes.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 6;
// A box is never wider than this share of the screen; longer lines wrap.
constexpr int kScreenShareNumerator = 5;
constexpr int kScreenShareDenominator = 8;
// Title bars hold an icon, a close box and the space around them beside the caption: room
// for this many squares of the title bar's height.
constexpr int kTitleBarSquares = 5;

// The width the window frame needs to show `caption` whole in its title bar, whose font is
// the window manager's: taken as the box's font in bold.
int CaptionWidth(const QString& caption, const QFont& font)
{
    QFont titleFont = font;
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int square = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + kTitleBarSquares * square;
}
}  // namespace

QString AppTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

CQtMessageBox::CQtMessageBox(QWidget* parent, const QString& caption, const QString& text, Buttons buttons)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_text(text, this), m_ok(QString::fromUtf8(buttons == yesNo ? kYes : kOk), this)
{
    setWindowTitle(caption);
    setFont(QApplication::font("QMessageBox"));
    m_text.setTextFormat(Qt::PlainText);
    m_text.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text.setWordWrap(true);
    m_ok.setDefault(true);
    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
    if (buttons == yesNo) {
        m_no = std::make_unique<QPushButton>(QString::fromUtf8(kNo), this);
        connect(m_no.get(), &QPushButton::clicked, this, &QDialog::reject);
    }
    Layout();
    m_ok.setFocus();
}

void CQtMessageBox::Layout()
{
    const CQtDialogUnits units(font());
    const int marginX = units.ToPixelsX(kMargin);
    const int marginY = units.ToPixelsY(kMargin);
    const QSize button(units.ToPixelsX(kButtonWidth), units.ToPixelsY(kButtonHeight));

    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1024;
    const int widest = screenWidth * kScreenShareNumerator / kScreenShareDenominator - 2 * marginX;
    const int flags = Qt::TextWordWrap | Qt::TextExpandTabs;
    const QSize textSize = QFontMetrics(font()).boundingRect(QRect(0, 0, widest, 0), flags, m_text.text()).size();

    const int gap = units.ToPixelsX(kButtonGap);
    const int buttonsWidth = m_no ? 2 * button.width() + gap : button.width();
    const int clientWidth =
        std::max({textSize.width() + 2 * marginX, buttonsWidth + 2 * marginX, CaptionWidth(windowTitle(), font())});
    const int buttonTop = marginY + textSize.height() + marginY;
    setFixedSize(clientWidth, buttonTop + button.height() + marginY);
    m_text.setGeometry(QRect(QPoint((clientWidth - textSize.width()) / 2, marginY), textSize));
    const int buttonsLeft = (clientWidth - buttonsWidth) / 2;
    m_ok.setGeometry(QRect(QPoint(buttonsLeft, buttonTop), button));
    if (m_no)
        m_no->setGeometry(QRect(QPoint(buttonsLeft + button.width() + gap, buttonTop), button));
}

void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text)
{
    CQtMessageBox box(parent, caption, text);
    box.exec();
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text)
{
    CQtMessageBox box(parent, caption, text, CQtMessageBox::yesNo);
    return box.exec() == QDialog::Accepted;
}
