#include "uniquejsonkeys.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <algorithm>

namespace {

// The bytes between a key's quotation marks, and the key they stand for.
struct Key
{
    int begin;
    int end;
    QString name;
};

struct Container
{
    bool isObject;
    bool expectKey; // the next string in this object is a member name
    QVector<Key> keys;
};

struct Rename
{
    int begin;
    int end;
    QByteArray replacement;
};

// Index of the closing quotation mark of the string whose content starts at
// begin, or the size of the text when the string is not closed.
int stringEnd(const QByteArray &json, int begin)
{
    int i = begin;
    while (i < json.size()) {
        if (json.at(i) == '"')
            return i;
        i += json.at(i) == '\\' ? 2 : 1;
    }
    return json.size();
}

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// A key as the reader compares it. A key written with an escape is held as
// UTF-16 and compared with a plainly written one code point by code point,
// an unpaired surrogate reading as U+FFFD: "\ud800" and a plain U+FFFD are
// then the same key to it.
QString comparedName(const QString &name)
{
    QString compared = name;
    for (int i = 0; i < compared.size(); ++i) {
        const QChar unit = compared.at(i);
        if (unit.isHighSurrogate() && i + 1 < compared.size() && compared.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            compared[i] = QChar::ReplacementCharacter;
    }
    return compared;
}

// The string's content with its escapes resolved.
QString decodedString(const QByteArray &json, int begin, int end)
{
    QString text;
    int plainStart = begin;
    int i = begin;
    while (i < end) {
        if (json.at(i) != '\\') {
            ++i;
            continue;
        }
        text += QString::fromUtf8(json.constData() + plainStart, i - plainStart);
        ++i;
        if (i >= end)
            break;
        const char escaped = json.at(i++);
        switch (escaped) {
        case 'b': text += QChar(0x08); break;
        case 'f': text += QChar(0x0C); break;
        case 'n': text += QChar(0x0A); break;
        case 'r': text += QChar(0x0D); break;
        case 't': text += QChar(0x09); break;
        case 'u': {
            ushort unit = 0;
            for (int digit = 0; digit < 4 && i < end; ++digit, ++i)
                unit = ushort(unit << 4 | std::max(0, hexValue(json.at(i))));
            text += QChar(unit);
            break;
        }
        default: text += QChar(ushort(uchar(escaped))); break; // also \" \\ and \/
        }
        plainStart = i;
    }
    text += QString::fromUtf8(json.constData() + plainStart, std::max(0, end - plainStart));
    return text;
}

// Renames for the keys of a closed object that a later key repeats.
void renameRepeatedKeys(const QVector<Key> &keys, QVector<Rename> &renames)
{
    QHash<QString, int> lastIndex;
    QSet<QString> names;
    for (int index = 0; index < keys.size(); ++index) {
        lastIndex.insert(keys[index].name, index);
        names.insert(keys[index].name);
    }
    if (lastIndex.size() == keys.size())
        return;
    int counter = 0;
    for (int index = 0; index < keys.size(); ++index) {
        if (lastIndex.value(keys[index].name) == index)
            continue;
        QString name;
        do {
            name = QChar(0) + QString::number(counter++);
        } while (names.contains(name));
        names.insert(name);
        renames.append({keys[index].begin, keys[index].end, "\\u0000" + name.mid(1).toLatin1()});
    }
}

} // namespace

QByteArray makeJsonKeysUnique(const QByteArray &json)
{
    QVector<Container> open;
    QVector<Rename> renames;
    int i = 0;
    while (i < json.size()) {
        switch (json.at(i)) {
        case '{':
            open.append({true, true, {}});
            break;
        case '[':
            open.append({false, false, {}});
            break;
        case '}':
        case ']':
            if (!open.isEmpty()) {
                if (json.at(i) == '}' && open.last().isObject)
                    renameRepeatedKeys(open.last().keys, renames);
                open.removeLast();
            }
            break;
        case ',':
            if (!open.isEmpty() && open.last().isObject)
                open.last().expectKey = true;
            break;
        case ':':
            if (!open.isEmpty())
                open.last().expectKey = false;
            break;
        case '"': {
            const int begin = i + 1;
            const int end = stringEnd(json, begin);
            if (!open.isEmpty() && open.last().isObject && open.last().expectKey) {
                open.last().keys.append({begin, end, comparedName(decodedString(json, begin, end))});
                open.last().expectKey = false;
            }
            i = end;
            break;
        }
        default:
            break;
        }
        ++i;
    }
    if (renames.isEmpty())
        return json;

    std::sort(renames.begin(), renames.end(), [](const Rename &a, const Rename &b) { return a.begin < b.begin; });
    QByteArray result;
    int copied = 0;
    for (const Rename &rename : renames) {
        result += json.mid(copied, rename.begin - copied);
        result += rename.replacement;
        copied = rename.end;
    }
    result += json.mid(copied);
    return result;
}
