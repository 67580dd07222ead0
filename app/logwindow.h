#pragma once

#include "logwindowdialog.h"

#include <QMainWindow>
#include <QObject>

// Relays diagnostic messages from any thread to the log window, which lives
// in the GUI thread.
class LogWindow : public QObject
{
    Q_OBJECT

public:
    explicit LogWindow(QObject *parent = nullptr);
    ~LogWindow() override;

    LogWindowDialog *dialog;

signals:
    void sendMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

public slots:
    void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    // Shows the log to the right of the main window, or hides it.
    void toggle_visibility(QMainWindow *mainWindow);

private:
    // Shows what other threads have raised since the last call, in order.
    Q_INVOKABLE void showQueuedMessages();
};

// The message handler the start-up installs with the log window option:
// hands every message to the relay, or drops it once the relay is gone. The
// run's kept log (`keptLog`) gets the line too.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The message handler without the log window: the run's kept log gets the
// line the window would show, and the handler that was in place before
// `installMessageHandler` was first called writes it as before.
void keepingMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Installs `messageHandler` when `toLogWindow` is set, else
// `keepingMessageHandler`.
void installMessageHandler(bool toLogWindow);

// Called when the event loop has ended: shows what other threads raised until
// now, and from then on writes their messages to standard error directly.
void endCrossThreadRelay();
