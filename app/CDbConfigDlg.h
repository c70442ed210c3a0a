#pragma once
#include "settings/ConnectionEntry.h"
#include "settings/CInstallation.h"
#include "gui/CQtDialog.h"

#include <string>

class QLineEdit;

// The dialog "配置数据库": server, database, user and the password twice. It shows what
// system.cfg holds and saves the four values there when both password entries agree.
class CDbConfigDlg final : public CQtDialog {
public:
    enum { IDC_SERVER = 1002, IDC_DATABASE = 1003, IDC_USER = 1004, IDC_PASSWORD = 1005, IDC_CONFIRM = 1006 };

    explicit CDbConfigDlg(const CInstallation& installation, QWidget* parent = nullptr);

    const ConnectionSettings& Settings() const { return m_settings; }

protected:
    void DoDataExchange() override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* Edit(ConnectionEntry::Field field) const;
    // The box that says why an entry was not saved.
    std::string RefusalText(const EntryResult& result) const;

    std::string m_moduleDir;
    std::string m_cfgFileName;
    ConnectionSettings m_settings;
    QLineEdit* m_editUser = nullptr;  // the edits are owned by the dialog
    QLineEdit* m_editServer = nullptr;
    QLineEdit* m_editConfirm = nullptr;
    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editDatabase = nullptr;
};
