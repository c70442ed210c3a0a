/*
 * Hands dialog template 100 to CQtDialog, which does everything else.
 */
#include "app/CAboutDlg.h"

namespace {
constexpr int kTemplate = 100;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CQtDialog(kTemplate, parent) {}
