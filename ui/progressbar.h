#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

// A progress bar that can run by itself for a given time, for a tool run
// that has not reported its progress yet (or never does); the status
// presentation moves it by the run's reports once they come.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);

    QTimer *timer() const { return tickTimer; }

    // Sets the text shown on the bar; screen readers read it as the bar's
    // name, beside its value.
    void setFormat(const QString &format);

    // `font`, made smaller where `text` would not fit in `room` pixels.
    static QFont fittingFont(const QFont &font, const QString &text, int room);
    int durationMs = 10000; // run time of one auto progress
    int range = 1;          // maximum - minimum, at least 1
    const int minIntervalMs = 50;

signals:
    void finished();

public slots:
    // Shows `format` as the bar's text and runs for `duration` seconds; a
    // negative duration keeps the current one.
    void startAutoProgress(const QString &format, double duration = -1);
    void startAutoProgress();
    void increase();

protected:
    // A long text (a download's time left) is drawn smaller, never cut off.
    void paintEvent(QPaintEvent *event) override;
    // A hidden bar's text is read by no one: it has no name while hidden.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *tickTimer;
    QElapsedTimer startTime;
};
