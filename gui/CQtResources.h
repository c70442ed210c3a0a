#pragma once
#include "gui/QtDialogTemplate.h"

#include <QPixmap>
#include <QString>

#include <optional>

// The program's own resources (res/), built into the executable: dialog templates,
// the string table, the icon and the version block.

// Dialog template `id`; no result (and a trace) when it is missing or cannot be read.
std::optional<QtDialogTemplate> LoadDialogTemplate(int id);

// String `id` of the string table, or an empty text.
QString LoadResString(int id);

// Icon `id`, or a null pixmap.
QPixmap LoadResIcon(int id);

// A value of the version block ("FileVersion", "ProductName"...), or an empty text.
QString VersionValue(const QString& key);
