#pragma once
#include "gui/QtDialogTemplate.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

// The framework's answers of a dialog's modal loop.
enum { IDOK = 1, IDCANCEL = 2 };

// A dialog built from one of the program's dialog templates and laid out in dialog units
// of its own font. Buttons send their id as a command: 1 runs OnOK, 2 runs OnCancel,
// others go to OnCommand. Escape and the close box run OnCancel too.
class CQtDialog : public QDialog {
public:
    explicit CQtDialog(int templateId, QWidget* parent = nullptr);
    ~CQtDialog() override;

    // Runs the dialog until it ends: IDOK, IDCANCEL, or -1 when its template cannot be built.
    // A dialog is modal; the application's window (style AppWindow) is a main window that
    // keeps its own loop without being modal.
    int DoModal();

    // Builds the dialog's state without the modal loop: runs OnInitDialog once and gives
    // the focus as it asks. False when the template cannot be built.
    bool Create();

    // Delivers a command as the control `id` would: a disabled button sends nothing.
    void SendCommand(int id);

    // Ends the modal loop with that result.
    void EndDialog(int result);

    // The control of that id, or null.
    QWidget* GetDlgItem(int id) const;
    QPushButton* GetButton(int id) const;
    QLineEdit* GetEdit(int id) const;

    // The text of the static text that precedes control `id` in the template: its label.
    QString LabelFor(int id) const;

protected:
    // Runs DoDataExchange. True: the focus goes to the first visible, enabled tab stop.
    virtual bool OnInitDialog();
    // Binds controls to members.
    virtual void DoDataExchange() {}
    virtual void OnOK();
    virtual void OnCancel();
    // A command from a control or elsewhere; false when nobody handles it.
    virtual bool OnCommand(int id);

    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    std::unique_ptr<QWidget> BuildControl(const QtDialogControl& control);
    QWidget* FirstTabStop() const;

    std::optional<QtDialogTemplate> m_template;
    std::vector<std::unique_ptr<QWidget>> m_widgets;                   // the controls, before the dialog goes
    std::map<int, QWidget*> m_controls;                                // by id
    std::vector<std::pair<const QtDialogControl*, QWidget*>> m_order;  // template order
    bool m_created = false;
    QPointer<QWidget> m_initialFocus;
};
