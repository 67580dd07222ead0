#pragma once

#include <QString>

// Text a unit supplied (its firmware information's name, revision, detail
// keys and values), made fit for a log line and the status line, by code
// point: every control character, line breaks and the escape character
// included, is written as \xNN; a line or paragraph separator and every
// format character (the bidirectional controls among them, the zero-width
// space, the byte order mark) as \uNNNN, or \UNNNNNNNN above U+FFFF; half of
// a surrogate pair without its other half as \uNNNN; and the backslash itself
// as \\. The unit can then neither start a log line of its own, nor send
// escape sequences to the user's terminal, nor reorder the text around it,
// nor pass a text off as an escape.
QString escapedUnitText(const QString &text);

// How a control character (U+0000 to U+001F, U+007F to U+009F) is written
// where it may not stand as it is: \xNN, in lower-case hexadecimal.
QString controlCharacterEscape(uint codePoint);
