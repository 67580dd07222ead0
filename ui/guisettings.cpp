#include "guisettings.h"

#include "uniquejsonkeys.h"
#include "workfiles.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

GuiSettings GuiSettings::parse(const QString &text)
{
    GuiSettings settings;
    // Qt's JSON reader takes raw control characters inside strings as they are.
    // Repeated keys are renamed first: the reader would leak their earlier values.
    const QJsonObject root = QJsonDocument::fromJson(makeJsonKeysUnique(text.toUtf8())).object();
    for (const QJsonValue &circle : root.value(QLatin1String("circles")).toArray())
        settings.circles.append(CircleSettings::fromJson(circle.toObject()));
    for (const QJsonValue &label : root.value(QLatin1String("labels")).toArray())
        settings.labels.append(LabelSettings::fromJson(label.toObject()));
    settings.valid = true;
    return settings;
}

GuiSettings GuiSettings::readFile(const QString &path)
{
    return parse(readTextFile(path));
}

QString GuiSettings::toString() const
{
    QString text = QStringLiteral("GUI settings:\n");
    if (!valid)
        return text + QStringLiteral("\tInvalid\n");
    for (const CircleSettings &circle : circles)
        text += QLatin1Char('\t') + circle.toString() + QLatin1Char('\n');
    for (const LabelSettings &label : labels)
        text += QLatin1Char('\t') + label.toString() + QLatin1Char('\n');
    return text;
}

std::optional<LabelSettings> findLabel(const GuiSettings &settings, const QString &id)
{
    for (const LabelSettings &label : settings.labels) {
        if (label.id == id)
            return label;
    }
    qWarning() << "No matching label with id" << id << "found";
    return std::nullopt;
}

QString labelText(const GuiSettings &settings, const QString &id)
{
    const std::optional<LabelSettings> label = findLabel(settings, id);
    return label ? translatedText(*label) : QString();
}

QString translatedText(const LabelSettings &label)
{
    if (label.text.isEmpty())
        return label.text;
    // A text changed in the file has no entry until it is translated again:
    // the lookup then gives the file's own text, never a stale translation.
    const QByteArray source = label.text.toUtf8();
    const QByteArray id = label.id.toUtf8();
    const QString translated = QCoreApplication::translate(settingsTextContext, source.constData(), id.constData());
    // Without a translation the file's text itself, not its round trip
    // through UTF-8.
    return translated == QString::fromUtf8(source) ? label.text : translated;
}

QDebug operator<<(QDebug debug, const GuiSettings &settings)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << settings.toString();
    return debug;
}
