#pragma once
#include "support/Messages.h"

#include <QPoint>
#include <QString>

#include <map>
#include <string>
#include <vector>

// What the progress window shows, told from its pixels: the test paints the window itself
// with each candidate message (same Qt, same fonts, same screen) and compares.

// The message the restore shows for a phase, as the screen holds it.
QString PhaseMessage(Msg phase);
// The same while the work waits for the server: a line more, naming `table` when given.
QString WaitingMessage(Msg phase, const char* table);

// The line alone, as a window of its own that only shows the wait says it.
QString WaitingLine(const char* table);

// Where the progress window's interrupt button is, inside the window.
QPoint InterruptButtonCentre();

// Which of the messages the progress window's message area shows: the index of the one whose
// picture it matches, or -1 when it matches none (not painted, or something else).
int ShownMessage(const std::string& window, const std::vector<QString>& messages);

// Whether the box `window` shows `text` under `caption`: its inside against a box painted by
// a program of the same `locale` (the variables of OperatorLocales::Environment; none: the
// test's own).
bool BoxShows(const std::string& window, const QString& caption, const QString& text,
              const std::map<std::string, std::string>& locale = {});
