#include "progressbar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace {
// Room kept free on each side of the text: the frame and a little air.
constexpr int textMargin = 8;
} // namespace

ProgressBar::ProgressBar(QWidget *parent) : QProgressBar(parent), tickTimer(new QTimer(this))
{
    setRange(0, 100);
    setStyleSheet(QStringLiteral("\nQProgressBar {\n    border: 2px solid grey;\n    border-radius: 5px;\n"
                                 "    text-align: center;\n}\n\nQProgressBar::chunk {\n"
                                 "    background-color: rgba(160,240,140,100%);\n    width: 5px;\n}\n"));
    connect(tickTimer, &QTimer::timeout, this, &ProgressBar::increase);
}

void ProgressBar::setFormat(const QString &format)
{
    QProgressBar::setFormat(format);
    if (isVisible())
        setAccessibleName(format);
}

void ProgressBar::showEvent(QShowEvent *event)
{
    setAccessibleName(format());
    QProgressBar::showEvent(event);
}

void ProgressBar::hideEvent(QHideEvent *event)
{
    setAccessibleName(QString());
    QProgressBar::hideEvent(event);
}

void ProgressBar::startAutoProgress(const QString &format, double duration)
{
    tickTimer->stop();
    setValue(minimum());
    setFormat(format);
    if (duration >= 0) {
        const int milliseconds = int(duration * 1000);
        durationMs = milliseconds <= 0 ? 1 : milliseconds;
    }
    startAutoProgress();
}

void ProgressBar::startAutoProgress()
{
    range = std::max(maximum() - minimum(), 1);
    setValue(minimum());
    tickTimer->start(std::max(durationMs / range, minIntervalMs));
    startTime.start();
    show();
}

void ProgressBar::increase()
{
    setValue(int(double(startTime.elapsed()) / durationMs * range));
    if (startTime.elapsed() > durationMs) {
        tickTimer->stop();
        setValue(maximum());
        emit finished();
    }
}

QFont ProgressBar::fittingFont(const QFont &font, const QString &text, int room)
{
    QFont fitting = font;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int width = QFontMetrics(fitting).horizontalAdvance(text);
        if (width <= room || room <= 0)
            break;
        const double scale = double(room) / width;
        if (fitting.pointSizeF() > 0)
            fitting.setPointSizeF(std::max(1.0, std::floor(fitting.pointSizeF() * scale * 10) / 10));
        else
            fitting.setPixelSize(std::max(1, int(fitting.pixelSize() * scale)));
    }
    return fitting;
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QFont fitting = fittingFont(font(), option.text, width() - 2 * textMargin);
    painter.setFont(fitting);
    option.fontMetrics = QFontMetrics(fitting); // the style centres the text by these
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
