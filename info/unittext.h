#pragma once

#include <QString>

// Text a unit supplied (its firmware information's name, revision, detail
// keys and values), made fit for a log line: every control character, line
// breaks and the escape character included, is written as \xNN, and a line
// or paragraph separator as \uNNNN. The unit can then neither start a log
// line of its own nor send escape sequences to the user's terminal.
QString escapedUnitText(const QString &text);
