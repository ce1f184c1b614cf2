#pragma once

#include <QStringList>

class QObject;

// What makes the window a Russian desktop program whatever the machine's own settings are.
// The program sets it up at start; tests of forms call the same functions.

// Loads Qt's own Russian texts (standard buttons, file and colour dialogs, the context menus of
// edits) for the Qt modules the program uses, from QLibraryInfo::TranslationsPath. A file that
// is missing or unreadable is one log line, never a failure. Also gives the Russian of the
// program's own texts that pass through translation from an English source (the image and
// file choosers' captions and filters). Returns Qt's files loaded; a second call loads
// nothing again.
QStringList installQtRussianTranslations();

// Russian (Russia) becomes the default QLocale: dates, month names, decimal separators and
// thousands groups of edits, axes and tables, wherever a format is not given explicitly.
void useRussianLocale();

// One application-wide filter: spin boxes, combo boxes and sliders take the mouse wheel only
// when they have the keyboard focus (a wheel turned to scroll a form passes over them and
// scrolls the form), and read-only edits are painted as such (the window's background in place
// of the base of an editable field). Installed once on the application.
void installInputGuards();

// The application's style, with the captions of group boxes given the whole width of their
// text: the style measures a caption by the ink of its letters and then cuts the last one
// ("Не активн"). Installed once on the application.
void installWholeCaptionStyle();

// All of the above, as the program's start does it.
void setUpRussianDesktop();
