/*
 * Lets the user edit the four connection values and a repeated password. Stored values fill the
 * edits when the dialog opens; on OK the texts become GBK and go to SaveConnectionEntry, which
 * does the checking and writing. Success closes the dialog with the saved values in m_settings,
 * while a refusal shows a message and leaves it open. ConnectionEntry::Field is the index shared
 * by the texts, the edits and the control ids.
 */
#include "settings/CDbConfigDlg.h"

#include "support/CDiskObject.h"
#include "gui/CQtText.h"
#include "support/Format.h"
#include "support/ModuleDir.h"
#include "support/TextCodec.h"
#include "support/UserInterface.h"

#include <QLineEdit>

namespace {
constexpr int kTemplate = 129;
// "%s中含有系统字符集(GBK)无法保存的字符, 请修改!"
constexpr char kNotGbkFormat[] =
    "%s\xd6\xd0\xba\xac\xd3\xd0\xcf\xb5\xcd\xb3\xd7\xd6\xb7\xfb\xbc\xaf(GBK)\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6"
    "\xb5\xc4\xd7\xd6\xb7\xfb, \xc7\xeb\xd0\xde\xb8\xc4!";
// "%s中含有无法保存的空字符(NUL), 请修改!"
constexpr char kNulFormat[] =
    "%s\xd6\xd0\xba\xac\xd3\xd0\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xb5\xc4\xbf\xd5\xd7\xd6\xb7\xfb(NUL), "
    "\xc7\xeb\xd0\xde\xb8\xc4!";
// "%s太长(最多%d字节), 请修改!"
constexpr char kTooLongFormat[] =
    "%s\xcc\xab\xb3\xa4(\xd7\xee\xb6\xe0%d\xd7\xd6\xbd\xda), \xc7\xeb\xd0\xde\xb8\xc4!";
// "保存配置失败! %s"
constexpr char kSaveFailedFormat[] = "\xb1\xa3\xb4\xe6\xc5\xe4\xd6\xc3\xca\xa7\xb0\xdc! %s";
}  // namespace

CDbConfigDlg::CDbConfigDlg(QWidget* parent)
    : CQtDialog(kTemplate, parent), m_moduleDir(GetModuleDir()), m_cfgFileName("system.cfg")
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

// The edits are used right after the base class's call, so DoDataExchange must have set them by
// then. Without a settings file they are left as they are.
bool CDbConfigDlg::OnInitDialog()
{
    CQtDialog::OnInitDialog();
    CDiskObject disk;
    if (disk.FileExists(m_moduleDir + m_cfgFileName) == 0)
        return true;
    m_settings = ReadSettings(m_cfgFileName);
    m_editServer->setText(FromGbk(m_settings.server));
    m_editDatabase->setText(FromGbk(m_settings.database));
    m_editUser->setText(FromGbk(m_settings.user));
    m_editPassword->setText(FromGbk(m_settings.password));
    // The confirmation starts equal to the password, so a user who changes only the server passes
    // the equality check without typing the password again.
    m_editConfirm->setText(FromGbk(m_settings.password));
    return true;
}

// The array must follow the order of ConnectionEntry::Field: server is 0, confirmation is 4.
// fieldCount is no valid argument.
QLineEdit* CDbConfigDlg::Edit(ConnectionEntry::Field field) const
{
    QLineEdit* const edits[ConnectionEntry::fieldCount] = {m_editServer, m_editDatabase, m_editUser, m_editPassword,
                                                           m_editConfirm};
    return edits[field];
}

void CDbConfigDlg::OnOK()
{
    ConnectionEntry entry;
    for (int i = 0; i < ConnectionEntry::fieldCount; ++i)
        entry.texts[i] = ToGbk(Edit(static_cast<ConnectionEntry::Field>(i))->text());
    const EntryResult result = SaveConnectionEntry(entry);
    if (result.code == EntryResult::ok) {
        m_settings = result.settings;
        CQtDialog::OnOK();
        return;
    }
    // The entries stay in the dialog, so nothing typed is lost.
    AfxMessageBox(RefusalText(result));
    // Tab focus makes a QLineEdit select its whole text, so typing replaces the refused value.
    // When the passwords differ, the plain focus selects nothing.
    if (result.code == EntryResult::passwordsDiffer)
        Edit(result.field)->setFocus();
    else
        Edit(result.field)->setFocus(Qt::TabFocusReason);
}

std::string CDbConfigDlg::RefusalText(const EntryResult& result) const
{
    // Same order as the array in Edit; a mismatch would put another field's label in the message.
    constexpr int kFieldIds[ConnectionEntry::fieldCount] = {IDC_SERVER, IDC_DATABASE, IDC_USER, IDC_PASSWORD,
                                                            IDC_CONFIRM};
    const std::string label = ToGbk(LabelFor(kFieldIds[result.field])).value_or(std::string());
    switch (result.code) {
    case EntryResult::notGbk:
        return FormatText(kNotGbkFormat, label.c_str());
    case EntryResult::hasNul:
        return FormatText(kNulFormat, label.c_str());
    case EntryResult::tooLong:
        return FormatText(kTooLongFormat, label.c_str(), static_cast<int>(kMaxSettingBytes));
    case EntryResult::passwordsDiffer:
        return PasswordsDifferText();
    case EntryResult::notSaved:
    case EntryResult::ok:
        break;
    }
    return FormatText(kSaveFailedFormat, Utf8ToGbk(result.error).value_or(result.error).c_str());
}
