#include "settings/CDbConfigDlg.h"

#include "support/CDiskObject.h"
#include "support/CQtText.h"
#include "support/Format.h"
#include "support/ModuleDir.h"
#include "support/TextCodec.h"
#include "support/Tokenizer.h"
#include "support/UserInterface.h"

#include <QLineEdit>

namespace {
constexpr int kTemplate = 129;
// "两次密码输入不一致!"
constexpr char kPasswordMismatch[] = "\xc1\xbd\xb4\xce\xc3\xdc\xc2\xeb\xca\xe4\xc8\xeb\xb2\xbb\xd2\xbb\xd6\xc2!";
// "%s中含有系统字符集(GBK)无法保存的字符, 请修改!"
constexpr char kNotGbkFormat[] =
    "%s\xd6\xd0\xba\xac\xd3\xd0\xcf\xb5\xcd\xb3\xd7\xd6\xb7\xfb\xbc\xaf(GBK)\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6"
    "\xb5\xc4\xd7\xd6\xb7\xfb, \xc7\xeb\xd0\xde\xb8\xc4!";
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
    m_editConfirm->setText(FromGbk(m_settings.password));
    return true;
}

bool CDbConfigDlg::ReadField(QLineEdit* edit, int id, std::string& value)
{
    const auto gbk = ToGbk(edit->text());
    if (!gbk) {
        const std::string label = ToGbk(LabelFor(id)).value_or(std::string());
        AfxMessageBox(FormatText(kNotGbkFormat, label.c_str()));
        edit->setFocus(Qt::TabFocusReason);
        return false;
    }
    value = TrimText(*gbk);
    return true;
}

void CDbConfigDlg::OnOK()
{
    ConnectionSettings entered;
    std::string confirm;
    if (!ReadField(m_editServer, IDC_SERVER, entered.server) ||
        !ReadField(m_editDatabase, IDC_DATABASE, entered.database) ||
        !ReadField(m_editUser, IDC_USER, entered.user) ||
        !ReadField(m_editPassword, IDC_PASSWORD, entered.password) ||
        !ReadField(m_editConfirm, IDC_CONFIRM, confirm))
        return;
    m_settings = entered;
    if (confirm != m_settings.password) {
        AfxMessageBox(kPasswordMismatch);
        m_editPassword->setFocus();
        return;
    }
    std::string error;
    if (WriteSettings(m_cfgFileName, m_settings, &error) != 1) {
        // The entries stay in the dialog, so nothing typed is lost.
        const std::string reason = Utf8ToGbk(error).value_or(error);
        AfxMessageBox(FormatText(kSaveFailedFormat, reason.c_str()));
        return;
    }
    CQtDialog::OnOK();
}
