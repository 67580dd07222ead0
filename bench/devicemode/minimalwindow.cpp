// The yardstick for the program's start-up: a minimal Qt Widgets program
// that shows one window of the program's size (665 x 517 base pixels,
// scaled by the screen's logical resolution). It marks its start-up steps
// as the program does. With M50_MINIMAL_RASTER=1 it draws without OpenGL,
// as the program does (Qt otherwise loads the OpenGL stack for the first
// window of any Widgets program).
#include "startupsteps.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char *argv[])
{
    markStartupStep("libraries");
    if (qEnvironmentVariableIntValue("M50_MINIMAL_RASTER") == 1)
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication application(argc, argv);
    markStartupStep("platform plugin");
    const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
    QWidget window;
    window.setFixedSize(int(665 * scale), int(517 * scale));
    window.show();
    return application.exec();
}
