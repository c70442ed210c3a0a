#pragma once
#include "gui/CQtDialog.h"

// The About box: the program's icon, name and version.
class CAboutDlg final : public CQtDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
