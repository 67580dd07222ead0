#include "circle.h"
#include "progressbar.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void zeroDurationEndsAtFirstTick()
    {
        ProgressBar bar;
        QSignalSpy finished(&bar, &ProgressBar::finished);
        bar.startAutoProgress("now", 0);
        QCOMPARE(bar.durationMs, 1);
        QCOMPARE(bar.timer()->interval(), 50); // never faster than the bound
        QVERIFY(finished.wait(1000));
        QCOMPARE(bar.value(), bar.maximum());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!bar.timer()->isActive());
    }

    void negativeDurationKeepsTheCurrentOne()
    {
        ProgressBar bar;
        bar.startAutoProgress("x", -1);
        QCOMPARE(bar.durationMs, 10000);
        bar.startAutoProgress("y", 2.5);
        bar.startAutoProgress("z");
        QCOMPARE(bar.durationMs, 2500);
        QCOMPARE(bar.format(), QStringLiteral("z"));
    }

    void ninetySecondsTickEveryNineHundredMs()
    {
        ProgressBar bar;
        bar.startAutoProgress("Upgrading firmware", 90);
        QCOMPARE(bar.timer()->interval(), 900);
        QVERIFY(bar.isVisible() || !bar.isHidden());
        QCOMPARE(bar.value(), 0);
    }

    // A text too long for the bar is drawn in a smaller font; one that fits
    // keeps the bar's own.
    void longTextFits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("smaller");
        QTest::newRow("fits") << "Upgrading firmware" << 234 << false;
        QTest::newRow("time left") << "Upgrading firmware (about 38 s left)" << 150 << true;
        QTest::newRow("long time left") << "Upgrading firmware (about 1000 s left)" << 100 << true;
    }
    void longTextFits()
    {
        QFETCH(QString, text);
        QFETCH(int, room);
        QFETCH(bool, smaller);
        QFont points("Sans", 11);
        QFont pixels("Sans");
        pixels.setPixelSize(15);
        for (const QFont &font : {points, pixels}) {
            const QFont fitting = ProgressBar::fittingFont(font, text, room);
            QVERIFY(QFontMetrics(fitting).horizontalAdvance(text) <= room);
            QCOMPARE(QFontInfo(fitting).pixelSize() < QFontInfo(font).pixelSize(), smaller);
        }
    }

    void restartRunsOnlyTheSecond()
    {
        ProgressBar bar;
        QSignalSpy finished(&bar, &ProgressBar::finished);
        bar.startAutoProgress("first", 0.3);
        QTest::qWait(100);
        bar.startAutoProgress("second", 0.2);
        QCOMPARE(bar.value(), 0);
        QVERIFY(finished.wait(2000));
        QTest::qWait(400);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(bar.format(), QStringLiteral("second"));
        QCOMPARE(bar.value(), 100);
    }

    void circleIsARingAroundItsCentre()
    {
        QWidget parent;
        parent.resize(100, 100);
        CircleSettings settings;
        settings.x = 50;
        settings.y = 40;
        settings.radius = 15;
        settings.pen_width = 15;
        settings.color = QColor("#60FF4040");
        Circle circle(settings, &parent);
        QCOMPARE(circle.geometry(), QRect(35, 25, 30, 30));

        QImage image(30, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        circle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Translucent red at the ring, the background shows through.
        const QColor ring = image.pixelColor(15, 3);
        QCOMPARE(ring.alpha(), 0x60);
        QCOMPARE(ring.red(), 0xFF);
        QCOMPARE(ring.green(), 0x40);
        // Outside the ring, at the widget's corner, nothing is drawn.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
