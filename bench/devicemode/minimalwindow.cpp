// The yardstick for the program's start-up: a minimal Qt Widgets program
// that shows one window of the program's size (665 x 517 base pixels,
// scaled by the screen's logical resolution). It marks its start-up steps
// as the program does.
#include "startupsteps.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char *argv[])
{
    markStartupStep("libraries");
    QApplication application(argc, argv);
    markStartupStep("platform plugin");
    const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
    QWidget window;
    window.setFixedSize(int(665 * scale), int(517 * scale));
    window.show();
    return application.exec();
}
