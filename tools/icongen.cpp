// icongen --output-dir DIR --name NAME SIZE...
// Draws the application icon at each SIZE as DIR/SIZExSIZE/apps/NAME.png,
// the layout of the hicolor icon theme.
// icongen --ico FILE SIZE...
// Draws it at each SIZE into one Windows icon file.
#include "applicationicon.h"
#include "iconfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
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
    const QCommandLineOption icoOption("ico", "One Windows icon file with every size.", "file");
    parser.addOptions({outputOption, nameOption, icoOption});
    parser.addPositionalArgument("sizes", "Icon sizes in pixels.", "SIZE...");
    parser.process(application);

    QTextStream errors(stderr);
    QList<int> sizes;
    for (const QString &text : parser.positionalArguments()) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            errors << "icongen: a size must be 1..1024 pixels, not \"" << text << "\"\n";
            return 2;
        }
        sizes.append(size);
    }
    if (parser.isSet(icoOption)) {
        QList<QImage> images;
        for (int size : sizes)
            images.append(ApplicationIcon::paint(size));
        const QByteArray bytes = IconFile::fromImages(images);
        QSaveFile file(parser.value(icoOption));
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            errors << "icongen: cannot write the icon file " << parser.value(icoOption) << " (sizes up to 256)\n";
            return 1;
        }
        return 0;
    }
    if (!parser.isSet(outputOption) || !parser.isSet(nameOption) || parser.positionalArguments().isEmpty()) {
        errors << "icongen: need --output-dir, --name and at least one size\n";
        return 2;
    }
    for (int size : sizes) {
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
