// settingstexts --input settings_GUI.json --output FILE.cpp
// Writes the texts of the GUI settings file as Qt Linguist entries, one
// QT_TRANSLATE_NOOP3 line per label with a text: context "settings_GUI",
// the text exactly as the file has it (markup and line breaks), the label's
// id as disambiguation. lupdate reads the file into the translations; it is
// never compiled.
#include "guisettings.h"
#include "readtextfileerror.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

namespace {

// A C string literal of `text`, in UTF-8.
QByteArray literal(const QString &text)
{
    QByteArray quoted = "\"";
    for (const char byte : text.toUtf8()) {
        switch (byte) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (static_cast<unsigned char>(byte) < 0x20)
                quoted += QByteArray("\\x") + QByteArray::number(static_cast<unsigned char>(byte), 16) + "\"\"";
            else
                quoted += byte;
        }
    }
    return quoted + '"';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes the GUI settings file's texts as Linguist entries.");
    parser.addHelpOption();
    const QCommandLineOption inputOption("input", "The GUI settings file.", "file");
    const QCommandLineOption outputOption("output", "The C++ file lupdate reads.", "file");
    parser.addOptions({inputOption, outputOption});
    parser.process(application);

    QTextStream errors(stderr);
    if (!parser.isSet(inputOption) || !parser.isSet(outputOption)) {
        errors << "settingstexts: need --input and --output\n";
        return 2;
    }
    GuiSettings settings;
    try {
        settings = GuiSettings::readFile(parser.value(inputOption));
    } catch (const ReadTextFileError &) {
        errors << "settingstexts: cannot read " << parser.value(inputOption) << "\n";
        return 1;
    }
    QByteArray out = "// Made by settingstexts from the GUI settings file; read by lupdate only.\n"
                     "#include <QtGlobal>\n";
    int entries = 0;
    for (const LabelSettings &label : settings.labels) {
        if (label.text.isEmpty())
            continue;
        out += "QT_TRANSLATE_NOOP3(" + literal(QString::fromLatin1(settingsTextContext)) + ", "
               + literal(label.text) + ", " + literal(label.id) + ")\n";
        ++entries;
    }
    if (entries == 0) {
        errors << "settingstexts: no label texts in " << parser.value(inputOption) << "\n";
        return 1;
    }
    QSaveFile file(parser.value(outputOption));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        errors << "settingstexts: cannot write " << file.fileName() << ": " << file.errorString() << "\n";
        return 1;
    }
    return 0;
}
