#include "progressline.h"

#include <QtTest>

// The tool's progress line as the program reads it.
class TestProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("phase");
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<double>("fraction");

        const int erase = int(TransferPhase::erase), write = int(TransferPhase::write),
                  read = int(TransferPhase::read);
        QTest::newRow("erase") << QByteArray("Progress: erase 262144/786432 bytes") << true << erase
                               << quint64(262144) << quint64(786432) << 1.0 / 3;
        QTest::newRow("write start") << QByteArray("Progress: write 0/727096 bytes") << true << write << quint64(0)
                                     << quint64(727096) << 0.0;
        QTest::newRow("read end") << QByteArray("Progress: read 727096/727096 bytes") << true << read
                                  << quint64(727096) << quint64(727096) << 1.0;
        QTest::newRow("nothing to do") << QByteArray("Progress: erase 0/0 bytes") << true << erase << quint64(0)
                                       << quint64(0) << 1.0;
        QTest::newRow("18 digits") << QByteArray("Progress: write 1/999999999999999999 bytes") << true << write
                                   << quint64(1) << quint64(999999999999999999) << 1e-18;

        // Everything else is other output.
        const QByteArray others[] = {
            "",
            "Progress:",
            "Progress: write",
            "Progress: write 1/2",
            "Progress: write 1/2 bytes ",
            "Progress: write 1/2 bytes\r",
            "Progress: write 1/2 sectors",
            "Progress: write 3/2 bytes",
            "Progress: write -1/2 bytes",
            "Progress: write 1/+2 bytes",
            "Progress: write /2 bytes",
            "Progress: write 1/ bytes",
            "Progress: write 0x10/0x20 bytes",
            "Progress: write 1 / 2 bytes",
            "Progress:  write 1/2 bytes",
            "progress: write 1/2 bytes",
            "Progress: Write 1/2 bytes",
            "Progress: upload 1/2 bytes",
            "Progress: write 1/9999999999999999999 bytes", // 19 digits
            "Progress: write 1/99999999999999999999999999999999 bytes",
            " Progress: write 1/2 bytes",
            "Download: 25% (181774 of 727096 bytes)",
            "Found DFU: [0483:df11] ver=2200, devnum=2",
        };
        for (const QByteArray &other : others)
            QTest::newRow(("other: \"" + other + "\"").constData()) << other << false << 0 << quint64(0)
                                                                    << quint64(0) << 0.0;
        QTest::newRow("other: zero byte") << QByteArray("Progress: write 1/2\0 bytes", 26) << false << 0
                                          << quint64(0) << quint64(0) << 0.0;
    }
    void lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        const std::optional<TransferProgress> progress = parseProgressLine(line);
        QCOMPARE(progress.has_value(), read);
        if (!read)
            return;
        QFETCH(int, phase);
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(double, fraction);
        QCOMPARE(int(progress->phase), phase);
        QCOMPARE(progress->done, done);
        QCOMPARE(progress->total, total);
        QCOMPARE(progress->fraction(), fraction);
    }
};

QTEST_GUILESS_MAIN(TestProgressLine)
#include "tst_progressline.moc"
