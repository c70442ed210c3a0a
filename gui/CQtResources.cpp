/*
 * Reads dialog templates, strings, icons and version values from files under the Qt resource
 * prefix :/res/. Text goes through ReadResource, which returns an empty text both for a file it
 * cannot open and for an empty one. The string table and the version values share ListValue, which
 * reads and splits its file again on every call.
 */
#include "gui/CQtResources.h"

#include "support/Diagnostics.h"

#include <QFile>
#include <QStringList>

namespace {

QString ReadResource(const QString& name)
{
    QFile file(":/res/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The value of the line "<key> "<value>"" of a resource list, or an empty text.
QString ListValue(const QString& resource, const QString& key)
{
    for (const QString& line : ReadResource(resource).split('\n')) {
        const auto tokens = SplitResourceLine(line);
        // A line with an open quote, extra tokens or an unquoted value is passed over, and the
        // first line that fits wins.
        if (tokens && tokens->size() == 2 && tokens->front() == key) {
            if (const auto value = Unquote(tokens->back()))
                return *value;
        }
    }
    return {};
}

}  // namespace

std::optional<QtDialogTemplate> LoadDialogTemplate(int id)
{
    const QString name = QString("dialog-%1.dlg").arg(id);
    QString error = "missing";
    const QString text = ReadResource(name);
    auto dialog = text.isEmpty() ? std::nullopt : ParseDialogTemplate(text, &error);
    // The id inside the file must agree with the one in its name: dialog-5.dlg has to say DIALOG
    // 5.
    if (dialog && dialog->id != id) {
        error = "holds another dialog";
        dialog.reset();
    }
    if (!dialog)
        ConsoleTrace("dialog template %s: %s\n", name.toUtf8().constData(), error.toUtf8().constData());
    return dialog;
}

QString LoadResString(int id) { return ListValue("strings.txt", QString::number(id)); }

QPixmap LoadResIcon(int id) { return QPixmap(QString(":/res/icon-%1.png").arg(id)); }

QString VersionValue(const QString& key) { return ListValue("version.txt", key); }
