// The memory-layout parser for DfuSe alternate-setting names.
#include "memorylayout.h"

#include <QtTest>

class TestMemoryLayout : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void sectorsCovering_data();
    void sectorsCovering();
};

void TestMemoryLayout::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    // Segments as "start:count*size:access" joined by spaces.
    QTest::addColumn<QString>("segments");

    QTest::newRow("internal flash") << QByteArray("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg") << true
                                    << "Internal Flash"
                                    << "8000000:4*16384:7 8010000:1*65536:7 8020000:7*131072:7";
    QTest::newRow("option bytes") << QByteArray("@Option Bytes  /0x1FFFC000/01*016 e") << true << "Option Bytes"
                                  << "1fffc000:1*16:5";
    QTest::newRow("otp with lock bytes") << QByteArray("@OTP Memory /0x1FFF7800/01*512 e,01*016 e") << true
                                         << "OTP Memory" << "1fff7800:1*512:5 1fff7a00:1*16:5";
    QTest::newRow("device feature") << QByteArray("@Device Feature/0xFFFF0000/01*004 e") << true << "Device Feature"
                                    << "ffff0000:1*4:5";
    QTest::newRow("two groups") << QByteArray("@Two/0x1000/2*1Ka/0x8000/1*1Mg") << true << "Two"
                                << "1000:2*1024:1 8000:1*1048576:7";
    QTest::newRow("bytes multiplier B") << QByteArray("@X/0x0/1*8Bc") << true << "X" << "0:1*8:3";
    // Some boot-loaders send the name with junk after it: the layout ends
    // with its grammar.
    QTest::newRow("junk code units after the layout (F42x/F43x)")
        << QByteArray("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg\0\0\xEF\xBF\xBF" "A", 61) << true
        << "Internal Flash" << "8000000:4*16384:7 8010000:1*65536:7 8020000:7*131072:7";
    QTest::newRow("junk as the listing shows it") << QByteArray("@X/0x0/01*16Kg??A") << true << "X" << "0:1*16384:7";
    QTest::newRow("printable text after the last segment") << QByteArray("@X/0x0/01*16Kgz") << true << "X"
                                                           << "0:1*16384:7";
    QTest::newRow("a second group cut by a NUL")
        << QByteArray("@Two/0x1000/2*1Ka/0x8000/1*1Mg\0/0x9", 35) << true << "Two" << "1000:2*1024:1 8000:1*1048576:7";
    QTest::newRow("runs to 4 GiB exactly") << QByteArray("@End/0xFFFFFF00/1*256 a") << true << "End"
                                           << "ffffff00:1*256:1";

    QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    QTest::newRow("no at sign") << QByteArray("Internal/0x0/1*1Ka") << false << QString() << QString();
    QTest::newRow("no slash") << QByteArray("@Internal Flash") << false << QString() << QString();
    QTest::newRow("no segments") << QByteArray("@X/0x08000000/") << false << QString() << QString();
    QTest::newRow("no address digits") << QByteArray("@X/0x/1*1Ka") << false << QString() << QString();
    QTest::newRow("missing star") << QByteArray("@X/0x0/0116Kg") << false << QString() << QString();
    QTest::newRow("missing type") << QByteArray("@X/0x0/01*16K") << false << QString() << QString();
    QTest::newRow("type out of range") << QByteArray("@X/0x0/01*16Kh") << false << QString() << QString();
    QTest::newRow("bad multiplier") << QByteArray("@X/0x0/01*16Gg") << false << QString() << QString();
    QTest::newRow("zero count") << QByteArray("@X/0x0/00*16Kg") << false << QString() << QString();
    QTest::newRow("zero size") << QByteArray("@X/0x0/01*000g") << false << QString() << QString();
    QTest::newRow("trailing comma") << QByteArray("@X/0x0/01*16Kg,") << false << QString() << QString();
    QTest::newRow("cut inside the last segment")
        << QByteArray("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128K\0\xFF") << false << QString()
        << QString();
    QTest::newRow("past 4 GiB") << QByteArray("@X/0xFFFFFF00/1*257 a") << false << QString() << QString();
    QTest::newRow("huge count") << QByteArray("@X/0x0/99999999999*1Ka") << false << QString() << QString();
    QTest::newRow("huge address") << QByteArray("@X/0x100000000/1*1Ka") << false << QString() << QString();
    QTest::newRow("cut after address") << QByteArray("@X/0x08000000") << false << QString() << QString();
    QTest::newRow("cut after count") << QByteArray("@X/0x0/4*") << false << QString() << QString();
}

void TestMemoryLayout::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, segments);

    std::optional<MemoryLayout> layout = parseMemoryLayout(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(layout.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(QString::fromStdString(layout->name), name);
    QStringList actual;
    for (const MemorySegment &segment : layout->segments)
        actual << QString("%1:%2*%3:%4")
                      .arg(segment.start, 0, 16)
                      .arg(segment.count)
                      .arg(segment.sectorSize)
                      .arg(segment.access);
    QCOMPARE(actual.join(' '), segments);
}

void TestMemoryLayout::sectorsCovering_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<QString>("sectors"); // start addresses, or "none"

    QTest::newRow("one byte") << 0x08000000u << 1ull << "8000000";
    QTest::newRow("exactly the first sector") << 0x08000000u << 16384ull << "8000000";
    QTest::newRow("one byte into the second") << 0x08000000u << 16385ull << "8000000 8004000";
    QTest::newRow("the 727096-byte image") << 0x08000000u << 727096ull
                                           << "8000000 8004000 8008000 800c000 8010000 8020000 8040000 8060000 "
                                              "8080000 80a0000";
    QTest::newRow("inside the 64 KiB sector") << 0x08012345u << 100ull << "8010000";
    QTest::newRow("the last byte") << 0x080FFFFFu << 1ull << "80e0000";
    QTest::newRow("one byte past the end") << 0x080FFFFFu << 2ull << "none";
    QTest::newRow("before the start") << 0x07FFFFFFu << 2ull << "none";
    QTest::newRow("whole megabyte") << 0x08000000u << 1048576ull
                                    << "8000000 8004000 8008000 800c000 8010000 8020000 8040000 8060000 "
                                       "8080000 80a0000 80c0000 80e0000";
}

void TestMemoryLayout::sectorsCovering()
{
    QFETCH(uint, address);
    QFETCH(qulonglong, length);
    QFETCH(QString, sectors);

    MemoryLayout layout = *parseMemoryLayout("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");
    std::optional<std::vector<MemorySector>> covered = layout.sectorsCovering(address, length);
    QStringList actual;
    if (covered)
        for (const MemorySector &sector : *covered)
            actual << QString::number(sector.start, 16);
    QCOMPARE(covered ? actual.join(' ') : QString("none"), sectors);
    QCOMPARE(layout.allows(address, length, MemorySector::writeable | MemorySector::erasable), sectors != "none");
}

QTEST_GUILESS_MAIN(TestMemoryLayout)
#include "tst_memorylayout.moc"
