#pragma once

// The program's pieces as the start-up wires them: the worker polling the DFU
// tool of the command table, the flow, the window and the status line bound
// to it. The test chooses what the command table runs.

#include "appconfig.h"
#include "mainwindow.h"

#include <QString>
#include <QStringList>

#include <memory>

class SM_A;
class SM_B;

class BoundSystem
{
public:
    // Needs the embedded image at workFilePath(firmware_bin).
    explicit BoundSystem(const QString &settingsFile);
    ~BoundSystem(); // stops the worker, waiting for a tool run under way

    MainWindow *window() const { return window_.get(); }
    SM_A *worker() const { return worker_.get(); }

    // The status line's text for a settings entry with these values, as the
    // window shows it.
    QString statusText(const QString &id, const QStringList &values = {}) const;

    // Waits until the status line shows `expected`, then lets the worker poll
    // a few more times and checks that it still does: what the window settles
    // on, not a moment on the way. False when it never or not lastingly does.
    bool settlesOn(const QString &expected, int timeoutMilliseconds);

private:
    AppConfig config_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<SM_A> worker_;
    std::unique_ptr<SM_B> flow_;
};

// Copies the embedded image where the worker reads it.
bool provideImage(const QString &embeddedImage);
