/*
 * Shows GBK messages through a replaceable box function and opens progress popups over the main
 * window.
 */
#include "gui/CQtUserInterface.h"

#include "gui/CProgressPopup.h"
#include "gui/CQtMessageBox.h"
#include "gui/CQtText.h"

#include <QApplication>

CQtUserInterface::CQtUserInterface() : m_showBox(ShowMessageBox) {}

CQtUserInterface::CQtUserInterface(BoxFunction showBox) : m_showBox(std::move(showBox)) {}

void CQtUserInterface::MessageBox(const std::string& text)
{
    // An open modal dialog owns the box; without one, the main window does, or nobody when that is
    // null.
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr)
        parent = m_mainWnd;
    m_showBox(parent, AppTitle(), FromGbk(text));
}

std::unique_ptr<CProgressSink> CQtUserInterface::CreateProgress(const std::string& title)
{
    return std::make_unique<CProgressPopup>(m_mainWnd, title);
}
