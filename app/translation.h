#pragma once

#include <QString>
#include <QStringList>

// The window's language. Its texts (the settings file's and the program's
// own) are translated by Qt Linguist files embedded under
// ":resources/translations/<language>.qm"; the log and the DFU tool's
// messages stay English.

// The first of the desktop's languages (as QLocale::system().uiLanguages()
// lists them: "de-DE", "ja", "pt_BR") that English or one of `translations`
// ("de", "fr") speaks; empty for English, also when none is found.
QString chooseTranslation(const QStringList &uiLanguages, const QStringList &translations);

// The languages embedded, sorted.
QStringList embeddedTranslations();

// Installs the translation chooseTranslation picks for the program's life;
// returns its language, empty for English. Called before any window is made.
QString installTranslation(const QStringList &uiLanguages);
