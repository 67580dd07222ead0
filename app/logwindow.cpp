#include "logwindow.h"

#include "systemassembly.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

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
// Cleared when the event loop has ended: a queued message would never arrive.
std::atomic<bool> crossThreadRelay{true};
} // namespace

void endCrossThreadRelay()
{
    crossThreadRelay = false;
    // What other threads queued before now is still shown, in order.
    if (LogWindow *relay = logWindow.data())
        QCoreApplication::sendPostedEvents(relay, QEvent::MetaCall);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LogWindow *relay = logWindow.data();
    if (!relay)
        return;
    if (QThread::currentThread() == relay->thread()) {
        relay->outputMessage(type, context, msg);
        return;
    }
    // A fatal message ends the process as soon as this returns, and after the
    // event loop nothing would deliver a queued one: both go to standard
    // error from here.
    if (type == QtFatalMsg || !crossThreadRelay) {
        writeLogErrorLine(type, context, msg);
        return;
    }
    // From another thread: the context only lives during this call, so its
    // file, line and function travel by value through the GUI thread's queue,
    // which keeps one thread's messages in order.
    const QByteArray file(context.file);
    const QByteArray function(context.function);
    const int line = context.line;
    QMetaObject::invokeMethod(
        relay,
        [relay, type, file, function, line, msg] {
            const QMessageLogContext copy(file.isNull() ? nullptr : file.constData(), line,
                                          function.isNull() ? nullptr : function.constData(), "default");
            relay->outputMessage(type, copy, msg);
        },
        Qt::QueuedConnection);
}
