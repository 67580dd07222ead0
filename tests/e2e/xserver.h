#pragma once

#include <QProcess>
#include <QString>

// A private X server (Xvfb) for one test program: it picks a free display
// number itself and reports it, so that parallel tests never collide.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // ":N", or empty when the server did not come up (see errors()).
    QString display() const { return display_; }
    QString errors() const { return errors_; }

private:
    QProcess process_;
    QString display_;
    QString errors_;
};
