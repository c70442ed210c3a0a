#include "AppTestSupport.h"

#include "app/CKobalinApp.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <cstdio>
#include <memory>

namespace {

// One QApplication for the whole test program, with the dialog fonts of the real one.
class QtApplicationEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        InstallDialogFonts();
    }
    void TearDown() override { m_application.reset(); }
    // A test that ends the process mid-way leaves its windows alive: the application is
    // then left to the end of the process rather than destroyed under them.
    ~QtApplicationEnvironment() override { static_cast<void>(m_application.release()); }

private:
    int m_argc = 1;
    char m_name[10] = "app_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// The test framework takes ownership.
[[maybe_unused]] testing::Environment* const g_qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

BoxRecorder::BoxRecorder()
    : ui([this](QWidget* parent, const QString& caption, const QString& text) {
          boxes.push_back({caption, text, parent});
      })
{
}

std::vector<QString> BoxRecorder::Texts() const
{
    std::vector<QString> texts;
    for (const Box& box : boxes)
        texts.push_back(box.text);
    return texts;
}

ModalWatcher::ModalWatcher(Action action) : m_action(std::move(action))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ModalWatcher::~ModalWatcher() { QCoreApplication::instance()->removeEventFilter(this); }

bool ModalWatcher::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    // A modal dialog, or the application's window running its own loop.
    const bool runsALoop = dialog != nullptr && (dialog->isModal() || dialog->windowType() == Qt::Window);
    if (event->type() == QEvent::Show && runsALoop) {
        captions.push_back(dialog->windowTitle());
        // Runs once the modal loop has started.
        QTimer::singleShot(0, dialog, [this, target = QPointer<QDialog>(dialog)] {
            if (!target)
                return;
            if (m_action)
                m_action(*target);
            if (target && target->isVisible())
                target->reject();
        });
    }
    return QObject::eventFilter(watched, event);
}

std::string ReadTrace()
{
    const char* path = std::getenv("KOBALIN_TRACE");
    return path != nullptr ? ReadFileBytes(path) : std::string();
}

void ClearTrace()
{
    if (const char* path = std::getenv("KOBALIN_TRACE"))
        std::remove(path);
}

void SaveShot(QWidget& widget, const QString& name)
{
    const char* dir = std::getenv("KOBALIN_SHOTS");
    if (dir == nullptr || *dir == '\0')
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(widget.grab().save(QString::fromUtf8(dir) + "/" + name + ".png"));
}
