#pragma once

#include "circlesettings.h"
#include "labelsettings.h"

#include <QDebug>
#include <QList>
#include <QString>
#include <optional>

// The label texts and positions and the marker circles of the main window,
// as read from "settings_GUI.json".
struct GuiSettings
{
    bool valid = false; // set once a settings text has been parsed, whatever it held
    QList<CircleSettings> circles; // in file order
    QList<LabelSettings> labels;   // in file order; ids need not be unique

    // Never fails: a text that is not a JSON object reads as an empty object.
    // Raw control characters inside strings (the file's CR LF line breaks) are kept.
    static GuiSettings parse(const QString &text);

    // Reads the file with readTextFile, which throws ReadTextFileError when it
    // cannot be opened, and parses it.
    static GuiSettings readFile(const QString &path);

    // "GUI settings:\n", then one tab-indented line per circle and per label,
    // or "\tInvalid\n".
    QString toString() const;
};

// The first label with exactly this id; none, with a warning in the log, when there is none.
std::optional<LabelSettings> findLabel(const GuiSettings &settings, const QString &id);

// The translation context of the settings file's texts; each text's label id
// tells apart equal texts.
constexpr const char *settingsTextContext = "settings_GUI";

// The text of findLabel's label in the window's language; empty when there is none.
QString labelText(const GuiSettings &settings, const QString &id);

// The label's text in the window's language: its translation, found by its
// text and id, or the text exactly as the file has it.
QString translatedText(const LabelSettings &label);

// Prints toString() unquoted, leaving the stream's quoting as it was.
QDebug operator<<(QDebug debug, const GuiSettings &settings);
