#include "app/CDbConfigDlg.h"

#include "jobs/CRunLock.h"
#include "support/CDiskObject.h"
#include "gui/CQtText.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/TextCodec.h"
#include "support/UserInterface.h"

#include <QLineEdit>

namespace {
constexpr int kTemplate = 129;
}  // namespace

CDbConfigDlg::CDbConfigDlg(const CInstallation& installation, QWidget* parent)
    : CQtDialog(kTemplate, parent), m_moduleDir(installation.Dir()), m_cfgFileName("system.cfg")
{
}

void CDbConfigDlg::DoDataExchange()
{
    m_editUser = GetEdit(IDC_USER);
    m_editServer = GetEdit(IDC_SERVER);
    m_editConfirm = GetEdit(IDC_CONFIRM);
    m_editPassword = GetEdit(IDC_PASSWORD);
    m_editDatabase = GetEdit(IDC_DATABASE);
}

bool CDbConfigDlg::OnInitDialog()
{
    CQtDialog::OnInitDialog();
    CDiskObject disk;
    // Without the file the dialog still opens, and m_settings keeps its defaults.
    if (disk.FileExists(m_moduleDir + m_cfgFileName) == 0)
        return true;
    m_settings = ReadSettings(m_moduleDir + m_cfgFileName);
    m_editServer->setText(FromGbk(m_settings.server));
    m_editDatabase->setText(FromGbk(m_settings.database));
    m_editUser->setText(FromGbk(m_settings.user));
    m_editPassword->setText(FromGbk(m_settings.password));
    // The stored password fills both edits, so pressing OK without retyping it finds them equal.
    m_editConfirm->setText(FromGbk(m_settings.password));
    // A long value shows its beginning, as an edit given a text does.
    for (int i = 0; i < ConnectionEntry::fieldCount; ++i)
        Edit(static_cast<ConnectionEntry::Field>(i))->setCursorPosition(0);
    return true;
}

QLineEdit* CDbConfigDlg::Edit(ConnectionEntry::Field field) const
{
    // Indexed by ConnectionEntry::Field, so the order must match that enum, as must kFieldIds in
    // RefusalText; a swap would save one edit's text as another setting.
    QLineEdit* const edits[ConnectionEntry::fieldCount] = {m_editServer, m_editDatabase, m_editUser, m_editPassword,
                                                           m_editConfirm};
    return edits[field];
}

void CDbConfigDlg::OnOK()
{
    ConnectionEntry entry;
    for (int i = 0; i < ConnectionEntry::fieldCount; ++i)
        entry.texts[i] = ToGbk(Edit(static_cast<ConnectionEntry::Field>(i))->text());
    const EntryResult result = SaveConnectionEntry(entry, CInstallation(m_moduleDir));
    if (result.code == EntryResult::ok) {
        // Taken over only on success, so after a refusal Settings() still gives the earlier
        // values.
        m_settings = result.settings;
        CQtDialog::OnOK();
        return;
    }
    // The entries stay in the dialog, so nothing typed is lost.
    AfxMessageBox(RefusalText(result));
    if (result.code == EntryResult::runBusy)
        return;
    // The Tab reason makes QLineEdit select its whole text, so typing replaces the refused value;
    // the plain setFocus used for differing passwords selects nothing.
    if (result.code == EntryResult::passwordsDiffer)
        Edit(result.field)->setFocus();
    else
        Edit(result.field)->setFocus(Qt::TabFocusReason);
}

std::string CDbConfigDlg::RefusalText(const EntryResult& result) const
{
    constexpr int kFieldIds[ConnectionEntry::fieldCount] = {IDC_SERVER, IDC_DATABASE, IDC_USER, IDC_PASSWORD,
                                                            IDC_CONFIRM};
    const std::string label = ToGbk(LabelFor(kFieldIds[result.field])).value_or(std::string());
    switch (result.code) {
    case EntryResult::notGbk:
        return FormatText(MsgText(Msg::notGbk).c_str(), label.c_str());
    case EntryResult::hasNul:
        return FormatText(MsgText(Msg::hasNul).c_str(), label.c_str());
    case EntryResult::tooLong:
        return FormatText(MsgText(Msg::tooLong).c_str(), label.c_str(), static_cast<int>(kMaxSettingBytes));
    case EntryResult::passwordsDiffer:
        return MsgText(Msg::passwordsDiffer);
    case EntryResult::notCarried:
        return result.refusal;
    case EntryResult::runBusy:
        return RunBusyText(false, result.failure.path);
    case EntryResult::notSaved:
    case EntryResult::ok:
        break;
    }
    const std::string text = FormatText(MsgText(Msg::saveFailed).c_str(), ChineseReason(result.failure).c_str());
    const std::string advice = ChineseSaveAdvice(result.failure, result.settings);
    return advice.empty() ? text : text + "\n" + advice;
}
