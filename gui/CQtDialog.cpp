/*
 * Builds a dialog's widgets from a template and runs it with a result code. The constructor makes
 * the controls, Create runs OnInitDialog once and chooses the first focus, and DoModal calls
 * Create before it shows the window and waits. Button clicks arrive at OnCommand, where IDOK and
 * IDCANCEL lead through OnOK or OnCancel to EndDialog. When the template could not be loaded there
 * are no controls, Create returns false and DoModal returns -1.
 */
#include "gui/CQtDialog.h"

#include "gui/CQtDialogUnits.h"
#include "gui/CQtResources.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CQtDialog::CQtDialog(int templateId, QWidget* parent) : QDialog(parent), m_template(LoadDialogTemplate(templateId))
{
    if (m_template)
        Build();
}

CQtDialog::~CQtDialog() = default;

void CQtDialog::Build()
{
    const QtDialogTemplate& dialog = *m_template;
    // The application's window is announced as a main window, not as a dialog over another.
    Qt::WindowFlags flags =
        (dialog.Has(QtDialogTemplate::AppWindow) ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint;
    // CustomizeWindowHint turns off the default decorations, so the title bar, system menu and
    // close button have to be asked for one by one.
    if (dialog.Has(QtDialogTemplate::Caption))
        flags |= Qt::WindowTitleHint;
    if (dialog.Has(QtDialogTemplate::SysMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowTitle(dialog.caption);

    QFont font(dialog.fontFace);
    font.setPointSize(dialog.fontPoints);
    setFont(font);
    const CQtDialogUnits units(font);

    QWidget* previousTabStop = nullptr;
    QLabel* previousText = nullptr;
    for (const QtDialogControl& control : dialog.controls) {
        // The widget is held by m_widgets and is also a child of the dialog. The members are
        // destroyed before the QDialog base, and a deleted child leaves its parent's list, so it
        // is deleted once.
        m_widgets.push_back(BuildControl(control));
        QWidget* widget = m_widgets.back().get();
        // The text just before an edit is its label, as the system's dialogs take it: a
        // screen reader names the field by it.
        if (control.kind == QtDialogControl::Kind::Edit && previousText != nullptr)
            previousText->setBuddy(widget);
        // Any other control in between clears this, so only a text directly before an edit becomes
        // its buddy. The cast relies on BuildControl making a QLabel for Kind::Text.
        previousText = control.kind == QtDialogControl::Kind::Text ? static_cast<QLabel*>(widget) : nullptr;
        if (control.kind == QtDialogControl::Kind::Icon)
            widget->setGeometry(QRect(units.ToPixels(control.rect).topLeft(), widget->sizeHint()));
        else
            widget->setGeometry(units.ToPixels(control.rect));
        widget->setEnabled(!control.Has(QtDialogControl::Disabled));
        if (control.Has(QtDialogControl::Hidden))
            widget->setHidden(true);
        if (control.Has(QtDialogControl::TabStop)) {
            if (previousTabStop != nullptr)
                setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
        if (control.id != -1)
            m_controls[control.id] = widget;
        // Points into m_template's controls, so that list must not change while the dialog lives.
        m_order.emplace_back(&control, widget);
    }
    const QSize client = units.ToPixels(dialog.size);
    if (dialog.Has(QtDialogTemplate::ModalFrame))
        setFixedSize(client);
    else
        resize(client);
}

std::unique_ptr<QWidget> CQtDialog::BuildControl(const QtDialogControl& control)
{
    const bool tabStop = control.Has(QtDialogControl::TabStop);
    switch (control.kind) {
    case QtDialogControl::Kind::PushButton: {
        auto button = std::make_unique<QPushButton>(control.text, this);
        button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        button->setDefault(control.Has(QtDialogControl::Default));
        const int id = control.id;
        connect(button.get(), &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        return button;
    }
    case QtDialogControl::Kind::Edit: {
        auto edit = std::make_unique<QLineEdit>(control.text, this);
        edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        edit->setFrame(control.Has(QtDialogControl::Border));
        if (control.Has(QtDialogControl::Password))
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case QtDialogControl::Kind::Icon: {
        auto icon = std::make_unique<QLabel>(this);
        icon->setPixmap(LoadResIcon(control.text.toInt()));
        return icon;
    }
    case QtDialogControl::Kind::Text:
        break;
    }
    auto label = std::make_unique<QLabel>(control.text, this);
    label->setTextFormat(Qt::PlainText);  // '&' never becomes a mnemonic
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

int CQtDialog::DoModal()
{
    if (!Create())
        return -1;
    if (!m_template->Has(QtDialogTemplate::AppWindow))
        return exec();
    // The application's window blocks no other window, so it is not shown as modal: the
    // window system would take it for a dialog and a taskbar may leave it out.
    QEventLoop loop;
    // Connected before the window is shown, so that its end cannot be missed. A click on OK runs
    // OnCommand(IDOK), OnOK and EndDialog; done(IDOK) then stores the result and emits finished,
    // which quits the loop, and result() gives IDOK.
    const QMetaObject::Connection ended = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    setResult(0);
    show();
    loop.exec(QEventLoop::DialogExec);
    disconnect(ended);
    return result();
}

bool CQtDialog::Create()
{
    if (!m_template)
        return false;
    if (m_created)
        return true;
    // Set before OnInitDialog, so a Create called from inside it, or DoModal after an earlier
    // Create, does not initialise again.
    m_created = true;
    // A false return leaves the focus as OnInitDialog set it.
    if (OnInitDialog()) {
        m_initialFocus = FirstTabStop();
        if (m_initialFocus)
            m_initialFocus->setFocus(Qt::TabFocusReason);
    }
    return true;
}

QWidget* CQtDialog::FirstTabStop() const
{
    for (const auto& [control, widget] : m_order) {
        // Asks isHidden and not isVisible, because no child counts as visible until the dialog
        // itself is shown.
        if (control->Has(QtDialogControl::TabStop) && !widget->isHidden() && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

void CQtDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The focus asked for before the window existed.
    if (m_initialFocus) {
        m_initialFocus->setFocus(Qt::TabFocusReason);
        // Cleared so that showing the dialog again leaves the focus where the user put it.
        m_initialFocus.clear();
    }
}

bool CQtDialog::OnInitDialog()
{
    DoDataExchange();
    return true;
}

void CQtDialog::OnOK() { EndDialog(IDOK); }

void CQtDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CQtDialog::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

// QDialog calls this for Escape and for the close button, so both take the same way as Cancel.
// EndDialog uses done, because reject would come back here without end.
void CQtDialog::reject() { OnCancel(); }

void CQtDialog::EndDialog(int result) { done(result); }

void CQtDialog::SendCommand(int id)
{
    if (auto* button = GetButton(id)) {
        button->click();  // does nothing while the button is disabled
        return;
    }
    // An id without a control still reaches OnCommand, such as IDCANCEL in a dialog with no Cancel
    // button; the id of a control that is not a button does nothing.
    if (GetDlgItem(id) == nullptr)
        OnCommand(id);
}

QWidget* CQtDialog::GetDlgItem(int id) const
{
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second : nullptr;
}

QPushButton* CQtDialog::GetButton(int id) const { return qobject_cast<QPushButton*>(GetDlgItem(id)); }

QLineEdit* CQtDialog::GetEdit(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }

// Returns the last template text before the control, even with other controls in between: after
// the text "Server", an edit and then a button both get "Server". The result is empty when no text
// comes before or the id is unknown.
QString CQtDialog::LabelFor(int id) const
{
    QString label;
    for (const auto& [control, widget] : m_order) {
        if (control->id == id)
            return label;
        if (control->kind == QtDialogControl::Kind::Text)
            label = control->text;
    }
    return {};
}
