// backgroundgen --output background.jpg [--scale N] [--fonts DIR]
// Draws the main window's background picture. Run with
// QT_QPA_PLATFORM=offscreen where no display is at hand.
#include "backgroundpicture.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTextStream>

// Returns 0 on success, 1 if the picture cannot be written and 2 for a missing or wrong option.
int main(int argc, char *argv[])
{
    // Must exist before fonts are loaded or text is painted.
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Draws the background picture of the main window.");
    parser.addHelpOption();
    const QCommandLineOption outputOption("output", "JPEG file to write.", "file");
    const QCommandLineOption fontsOption("fonts", "Folder with Inter-Regular.otf and Inter-Bold.otf.",
                                         "dir", "/usr/share/fonts/opentype/inter");
    const QCommandLineOption scaleOption("scale", "Size as a multiple of the window's base size (1 to 4).", "n",
                                         "1");
    parser.addOptions({outputOption, fontsOption, scaleOption});
    // Ends the program itself on --help or an unknown option.
    parser.process(application);

    QTextStream errors(stderr);
    if (!parser.isSet(outputOption)) {
        errors << "backgroundgen: need --output\n";
        return 2;
    }

    bool scaleRead = false;
    const int scale = parser.value(scaleOption).toInt(&scaleRead);
    // The flag catches text that is no whole number, such as "2.5"; the range check catches 0 and
    // 5.
    if (!scaleRead || scale < 1 || scale > 4) {
        errors << "backgroundgen: --scale must be 1 to 4, not \"" << parser.value(scaleOption) << "\"\n";
        return 2;
    }

    QString family;
    const QDir fonts(parser.value(fontsOption));
    // Files that fail to load are skipped. Loading the others still matters after the family is
    // known, because the picture asks for bold as well as normal weight.
    for (const char *file : {"Inter-Regular.otf", "Inter-Bold.otf", "Inter-SemiBold.otf"}) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
        if (id >= 0 && family.isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    // Only a warning: an empty family makes the picture's labelFont use the default font.
    if (family.isEmpty())
        errors << "backgroundgen: no Inter fonts in " << fonts.path() << ", using the default font\n";

    const QImage picture = BackgroundPicture::paint(family, scale);
    // The format is fixed here, so the output file's suffix does not choose it.
    QImageWriter writer(parser.value(outputOption), "jpg");
    writer.setQuality(92);
    writer.setOptimizedWrite(true);
    // The picture is encoded and written here, so a bad path or a failed write shows up only now.
    if (!writer.write(picture)) {
        errors << "backgroundgen: cannot write " << writer.fileName() << ": " << writer.errorString() << "\n";
        return 1;
    }
    return 0;
}
