#include "progressscale.h"

#include <QtTest>

namespace {

struct Report
{
    TransferPhase phase;
    double fraction;
    qint64 atMilliseconds;
};

} // namespace

Q_DECLARE_METATYPE(QList<Report>)
Q_DECLARE_METATYPE(std::optional<int>)

// The bar's position and the time left from a run's reports.
class TestProgressScale : public QObject
{
    Q_OBJECT

private slots:
    void scale_data()
    {
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QList<int>>("percents"); // after each report
        QTest::addColumn<std::optional<int>>("secondsLeft");
        QTest::addColumn<int>("barBefore"); // where the bar ran along the clock before the first report

        using P = TransferPhase;
        const std::optional<int> none;
        // Erase and write on one scale: 60 % of it the erase.
        QTest::newRow("download") << QList<Report>{{P::erase, 0, 500},   {P::erase, 0.5, 2500}, {P::erase, 1, 5500},
                                                   {P::write, 0, 5600},  {P::write, 0.5, 7600}, {P::write, 1, 9600}}
                                  << QList<int>{0, 30, 60, 60, 80, 99} << std::optional<int>(1) << 0;
        // Three quarters done 4 s after the first report: 1.3 s more, said as 2.
        QTest::newRow("time left") << QList<Report>{{P::erase, 0, 1000}, {P::erase, 0.25, 3000}, {P::write, 0.375, 5000}}
                                   << QList<int>{0, 15, 75} << std::optional<int>(2) << 0;
        QTest::newRow("time left, rounded up") << QList<Report>{{P::read, 0, 0}, {P::read, 0.5, 3001}}
                                               << QList<int>{0, 50} << std::optional<int>(4) << 0;
        // Not in the first seconds: the pace is not known yet.
        QTest::newRow("too early for the time left")
            << QList<Report>{{P::erase, 0, 10000}, {P::erase, 0.5, 12999}} << QList<int>{0, 30} << none << 0;
        QTest::newRow("nothing done yet") << QList<Report>{{P::erase, 0, 0}, {P::erase, 0, 8000}} << QList<int>{0, 0}
                                          << none << 0;
        // Never back, never full.
        QTest::newRow("a step back is not shown")
            << QList<Report>{{P::read, 0.5, 0}, {P::read, 0.25, 100}, {P::read, 0.75, 200}} << QList<int>{50, 50, 75}
            << none << 0;
        QTest::newRow("an erase after the write is not shown")
            << QList<Report>{{P::erase, 1, 0}, {P::write, 0.5, 100}, {P::erase, 0.5, 200}} << QList<int>{60, 80, 80}
            << none << 0;
        QTest::newRow("the read's end is not full") << QList<Report>{{P::read, 1, 0}} << QList<int>{99} << none << 0;
        // A download with nothing to erase is all writing.
        QTest::newRow("write without an erase") << QList<Report>{{P::write, 0, 0}, {P::write, 0.5, 100}}
                                                << QList<int>{0, 50} << none << 0;
        // A pace that would take longer than any integer holds: the estimate
        // is bounded, never an overflow.
        QTest::newRow("absurdly slow")
            << QList<Report>{{P::read, 0, 0}, {P::read, 1e-15, 4000000000000}} << QList<int>{0, 0}
            << std::optional<int>(ProgressScale::longestEstimateSeconds) << 0;
        // The bar that ran along the clock until the first report stays
        // where it stood until the reports pass it.
        QTest::newRow("from where the timed bar stood")
            << QList<Report>{{P::erase, 0, 0}, {P::erase, 0.5, 100}, {P::erase, 1, 200}} << QList<int>{40, 40, 60}
            << none << 40;
        QTest::newRow("fractions out of range")
            << QList<Report>{{P::read, -1, 0}, {P::read, qQNaN(), 10}, {P::read, 7, 20}} << QList<int>{0, 0, 99}
            << none << 0;
    }
    void scale()
    {
        QFETCH(QList<Report>, reports);
        QFETCH(QList<int>, percents);
        QFETCH(std::optional<int>, secondsLeft);
        QFETCH(int, barBefore);
        ProgressScale scale;
        QVERIFY(!scale.hasReports());
        QCOMPARE(scale.percent(), 0);
        scale.startAt(barBefore);
        QList<int> seen;
        for (const Report &report : reports) {
            scale.report(report.fraction, report.phase, report.atMilliseconds);
            seen << scale.percent();
        }
        QVERIFY(scale.hasReports());
        QCOMPARE(seen, percents);
        QCOMPARE(scale.secondsLeft(), secondsLeft);
    }
};

QTEST_GUILESS_MAIN(TestProgressScale)
#include "tst_progressscale.moc"
