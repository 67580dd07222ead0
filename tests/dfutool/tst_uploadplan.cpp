// What an upload reads to return the bytes asked for: the ROM reads 2 to
// wTransferSize bytes at a time and the option bytes only as their whole block.
#include "uploadplan.h"

#include <QtTest>

class TestUploadPlan : public QObject
{
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
};

void TestUploadPlan::plan_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("transferSize");
    QTest::addColumn<uint>("address");
    QTest::addColumn<uint>("length");
    QTest::addColumn<uint>("readAddress");
    QTest::addColumn<uint>("readLength");
    QTest::addColumn<QString>("chunks"); // the UPLOAD lengths, in order

    const QByteArray flash("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");
    const QByteArray options("@Option Bytes  /0x1FFFC000/01*016 e");
    const QByteArray feature("@Device Feature/0xFFFF0000/01*004 e");

    QTest::newRow("whole blocks") << flash << 2048 << 0x08000000u << 4096u << 0x08000000u << 4096u << "2048 2048";
    QTest::newRow("a shorter last block") << flash << 2048 << 0x08000000u << 5000u << 0x08000000u << 5000u
                                          << "2048 2048 904";
    QTest::newRow("no one-byte tail") << flash << 2048 << 0x08000000u << 2049u << 0x08000000u << 2049u << "2047 2";
    QTest::newRow("no one-byte tail after whole blocks") << flash << 2048 << 0x08000000u << 4097u << 0x08000000u
                                                         << 4097u << "2048 2047 2";
    QTest::newRow("one byte reads the byte before it too") << flash << 2048 << 0x08000010u << 1u << 0x0800000Fu
                                                           << 2u << "2";
    QTest::newRow("one byte at the start of memory reads the one after") << flash << 2048 << 0x08000000u << 1u
                                                                         << 0x08000000u << 2u << "2";
    QTest::newRow("one option byte reads the whole block") << options << 2048 << 0x1FFFC009u << 1u << 0x1FFFC000u
                                                           << 16u << "16";
    QTest::newRow("part of the option bytes reads the whole block") << options << 2048 << 0x1FFFC008u << 2u
                                                                    << 0x1FFFC000u << 16u << "16";
    QTest::newRow("the option bytes as they are") << options << 2048 << 0x1FFFC000u << 16u << 0x1FFFC000u << 16u
                                                  << "16";
    // A block that does not fit in one transfer cannot be read whole.
    QTest::newRow("option bytes larger than a transfer") << options << 8 << 0x1FFFC000u << 16u << 0x1FFFC000u << 16u
                                                         << "8 8";
    QTest::newRow("one option byte larger than a transfer") << options << 8 << 0x1FFFC008u << 1u << 0x1FFFC007u
                                                            << 2u << "2";
    QTest::newRow("only the option bytes are read whole") << feature << 2048 << 0xFFFF0001u << 2u << 0xFFFF0001u
                                                          << 2u << "2";
    // A read always moves on, whatever the device announces.
    QTest::newRow("a transfer size of one") << flash << 1 << 0x08000000u << 2u << 0x08000000u << 2u << "1 1";
}

void TestUploadPlan::plan()
{
    QFETCH(QByteArray, layout);
    QFETCH(int, transferSize);
    QFETCH(uint, address);
    QFETCH(uint, length);
    QFETCH(uint, readAddress);
    QFETCH(uint, readLength);
    QFETCH(QString, chunks);

    std::optional<MemoryLayout> parsed = parseMemoryLayout(layout.toStdString());
    QVERIFY(parsed);
    UploadPlan plan = planUpload(*parsed, uint16_t(transferSize), address, length);
    QCOMPARE(uint(plan.address), readAddress);
    QCOMPARE(uint(plan.length), readLength);
    QVERIFY(plan.address <= address && uint64_t(plan.address) + plan.length >= uint64_t(address) + length);

    QStringList lengths;
    uint32_t offset = 0;
    for (int request = 0; request < 100; ++request) {
        uint16_t chunk = plan.chunkAt(offset);
        if (chunk == 0)
            break;
        lengths << QString::number(chunk);
        offset += chunk;
    }
    QCOMPARE(lengths.join(' '), chunks);
    QCOMPARE(offset, plan.length);
}

QTEST_GUILESS_MAIN(TestUploadPlan)
#include "tst_uploadplan.moc"
