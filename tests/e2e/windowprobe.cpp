// A test-only probe preloaded into the unmodified program: it watches the
// main window and writes to standard error, next to the program's own log,
// every change of what the user sees there:
//
//   probe status: TEXT                     the status line, as plain text
//   probe button: enabled|disabled         the install button
//   probe bar: shown [full] "TEXT"|hidden  the progress bar and its text
//   probe bar value: N                     the shown bar's value, 0 to 100
//   probe shown: NANOSECONDS               once, when a window was first
//                                          exposed and drawn (CLOCK_MONOTONIC)
//
// It takes itself out of LD_PRELOAD at load, so that the program's DFU tool
// runs do not carry it.
#include "mainwindow.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>

#include <QWindow>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void leavePreloadList()
{
    const char *current = std::getenv("LD_PRELOAD");
    if (current == nullptr)
        return;
    std::string rest = current, kept;
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find_first_of(": ", start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string entry = rest.substr(start, end - start);
        if (!entry.empty() && entry.find("windowprobe") == std::string::npos)
            kept += (kept.empty() ? "" : ":") + entry;
        start = end + 1;
    }
    setenv("LD_PRELOAD", kept.c_str(), 1);
}

struct LeavesPreloadList
{
    LeavesPreloadList() { leavePreloadList(); }
} leavesPreloadList;

struct Seen
{
    QString status, button, bar, value;
};

void report(QString &last, const QString &now, const char *what)
{
    if (now == last)
        return;
    last = now;
    std::fprintf(stderr, "probe %s: %s\n", what, now.toUtf8().constData());
    std::fflush(stderr);
}

void look(Seen &seen)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "MainWindow") != 0)
            continue;
        const auto *window = static_cast<const MainWindow *>(widget);
        if (const QLabel *label = window->statusLabel)
            report(seen.status, QTextDocumentFragment::fromHtml(label->text()).toPlainText().simplified(), "status");
        if (const auto *button = window->findChild<QPushButton *>(QStringLiteral("GUI_8")))
            report(seen.button, button->isEnabled() ? "enabled" : "disabled", "button");
        if (const auto *bar = window->findChild<QProgressBar *>()) {
            QString text = QStringLiteral("hidden");
            if (bar->isVisible())
                text = QStringLiteral("shown %1\"%2\"")
                           .arg(bar->value() == bar->maximum() ? "full " : "", bar->text());
            report(seen.bar, text, "bar");
            if (bar->isVisible())
                report(seen.value, QString::number(bar->value()), "bar value");
            else
                seen.value.clear();
        }
        return;
    }
}

// Reports the first window on the screen, once its first exposure (which
// draws it) has been handled.
class FirstExposure : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() != QEvent::Expose || window == nullptr || !window->isExposed())
            return false;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "probe shown: %lld\n", (long long)now.tv_sec * 1000000000 + now.tv_nsec);
            std::fflush(stderr);
            deleteLater();
        });
        return false;
    }
};

// Runs once the application object exists; looks every 20 ms on the main
// thread, where the window changes.
void startProbe()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto *seen = new Seen;
    QObject::connect(timer, &QTimer::timeout, [seen] { look(*seen); });
    QObject::connect(timer, &QObject::destroyed, [seen] { delete seen; });
    timer->start(20);
    qApp->installEventFilter(new FirstExposure(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
