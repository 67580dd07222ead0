// icongen --output-dir DIR --name NAME SIZE...
// Draws the application icon at each SIZE as DIR/SIZExSIZE/apps/NAME.png,
// the layout of the hicolor icon theme.
#include "applicationicon.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImageWriter>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Draws the application icon in the hicolor theme's sizes.");
    parser.addHelpOption();
    const QCommandLineOption outputOption("output-dir", "Folder that becomes the theme's root.", "dir");
    const QCommandLineOption nameOption("name", "Icon name, without suffix.", "name");
    parser.addOptions({outputOption, nameOption});
    parser.addPositionalArgument("sizes", "Icon sizes in pixels.", "SIZE...");
    parser.process(application);

    QTextStream errors(stderr);
    if (!parser.isSet(outputOption) || !parser.isSet(nameOption) || parser.positionalArguments().isEmpty()) {
        errors << "icongen: need --output-dir, --name and at least one size\n";
        return 2;
    }
    for (const QString &text : parser.positionalArguments()) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            errors << "icongen: a size must be 1..1024 pixels, not \"" << text << "\"\n";
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(parser.value(outputOption)).arg(size);
        if (!QDir().mkpath(folder)) {
            errors << "icongen: cannot create " << folder << "\n";
            return 1;
        }
        QImageWriter writer(folder + '/' + parser.value(nameOption) + ".png", "png");
        if (!writer.write(ApplicationIcon::paint(size))) {
            errors << "icongen: cannot write " << writer.fileName() << ": " << writer.errorString() << "\n";
            return 1;
        }
    }
    return 0;
}
