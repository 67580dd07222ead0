// The emulated boot-loader's flash where a block meets a sector boundary:
// write protection is judged per sector, and programming stops at the first
// byte that was not erased.
#include "bootloadermemory.h"

#include <QtTest>

class TestBootloaderMemory : public QObject
{
    Q_OBJECT
private slots:
    void programAcrossSectors_data();
    void programAcrossSectors();
};

void TestBootloaderMemory::programAcrossSectors_data()
{
    QTest::addColumn<int>("protectedSectors");
    QTest::addColumn<int>("programmedOffset"); // a byte left programmed before the write, -1 none
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("flash");     // the 32 bytes from 16 before the end of sector 0, in hex

    auto bytes = [](int count, const char *hex) { return QByteArray(hex).repeated(count); };
    QTest::newRow("open sectors") << 0 << -1 << true << bytes(32, "00");
    QTest::newRow("protected sector before the boundary") << 0x1 << -1 << true << bytes(16, "ff") + bytes(16, "00");
    QTest::newRow("protected sector after the boundary") << 0x2 << -1 << true << bytes(16, "00") + bytes(16, "ff");
    QTest::newRow("a programmed byte in a protected sector is kept")
        << 0x1 << 8 << true << bytes(8, "ff") + "12" + bytes(7, "ff") + bytes(16, "00");
    QTest::newRow("a programmed byte in an open sector stops the write")
        << 0x1 << 24 << false << bytes(16, "ff") + bytes(8, "00") + "12" + bytes(7, "ff");
}

void TestBootloaderMemory::programAcrossSectors()
{
    QFETCH(int, protectedSectors);
    QFETCH(int, programmedOffset);
    QFETCH(bool, written);
    QFETCH(QByteArray, flash);

    const uint32_t address = BootloaderMemory::flashBase + 16 * 1024 - 16;
    BootloaderMemory memory;
    memory.setWriteProtectedSectors(uint16_t(protectedSectors));
    if (programmedOffset >= 0)
        memory.flash()[address - BootloaderMemory::flashBase + uint32_t(programmedOffset)] = 0x12;
    const std::vector<uint8_t> zeros(32, 0x00);
    QCOMPARE(memory.programFlash(address, zeros.data(), zeros.size()), written);
    const char *bytes = reinterpret_cast<const char *>(memory.flash().data() + (address - BootloaderMemory::flashBase));
    QCOMPARE(QByteArray(bytes, 32).toHex(), flash);
}

QTEST_GUILESS_MAIN(TestBootloaderMemory)
#include "tst_bootloadermemory.moc"
