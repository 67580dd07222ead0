#include "logwindow.h"

#include "logfilekeeper.h"
#include "systemassembly.h"

#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>

LogWindow::LogWindow(QObject *parent) : QObject(parent), dialog(new LogWindowDialog())
{
    connect(this, &LogWindow::sendMessage, dialog, &LogWindowDialog::outputMessage);
}

LogWindow::~LogWindow()
{
    delete dialog;
}

void LogWindow::outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    emit sendMessage(type, context, msg);
}

void LogWindow::toggle_visibility(QMainWindow *mainWindow)
{
    if (dialog->isVisible()) {
        dialog->hide();
        return;
    }
    dialog->show();
    const QRect main = mainWindow->geometry(); // without the window frame
    dialog->move(main.left() + main.width() - 1, main.top());
}

namespace {

// A message raised on another thread, waiting for the GUI thread. The
// context only lives during the logging call, so its file, line and function
// travel by value.
struct QueuedMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QString text;
};

// Other threads' messages, in the order they were raised, and whether the
// GUI thread still takes them: after the event loop nothing would deliver
// them, so they go to standard error directly.
std::mutex queueLock;
std::deque<QueuedMessage> queuedMessages; // guarded by queueLock
bool relayOpen = true;                     // guarded by queueLock

// Shows the queued messages; on the GUI thread, with queueLock held.
void showQueued(LogWindow *relay)
{
    for (const QueuedMessage &message : queuedMessages) {
        const QMessageLogContext context(message.file.isNull() ? nullptr : message.file.constData(),
                                         message.line,
                                         message.function.isNull() ? nullptr : message.function.constData(),
                                         "default");
        relay->outputMessage(message.type, context, message.text);
    }
    queuedMessages.clear();
}

} // namespace

void LogWindow::showQueuedMessages()
{
    const std::lock_guard<std::mutex> locker(queueLock);
    showQueued(this);
}

void endCrossThreadRelay()
{
    const std::lock_guard<std::mutex> locker(queueLock);
    relayOpen = false;
    // What other threads raised before now is still shown, in order.
    if (LogWindow *relay = logWindow.data())
        showQueued(relay);
}

namespace {

// How long a fatal message may wait for the kept log before the process ends.
constexpr int fatalFlushWaitMs = 1000;

// The handler in place before the first installation, which writes a message
// where it went without the log window.
std::atomic<QtMessageHandler> previousHandler{nullptr};

void keepLine(QtMsgType type, const QString &msg)
{
    LogFileKeeper *keeper = keptLog.load();
    if (!keeper)
        return;
    const QString line = logViewLine(type, msg);
    if (line.isNull())
        return;
    keeper->add(line);
    if (type == QtFatalMsg)
        keeper->flush(fatalFlushWaitMs);
}

} // namespace

void installMessageHandler(bool toLogWindow)
{
    const QtMessageHandler previous = qInstallMessageHandler(toLogWindow ? &messageHandler : &keepingMessageHandler);
    if (previous != &messageHandler && previous != &keepingMessageHandler)
        previousHandler = previous;
}

void keepingMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    keepLine(type, msg);
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, msg);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    keepLine(type, msg);
    LogWindow *relay = logWindow.data();
    if (!relay)
        return;
    if (QThread::currentThread() == relay->thread()) {
        relay->outputMessage(type, context, msg);
        return;
    }
    const std::lock_guard<std::mutex> locker(queueLock);
    // A fatal message ends the process as soon as this returns, and after the
    // event loop nothing would show a queued one: both go to standard error
    // from here.
    if (type == QtFatalMsg || !relayOpen) {
        writeLogErrorLine(type, context, msg);
        return;
    }
    queuedMessages.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function), msg});
    if (queuedMessages.size() == 1)
        QMetaObject::invokeMethod(relay, "showQueuedMessages", Qt::QueuedConnection);
}
