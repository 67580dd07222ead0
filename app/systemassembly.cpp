#include "systemassembly.h"

#include "commandline.h"
#include "fwinfo.h"
#include "logwindow.h"
#include "mainwindow.h"
#include "runflags.h"
#include "simulatorbackend.h"
#include "sm_a.h"
#include "sm_b.h"
#include "statuspresentation.h"
#include "terminationsignals.h"
#include "toolextraction.h"
#include "translation.h"
#include "workfiles.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QLocale>
#include <QShortcut>
#include <QThread>

AppConfig appConfig;
QPointer<LogWindow> logWindow;
QPointer<MainWindow> mainWindow;
SM_A *sm_A = nullptr;
SM_B *sm_B = nullptr;

namespace {

const char *const regularFont = ":resources/VeltrinSans-Regular.otf";
const char *const boldFont = ":resources/VeltrinSans-Bold.otf";
constexpr int workerStopWaitMs = 1000;
constexpr unsigned long shutdownPauseMs = 2000;

void connectLifecycle()
{
    QObject::connect(mainWindow, &MainWindow::finished, mainWindow, &resetMessageHandler,
                     Qt::DirectConnection);
    QObject::connect(mainWindow, &MainWindow::finished, sm_B, &QStateMachine::stop);
    QObject::connect(mainWindow, &MainWindow::finished, mainWindow, &stopWorker, Qt::DirectConnection);
}

void connectLogShortcuts()
{
    const auto toggle = [] {
        if (logWindow && mainWindow)
            logWindow->toggle_visibility(mainWindow);
    };
    auto *onMain = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), mainWindow);
    QObject::connect(onMain, &QShortcut::activated, toggle);
    auto *onLog = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), logWindow->dialog);
    QObject::connect(onLog, &QShortcut::activated, toggle);
}

} // namespace

QString loadFont(const QString &path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        qWarning().nospace() << "Unable to load font from " << path;
    return QFontDatabase::applicationFontFamilies(id).value(0);
}

QString applicationFontFamily()
{
    static const QString family = [] {
        const QString regular = loadFont(QString::fromLatin1(regularFont));
        loadFont(QString::fromLatin1(boldFont));
        return regular;
    }();
    return family;
}

void setDefaultFont()
{
    const QString family = applicationFontFamily();
    if (family.isEmpty()) {
        qWarning() << "Unable to load/set the Veltrin font as default";
        return;
    }
    QApplication::setFont(QFont(family, 11, QFont::Normal, false));
    qInfo() << "Load/set default font:" << family;
}

void startWorker()
{
    qInfo() << "Starting sm_A";
    sm_A->start(QThread::InheritPriority);
}

void resetMessageHandler()
{
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}

void stopWorker()
{
    qInfo() << "Trying to stop sm_A";
    sm_A->requestStop();
    if (sm_A->wait(workerStopWaitMs))
        return;
    qWarning() << "Oops, SM_A not dead yet";
    // The worker is inside a DFU tool run. Ending the thread would end the
    // tool with it and could leave a unit with its flash half-written, so the
    // run is let finish; the worker then sees the stop and ends by itself.
    qInfo() << "SM_A is waiting for a DFU tool run; it ends when the run is over"
            << "(a download is never cut off)";
}

void assembleSystem()
{
    parseOptions(*qApp);
    shutDownOnTerminationSignals();
    setDefaultFont();
    logWindow = new LogWindow();
    if (logwindow::use)
        qInstallMessageHandler(&messageHandler);
    // Before the main window is made; the log window stays English.
    installTranslation(QLocale::system().uiLanguages());
    applyRunMode();
    if (simulator::use)
        setupSimulator(false);
    reportBuild();
    const QString toolProblem = prepareTool(!simulator::use);

    const FwInfo desired = desiredFwInfo();
    qInfo().noquote() << "Desired (embedded)" << desired.toString();

    appConfig.gui = GuiSettings::readFile(QStringLiteral(":resources/settings_GUI.json"));
    appConfig.desiredType = desired.product.type;
    appConfig.desiredRevision = desired.revision;

    mainWindow = createMainWindow(appConfig, nullptr, simulator::use);
    mainWindow->setWindowTitle(QStringLiteral("Veltrin Firmware Upgrade Tool"));

    sm_A = new SM_A(workFilePath(firmware_bin), workFilePath(uploaded_FW));
    sm_A->pollInterval = 1000;
    sm_A->noDeviceInterval = 500;
    sm_A->addDebugConnections();
    sm_B = new SM_B(sm_A, appConfig.desiredType, appConfig.desiredRevision);
    sm_B->addDebugConnections();

    if (mainWindow) {
        connectLifecycle();
        // Without a tool the worker would poll one that cannot run: the
        // status line says why instead, and the worker is not started.
        if (toolProblem.isEmpty())
            connectStatusPresentation(sm_B, mainWindow, appConfig);
        else
            showToolUnavailable(mainWindow, appConfig, toolProblem);
        connectLogShortcuts();
    }
    if (toolProblem.isEmpty())
        QObject::connect(sm_B, &QStateMachine::started, sm_B, &startWorker, Qt::DirectConnection);
    else
        qWarning().noquote() << "The USB tool could not be prepared (" + toolProblem + "): sm_A is not started";
    sm_B->start();
    mainWindow->show();
}

int shutdownSystem(int exitCode)
{
    // Nothing takes queued messages to the log window any more.
    endCrossThreadRelay();
    qInfo().nospace() << "app.exec() returns: " << exitCode;
    sm_B->stop();
    sm_A->requestStop();
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::msleep(shutdownPauseMs);
    if (sm_A->isRunning())
        qInfo() << "Waiting for the DFU tool run of SM_A to end (a download is never cut off)";
    delete sm_A;
    sm_A = nullptr;
    endCrossThreadRelay(); // the worker's last lines
    delete sm_B;
    sm_B = nullptr;
    // The toolkit's own handler is back before the application object goes.
    qInstallMessageHandler(nullptr);
    return exitCode;
}
