#include "unittext.h"

namespace {

QString hexEscape(const char *prefix, uint codePoint, int digits)
{
    return QLatin1String(prefix) + QStringLiteral("%1").arg(codePoint, digits, 16, QLatin1Char('0'));
}

} // namespace

QString controlCharacterEscape(uint codePoint)
{
    return hexEscape("\\x", codePoint, 2);
}

QString escapedUnitText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (int at = 0; at < text.size(); ++at) {
        // By code point: a character above U+FFFF is one escape, never two
        // halves.
        uint codePoint = text[at].unicode();
        int units = 1;
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
            units = 2;
        }
        switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
            escaped += controlCharacterEscape(codePoint);
            break;
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Format:
        case QChar::Other_Surrogate: // half of a pair whose other half is missing
            escaped += codePoint > 0xffff ? hexEscape("\\U", codePoint, 8) : hexEscape("\\u", codePoint, 4);
            break;
        default:
            if (codePoint == '\\')
                escaped += QLatin1String("\\\\");
            else
                escaped += text.midRef(at, units);
        }
        at += units - 1;
    }
    return escaped;
}
