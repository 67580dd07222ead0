// The emulated boot-loader on its own, driven with raw setup packets as a
// host would send them, so that its behaviour is pinned down independently
// of the tool's protocol engine.
#include "bootloadermodel.h"

#include <QtTest>

namespace {

UsbSetupPacket classOut(uint8_t request, uint16_t value, uint16_t length)
{
    // 0x21 means host to device, class request, addressed to an interface; the 0 is wIndex,
    // interface 0.
    return {0x21, request, value, 0, length};
}

UsbSetupPacket classIn(uint8_t request, uint16_t value, uint16_t length)
{
    // The same request type with the direction bit set: 0x21 | 0x80 = 0xA1, device to host.
    return {0xA1, request, value, 0, length};
}

// A host's view of one boot-loader: sends requests at a running time.
struct Host
{
    BootloaderModel model;
    // The host's clock in microseconds. send() moves it on, and a test may also push it forward by
    // hand to let device work finish.
    uint64_t now = 0;

    ControlReply send(const UsbSetupPacket &setup, const std::vector<uint8_t> &data = {})
    {
        ControlReply reply = model.control(setup, data, now);
        // The next request starts when this one completed, so an answer the device holds back
        // shows up as elapsed time. The timing tests measure busy periods this way.
        now = reply.completionMicroseconds;
        return reply;
    }
    ControlReply download(uint16_t block, const std::vector<uint8_t> &data)
    {
        // wLength is taken from the payload, so an empty vector makes the zero-length DNLOAD that
        // asks the device to leave.
        return send(classOut(1, block, uint16_t(data.size())), data);
    }
    ControlReply upload(uint16_t block, uint16_t length) { return send(classIn(2, block, length)); }
    // {status, state} of a GETSTATUS.
    std::pair<int, int> status()
    {
        ControlReply reply = send(classIn(3, 0, 6));
        // Of the six bytes, 0 is the status, 1 to 3 the poll timeout and 4 the state. A stalled or
        // vanished device delivers no such six bytes, and {-1, -1} then matches no real answer.
        return reply.data.size() == 6 ? std::pair<int, int>{reply.data[0], reply.data[4]} : std::pair<int, int>{-1, -1};
    }
    // This is a GETSTATUS like status() and moves the device on in the same way: called right
    // after a download it starts the work and takes the place of the busy answer. It reads the
    // reply unchecked, so use it only where the device answers with data. The timeout is 24 bits,
    // low byte first: 100, 0, 0 is 100 ms.
    uint32_t pollTimeout()
    {
        ControlReply reply = send(classIn(3, 0, 6));
        return uint32_t(reply.data[1] | reply.data[2] << 8 | reply.data[3] << 16);
    }
    // A DfuSe command with its two GETSTATUS: busy, then the outcome.
    std::pair<int, int> command(const std::vector<uint8_t> &bytes)
    {
        // The outcome of the DNLOAD is not looked at here; if it was refused, the first GETSTATUS
        // does not say busy and the caller gets {-2, state}, a value no real status has.
        download(0, bytes);
        std::pair<int, int> busy = status();
        if (busy.second != BootloaderModel::dfuDownloadBusy)
            return {-2, busy.second};
        return status();
    }
    std::pair<int, int> setAddress(uint32_t address)
    {
        // The address goes out low byte first: 0x08004000 becomes 21 00 40 00 08. On success the
        // device is left in dfuDNLOAD-IDLE, so an upload needs an ABORT before it.
        return command({0x21, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)});
    }
    std::pair<int, int> erase(uint32_t address)
    {
        return command({0x41, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)});
    }
    // Unlike send(), this leaves `now` where it is. The settings follow the names in strings(): 0
    // flash, 1 option bytes, 2 OTP, 3 device feature.
    void selectAlternate(uint16_t alternate) { model.setInterface(0, alternate, now); }
};

const std::pair<int, int> idleAfterDownload{BootloaderModel::ok, BootloaderModel::dfuDownloadIdle};

} // namespace

// Each slot builds its own models, so no memory, protocol state or clock carries over from one
// test to the next.
class TestBootloaderModel : public QObject
{
    Q_OBJECT
private slots:
    void descriptors();
    void strings();
    void getCommandsAndBlockOne();
    void commandsRunOnGetStatus_data();
    void commandsRunOnGetStatus();
    void blockNumbering();
    void programmingNeedsErase();
    void otpBitsOnlyClear();
    void invalidRequestsStall_data();
    void invalidRequestsStall();
    void leavingDropsOffTheBus();
    void readProtection();
    void realisticTiming();
    void romTiming_data();
    void romTiming();
    void faults();
    void romAnswers();
};

void TestBootloaderModel::descriptors()
{
    BootloaderModel model;
    std::vector<uint8_t> device = model.deviceDescriptor();
    // Two-byte fields are low byte first: 0x83, 0x04 is vendor 0x0483 and 0x11, 0xDF is product
    // 0xDF11. The 1, 2, 3 before the last byte are the string indexes that strings() reads.
    QCOMPARE(device, (std::vector<uint8_t>{18, 1, 0x00, 0x01, 0, 0, 0, 64, 0x83, 0x04, 0x11, 0xDF, 0x00, 0x22, 1, 2, 3, 1}));

    std::vector<uint8_t> configuration = model.configurationDescriptor();
    // One configuration header, four interface descriptors and the DFU functional descriptor, 9
    // bytes each: 54 in all. The header's total length in bytes 2 and 3 must say the same, since a
    // host uses it to size its second read.
    QCOMPARE(configuration.size(), size_t(9 + 4 * 9 + 9));
    QCOMPARE(int(configuration[2] | configuration[3] << 8), int(configuration.size()));
    for (int alternate = 0; alternate < 4; ++alternate) {
        const uint8_t *interface = configuration.data() + 9 + 9 * alternate;
        // The four are alternate settings of the one interface 0. They differ only in the setting
        // number and in the name index, 4 to 7.
        QCOMPARE(std::vector<uint8_t>(interface, interface + 9),
                 (std::vector<uint8_t>{9, 4, 0, uint8_t(alternate), 0, 0xFE, 0x01, 0x02, uint8_t(4 + alternate)}));
    }
    // 45 = 9 + 4 * 9, just past the last interface descriptor. Its bytes 0x00, 0x08 are
    // wTransferSize, 2048, the limit that the over-long DNLOAD row in invalidRequestsStall_data()
    // breaks.
    const uint8_t *functional = configuration.data() + 45;
    QCOMPARE(std::vector<uint8_t>(functional, functional + 9),
             (std::vector<uint8_t>{9, 0x21, 0x0B, 255, 0, 0x00, 0x08, 0x1A, 0x01}));

    // The same bytes travel through GET_DESCRIPTOR, cut to wLength.
    Host host;
    // The high byte of wValue is the descriptor type, 2 for configuration and 1 for device. The
    // first request gets 9 of the 54 bytes; the second asks for 64 and gets the 18 there are.
    QCOMPARE(host.send({0x80, 6, 0x0200, 0, 9}).data, std::vector<uint8_t>(configuration.begin(), configuration.begin() + 9));
    QCOMPARE(host.send({0x80, 6, 0x0100, 0, 64}).data, device);
}

void TestBootloaderModel::strings()
{
    BootloaderModel model("0123456789AB");
    auto text = [&](uint8_t index) {
        std::vector<uint8_t> bytes = model.stringDescriptor(index);
        std::string decoded;
        // Skips the length and type bytes and keeps the low byte of each UTF-16 unit, which is
        // enough for these ASCII names. An empty descriptor decodes to an empty string.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            decoded += char(bytes[i]);
        return QString::fromStdString(decoded);
    };
    QCOMPARE(text(1), QString("STMicroelectronics"));
    QCOMPARE(text(2), QString("STM32  BOOTLOADER"));
    QCOMPARE(text(3), QString("0123456789AB"));
    // The sizes add up to 4 * 16 + 64 + 7 * 128 = 1024 KiB, so flash ends before 0x08100000. The
    // address tests below rely on this layout.
    QCOMPARE(text(4), QString("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"));
    QCOMPARE(text(5), QString("@Option Bytes  /0x1FFFC000/01*016 e"));
    QCOMPARE(text(6), QString("@OTP Memory /0x1FFF7800/01*512 e,01*016 e"));
    QCOMPARE(text(7), QString("@Device Feature/0xFFFF0000/01*004 e"));
    QVERIFY(model.stringDescriptor(8).empty());
}

void TestBootloaderModel::getCommandsAndBlockOne()
{
    Host host;
    ControlReply commands = host.upload(0, 2048);
    QCOMPARE(commands.data, (std::vector<uint8_t>{0x00, 0x21, 0x41, 0x92}));
    QCOMPARE(int(host.model.state()), int(BootloaderModel::dfuUploadIdle));

    // Back to dfuIDLE, so that the stall that follows is due to the block number and not to the
    // upload state.
    host.send(classOut(6, 0, 0)); // ABORT
    // Block 0 carries commands and data starts at block 2, which leaves block 1 without a meaning.
    QCOMPARE(host.download(1, {1, 2, 3}).outcome, ControlReply::stalled);
    QCOMPARE(host.status(), (std::pair<int, int>{BootloaderModel::errStalledPacket, BootloaderModel::dfuError}));
}

void TestBootloaderModel::commandsRunOnGetStatus_data()
{
    // The last two columns are plain DFU numbers: 0 and 5 mean OK in dfuDNLOAD-IDLE, 1 and 10 mean
    // errTARGET in dfuERROR.
    QTest::addColumn<int>("alternate");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");

    auto bytes = [](std::initializer_list<uint8_t> list) { return QByteArray(reinterpret_cast<const char *>(std::data(list)), int(list.size())); };
    QTest::newRow("set address in flash") << 0 << bytes({0x21, 0x00, 0x00, 0x00, 0x08}) << 0 << 5;
    // 0x08100000 is the first address after the 1 MiB of flash.
    QTest::newRow("set address past flash") << 0 << bytes({0x21, 0x00, 0x00, 0x10, 0x08}) << 1 << 10;
    // The same OTP address is accepted in the next row, so it is the selected alternate setting
    // that decides.
    QTest::newRow("set address in OTP on the flash setting") << 0 << bytes({0x21, 0x00, 0x78, 0xFF, 0x1F}) << 1 << 10;
    QTest::newRow("set address in OTP") << 2 << bytes({0x21, 0x00, 0x78, 0xFF, 0x1F}) << 0 << 5;
    QTest::newRow("set address without its bytes") << 0 << bytes({0x21, 0x00}) << 1 << 10;
    QTest::newRow("erase a flash sector") << 0 << bytes({0x41, 0x00, 0x00, 0x02, 0x08}) << 0 << 5;
    QTest::newRow("erase outside flash") << 0 << bytes({0x41, 0x00, 0x00, 0x00, 0x20}) << 1 << 10;
    QTest::newRow("erase OTP") << 2 << bytes({0x41, 0x00, 0x78, 0xFF, 0x1F}) << 1 << 10;
    // 0x41 without an address erases the whole flash.
    QTest::newRow("mass erase") << 0 << bytes({0x41}) << 0 << 5;
}

void TestBootloaderModel::commandsRunOnGetStatus()
{
    QFETCH(int, alternate);
    QFETCH(QByteArray, command);
    QFETCH(int, status);
    QFETCH(int, state);

    Host host;
    host.selectAlternate(uint16_t(alternate));
    // Offset 0x20000 is the start of the sector at 0x08020000 that the erase row names. The
    // programmed byte turns to 0xFF only if an erase really ran.
    host.model.flash()[0x20000] = 0x00;
    // Even a bad command is accepted at this point. The first GETSTATUS still says OK and busy;
    // the fault appears only in the second.
    QCOMPARE(host.download(0, std::vector<uint8_t>(command.begin(), command.end())).outcome, ControlReply::completed);
    QCOMPARE(int(host.model.state()), int(BootloaderModel::dfuDownloadSync));
    QCOMPARE(host.status(), (std::pair<int, int>{0, BootloaderModel::dfuDownloadBusy}));
    QCOMPARE(host.status(), (std::pair<int, int>{status, state}));
    // Holds for the sector erase and the mass erase. Refused erases and the set-address rows must
    // leave the byte at 0x00.
    bool erasedSector = command.startsWith('\x41') && status == 0;
    QCOMPARE(host.model.flash()[0x20000], uint8_t(erasedSector ? 0xFF : 0x00));
}

void TestBootloaderModel::blockNumbering()
{
    Host host;
    QCOMPARE(host.setAddress(0x08004000), idleAfterDownload);
    // Block n lands at pointer + (n - 2) * block length.
    for (uint16_t block : {2, 3, 5}) {
        // Block 4 is left out on purpose: block 5 must land at 0x4000 + 3 * 1024 by its number,
        // not right after block 3.
        QCOMPARE(host.download(block, std::vector<uint8_t>(1024, uint8_t(block))).outcome, ControlReply::completed);
        QCOMPARE(host.status().second, int(BootloaderModel::dfuDownloadBusy));
        QCOMPARE(host.status(), idleAfterDownload);
    }
    const std::vector<uint8_t> &flash = host.model.flash();
    QCOMPARE(flash[0x4000], uint8_t(2));
    QCOMPARE(flash[0x4000 + 1024], uint8_t(3));
    // Where block 4 would have gone; still erased.
    QCOMPARE(flash[0x4000 + 2048], uint8_t(0xFF));
    QCOMPARE(flash[0x4000 + 3 * 1024], uint8_t(5));

    // UPLOAD is taken from dfuIDLE, not from the download state. The address pointer survives the
    // ABORT: block 3 still reads from 0x08004000 + 1024.
    host.send(classOut(6, 0, 0));
    QCOMPARE(host.upload(3, 1024).data, std::vector<uint8_t>(1024, 3));
    // The block length of the request counts: 0x08004000 + 2 * 16 lies in block 2's data.
    QCOMPARE(host.upload(4, 16).data, std::vector<uint8_t>(16, 2));
}

void TestBootloaderModel::programmingNeedsErase()
{
    Host host;
    host.model.flash()[0x10] = 0x7F; // left over from an older firmware
    QCOMPARE(host.setAddress(0x08000000), idleAfterDownload);
    // Bytes 0 to 15 meet erased flash and are written; byte 16 meets the 0x7F and ends the write
    // with errPROG.
    host.download(2, std::vector<uint8_t>(32, 0x55));
    host.status();
    QCOMPARE(host.status(), (std::pair<int, int>{BootloaderModel::errProg, BootloaderModel::dfuError}));
    QCOMPARE(host.model.flash()[0x0F], uint8_t(0x55)); // the bytes before the fault were written
    QCOMPARE(host.model.flash()[0x10], uint8_t(0x7F));

    host.send(classOut(4, 0, 0)); // CLRSTATUS
    QCOMPARE(host.erase(0x08000000), idleAfterDownload);
    QCOMPARE(host.setAddress(0x08000000), idleAfterDownload);
    host.download(2, std::vector<uint8_t>(32, 0x55));
    host.status();
    QCOMPARE(host.status(), idleAfterDownload);
    QCOMPARE(host.model.flash()[0x10], uint8_t(0x55));
    // One entry with the sector's start address: the erase was counted once, and the failed write
    // added nothing.
    QCOMPARE(host.model.statistics.erasedSectors, std::vector<uint32_t>{0x08000000});
}

void TestBootloaderModel::otpBitsOnlyClear()
{
    Host host;
    host.selectAlternate(2);
    // Block 2 puts the data right at the address just set. The first GETSTATUS starts the write,
    // the second returns its outcome.
    auto write = [&](uint32_t address, std::vector<uint8_t> data) {
        host.setAddress(address);
        host.download(2, data);
        host.status();
        return host.status();
    };
    QCOMPARE(write(0x1FFF7800, {0xF0, 0x0F}), idleAfterDownload);
    QCOMPARE(write(0x1FFF7800, {0x3C, 0xFF}), idleAfterDownload);
    // A second write without an erase succeeds here, unlike in flash, and the result is the AND of
    // both: 0xF0 & 0x3C = 0x30. In the next byte 0x0F & 0xFF = 0x0F, so writing 0xFF changes
    // nothing.
    QCOMPARE(host.model.otp()[0], uint8_t(0x30));
    QCOMPARE(host.model.otp()[1], uint8_t(0x0F));
    // Locking block 0 (lock byte 0 at 0x1FFF7A00) makes it read-only.
    QCOMPARE(write(0x1FFF7A00, {0x00}), idleAfterDownload);
    // 0x1FFF7801 lies in the block just locked. With 16 lock bytes for 512 data bytes, each block
    // is 32 bytes long.
    QCOMPARE(write(0x1FFF7801, {0x00}), (std::pair<int, int>{BootloaderModel::errProg, BootloaderModel::dfuError}));
    QCOMPARE(host.model.otp()[1], uint8_t(0x0F));
}

void TestBootloaderModel::invalidRequestsStall_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("in");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("length");

    QTest::newRow("DETACH in DFU mode") << 0 << false << 0 << 0;
    QTest::newRow("CLRSTATUS without an error") << 4 << false << 0 << 0;
    QTest::newRow("DNLOAD longer than wTransferSize") << 1 << false << 2 << 4096;
    QTest::newRow("UPLOAD of block 1") << 2 << true << 1 << 16;
    // Block 600 starts (600 - 2) * 2048 = 1224704 bytes after the pointer, more than the whole 1
    // MiB of flash.
    QTest::newRow("UPLOAD past the flash") << 2 << true << 600 << 2048;
    QTest::newRow("unknown request") << 9 << true << 0 << 1;
}

void TestBootloaderModel::invalidRequestsStall()
{
    QFETCH(int, request);
    QFETCH(bool, in);
    QFETCH(int, value);
    QFETCH(int, length);

    Host host;
    UsbSetupPacket setup = in ? classIn(uint8_t(request), uint16_t(value), uint16_t(length))
                              : classOut(uint8_t(request), uint16_t(value), uint16_t(length));
    // An OUT request carries as many bytes as wLength announces, an IN request carries none, so
    // the stall cannot come from a length mismatch.
    QCOMPARE(host.send(setup, std::vector<uint8_t>(in ? 0 : size_t(length))).outcome, ControlReply::stalled);
    QCOMPARE(int(host.model.state()), int(BootloaderModel::dfuError));
    QCOMPARE(host.send(classOut(6, 0, 0)).outcome, ControlReply::stalled); // ABORT does not clear an error
    QCOMPARE(host.send(classOut(4, 0, 0)).outcome, ControlReply::completed);
    QCOMPARE(int(host.model.state()), int(BootloaderModel::dfuIdle));
}

void TestBootloaderModel::leavingDropsOffTheBus()
{
    Host host;
    // Byte 3 is the top byte of the first little-endian word: the erased 0xFFFFFFFF becomes
    // 0x20FFFFFF, an address in RAM. Without it the unit would return to boot-loader mode, as
    // `empty` in romAnswers() does.
    host.model.flash()[3] = 0x20; // an initial stack pointer: there is code to start
    QCOMPARE(host.setAddress(0x08000000), idleAfterDownload);
    QCOMPARE(host.send(classOut(1, 2, 0)).outcome, ControlReply::completed);
    // The zero-length DNLOAD only asks to leave. This GETSTATUS carries it out: it is still
    // answered, with dfuMANIFEST, and the unit is off the bus afterwards.
    QCOMPARE(host.status().second, int(BootloaderModel::dfuManifest));
    QVERIFY(!host.model.attached());
    QVERIFY(host.model.runsFirmware());
    QCOMPARE(host.send(classIn(3, 0, 6)).outcome, ControlReply::gone);

    // Puts the unit back on the bus, in boot-loader mode and dfuIDLE whatever it did before.
    host.model.attach();
    QVERIFY(host.model.attached());
    QCOMPARE(int(host.model.state()), int(BootloaderModel::dfuIdle));

    // ST's boot-loaders take the zero-length DNLOAD in dfuIDLE as well.
    QCOMPARE(host.send(classOut(1, 0, 0)).outcome, ControlReply::completed);
    QCOMPARE(host.status().second, int(BootloaderModel::dfuManifest));
    QVERIFY(host.model.runsFirmware());

    // New option bytes: the unit resets once they are written, back in
    // boot-loader mode rather than running its firmware.
    Host options;
    options.selectAlternate(1);
    QCOMPARE(options.setAddress(0x1FFFC000), idleAfterDownload);
    options.download(2, {0xED, 0xAA});
    QCOMPARE(options.status().second, int(BootloaderModel::dfuDownloadBusy));
    // This would normally bring the outcome of the write, but the reset comes first and the host
    // gets no status at all.
    QCOMPARE(options.send(classIn(3, 0, 6)).outcome, ControlReply::gone);
    QVERIFY(!options.model.runsFirmware());
}

void TestBootloaderModel::readProtection()
{
    Host host;
    host.model.setReadProtected(true);
    QCOMPARE(host.upload(0, 4).data.size(), size_t(4)); // the command list stays readable
    host.send(classOut(6, 0, 0));
    // Nothing published says the ROM stalls it: no data, and the reason in the status.
    ControlReply refused = host.upload(2, 16);
    QCOMPARE(refused.outcome, ControlReply::completed);
    QCOMPARE(refused.data.size(), size_t(0));
    QCOMPARE(host.status(), (std::pair<int, int>{BootloaderModel::errVendor, BootloaderModel::dfuError}));
    host.send(classOut(4, 0, 0));
    // The pointer may be set (AN2662 4.5.2); erasing and writing are refused.
    QCOMPARE(host.setAddress(0x08000000), idleAfterDownload);
    host.send(classOut(6, 0, 0));
    QCOMPARE(host.erase(0x08000000), (std::pair<int, int>{BootloaderModel::errVendor, BootloaderModel::dfuError}));
    host.send(classOut(4, 0, 0));
    host.download(2, std::vector<uint8_t>(16, 0));
    QCOMPARE(host.status().second, int(BootloaderModel::dfuDownloadBusy));
    QCOMPARE(host.status(), (std::pair<int, int>{BootloaderModel::errVendor, BootloaderModel::dfuError}));

    // Read unprotect wipes the flash, lifts the protection and resets the unit.
    host.model.flash()[5] = 0;
    // Leaves the error of the refused write, since dfuERROR takes no DNLOAD. The byte cleared
    // above goes straight into the memory, past the protection, so that the wipe can be seen.
    host.send(classOut(4, 0, 0));
    host.download(0, {0x92});
    // The first GETSTATUS does all of it: it still answers busy, and by then the flash is wiped
    // and the unit detached. New option bytes take a second GETSTATUS before the unit is gone.
    QCOMPARE(host.status().second, int(BootloaderModel::dfuDownloadBusy));
    QVERIFY(!host.model.readProtected());
    QCOMPARE(host.model.flash()[5], uint8_t(0xFF));
    QVERIFY(!host.model.attached());
    QVERIFY(!host.model.runsFirmware());
}

void TestBootloaderModel::realisticTiming()
{
    Host host;
    host.model.timing = BootloaderTiming::realistic();
    // Erasing a 128 KiB sector: as ST's boot-loaders, the device asks for
    // 100 ms, is busy for 1 s and holds the next GETSTATUS until then.
    host.download(0, {0x41, 0x00, 0x00, 0x02, 0x08});
    QCOMPARE(host.pollTimeout(), 100u);
    // Taken after the GETSTATUS that started the erase, so the difference to the next answer is
    // the time the device was busy.
    uint64_t answered = host.now;
    host.status();
    QVERIFY(host.now >= answered + 1000000);

    // Programming 2048 bytes: 512 words of 16 us, rounded up to 9 ms.
    host.setAddress(0x08020000);
    host.download(2, std::vector<uint8_t>(2048, 0));
    QCOMPARE(host.pollTimeout(), 9u);
    // Collects the outcome, so that the device is in dfuDNLOAD-IDLE and takes the next block.
    host.status();

    // A ROM that asks for too little time answers the early GETSTATUS only
    // once it is done, as a busy device does not answer on the bus.
    host.model.timing.pollTimeoutPercent = 50;
    host.download(3, std::vector<uint8_t>(2048, 0));
    QCOMPARE(host.pollTimeout(), 5u); // 4.096 ms rounded up
    answered = host.now;
    QCOMPARE(host.status().second, int(BootloaderModel::dfuDownloadIdle));
    // The host asks again at once, and is held for the full 512 * 16 = 8192 us although only 5 ms
    // were announced.
    QVERIFY(host.now >= answered + 8192);
}

void TestBootloaderModel::romTiming_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<quint64>("busyMicroseconds");

    // The STM32F4 datasheet's maxima at x8 parallelism.
    QTest::newRow("16 KiB sector") << QByteArray("\x41\x00\x00\x00\x08", 5) << quint64(800000);
    // The explicit length is needed because the commands contain zero bytes, at which a plain C
    // string would end. The addresses pick one sector of each size: four of 16 KiB put the 64 KiB
    // sector at 0x08010000 and the first of 128 KiB at 0x08020000.
    QTest::newRow("64 KiB sector") << QByteArray("\x41\x00\x00\x01\x08", 5) << quint64(2400000);
    QTest::newRow("128 KiB sector") << QByteArray("\x41\x00\x00\x02\x08", 5) << quint64(4000000);
    QTest::newRow("mass erase") << QByteArray("\x41", 1) << quint64(32000000);
}

void TestBootloaderModel::romTiming()
{
    QFETCH(QByteArray, command);
    QFETCH(quint64, busyMicroseconds);

    Host host;
    host.model.timing = BootloaderTiming::rom();
    host.download(0, std::vector<uint8_t>(command.begin(), command.end()));
    // The device asks for 100 ms however long the erase takes. A host that trusts this number
    // waits for the rest inside its next GETSTATUS, up to 32 s for a mass erase.
    QCOMPARE(host.pollTimeout(), 100u);
    uint64_t answered = host.now;
    QCOMPARE(host.status(), idleAfterDownload);
    QVERIFY(host.now >= answered + busyMicroseconds);

    // Some ST boot-loaders stall a GETSTATUS that comes too early instead;
    // the work goes on.
    Host stalling;
    stalling.model.timing = BootloaderTiming::rom();
    stalling.model.faults.stallStatusWhileBusy = true;
    stalling.download(0, std::vector<uint8_t>(command.begin(), command.end()));
    QCOMPARE(stalling.pollTimeout(), 100u);
    QCOMPARE(stalling.send(classIn(3, 0, 6)).outcome, ControlReply::stalled);
    // Moves the clock by hand to where the work is over. The stall has not put the device into
    // dfuERROR: the next GETSTATUS reports the finished command.
    stalling.now += busyMicroseconds;
    QCOMPARE(stalling.status(), idleAfterDownload);
}

void TestBootloaderModel::faults()
{
    Host host;
    // Request 2 is UPLOAD. Together with the alternate setting the fault hits uploads from OTP
    // only, so the same upload on setting 0 goes through.
    host.model.faults.stallRequest = 2;
    host.model.faults.stallAlternateSetting = 2;
    host.selectAlternate(0);
    QCOMPARE(host.upload(0, 4).outcome, ControlReply::completed);
    host.send(classOut(6, 0, 0));
    host.selectAlternate(2);
    QCOMPARE(host.upload(0, 4).outcome, ControlReply::stalled);

    Host vanishing;
    vanishing.model.faults.vanishAfterTransfers = 3;
    // Three transfers are answered; the fourth finds the unit gone.
    vanishing.status();
    vanishing.status();
    vanishing.status();
    QCOMPARE(vanishing.send(classIn(3, 0, 6)).outcome, ControlReply::gone);
    QVERIFY(!vanishing.model.attached());

    Host slow;
    slow.model.faults.slowReplyMicroseconds = 7000000;
    // Request 5 is GETSTATE. The clock starts at 0 and the default timing adds nothing, so the
    // completion time is exactly the delay.
    QCOMPARE(slow.send(classIn(5, 0, 1)).completionMicroseconds, uint64_t(7000000));

    // Only UPLOAD answers come late with the upload switch.
    Host slowUpload;
    slowUpload.model.faults.slowUploadMicroseconds = 4900000;
    QCOMPARE(slowUpload.send(classIn(5, 0, 1)).completionMicroseconds, uint64_t(0));
    QCOMPARE(slowUpload.upload(0, 4).completionMicroseconds, uint64_t(4900000));
}

void TestBootloaderModel::romAnswers()
{
    // In the SYNC states only GETSTATUS and GETSTATE are taken.
    Host sync;
    // No GETSTATUS follows, so the device stays in dfuDNLOAD-SYNC with the command still waiting.
    sync.download(0, {0x21, 0x00, 0x00, 0x00, 0x08});
    QCOMPARE(sync.send(classOut(6, 0, 0)).outcome, ControlReply::stalled);
    QCOMPARE(int(sync.model.state()), int(BootloaderModel::dfuError));

    // Uploads of 2 to 2048 bytes; the option bytes only as their whole block.
    Host reads;
    QCOMPARE(reads.setAddress(0x08000000), idleAfterDownload);
    reads.send(classOut(6, 0, 0));
    QCOMPARE(reads.upload(2, 1).outcome, ControlReply::stalled);
    reads.send(classOut(4, 0, 0));
    QCOMPARE(reads.upload(2, 2).data.size(), size_t(2));
    reads.send(classOut(6, 0, 0));
    reads.selectAlternate(1);
    QCOMPARE(reads.setAddress(0x1FFFC000), idleAfterDownload);
    reads.send(classOut(6, 0, 0));
    // Half of the 16 option bytes stalls. After CLRSTATUS the full read works without setting the
    // address again, so the pointer outlives the error.
    QCOMPARE(reads.upload(2, 8).outcome, ControlReply::stalled);
    reads.send(classOut(4, 0, 0));
    QCOMPARE(reads.upload(2, 16).data, reads.model.optionBytes());

    // Names with junk after their text, as some F42x/F43x send them.
    BootloaderModel junk;
    junk.faults.junkAfterNames = true;
    std::vector<uint8_t> name = junk.stringDescriptor(4);
    QCOMPARE(size_t(name[0]), name.size());
    // 2 header bytes, then 55 characters of text and 6 of junk at two bytes each: 124. The length
    // byte counts the junk too.
    QCOMPARE(name.size(), size_t(2 + 2 * (55 + 6)));
    // The first unit after the text is zero, so a reader that stops there gets the clean name.
    QCOMPARE(int(name[2 + 2 * 55]), 0);
    QCOMPARE(junk.stringDescriptor(3).size(), size_t(2 + 2 * 12)); // the serial is as it was

    // A cold start in dfuERROR, status errFIRMWARE.
    Host cold;
    cold.model.faults.coldStartInError = true;
    // The fault takes effect when the unit attaches, so it must be set before this call.
    cold.model.attach();
    QCOMPARE(cold.status(), (std::pair<int, int>{BootloaderModel::errFirmware, BootloaderModel::dfuError}));

    // A write-protected sector is answered as erased and written, and kept.
    Host guarded;
    // Bit n stands for sector n: 0x0002 is sector 1, the 16 KiB from 0x08004000.
    guarded.model.setWriteProtectedSectors(0x0002);
    QVERIFY(guarded.model.sectorWriteProtected(1));
    // The option bytes hold the mask inverted, a 0 bit meaning protected: ~0x02 is 0xFD.
    QCOMPARE(int(guarded.model.optionBytes()[8]), 0xFD);
    guarded.model.flash()[0x4000] = 0x12;
    QCOMPARE(guarded.erase(0x08004000), idleAfterDownload);
    QCOMPARE(guarded.model.flash()[0x4000], uint8_t(0x12));
    QCOMPARE(guarded.setAddress(0x08004000), idleAfterDownload);
    guarded.download(2, std::vector<uint8_t>(16, 0x00));
    guarded.status();
    QCOMPARE(guarded.status(), idleAfterDownload);
    // The write of zeros was answered with OK, yet this byte is still erased. Nor did the 0x12
    // before it raise errPROG, as it would in an open sector.
    QCOMPARE(guarded.model.flash()[0x4001], uint8_t(0xFF));

    // Leaving with no code at the address: the unit comes back in
    // boot-loader mode.
    Host empty;
    QCOMPARE(empty.setAddress(0x08000000), idleAfterDownload);
    empty.download(0, {});
    QCOMPARE(empty.status().second, int(BootloaderModel::dfuManifest));
    // Unlike a unit with firmware, this one is back on the bus at once, and the next status shows
    // a fresh dfuIDLE.
    QVERIFY(empty.model.attached());
    QVERIFY(!empty.model.runsFirmware());
    QCOMPARE(empty.status(), (std::pair<int, int>{BootloaderModel::ok, BootloaderModel::dfuIdle}));

    // Its own reset as the host may hear it: gone, a transfer error, no answer.
    using Report = BootloaderFaults::ResetReport;
    // One and the same reset, three things a host may hear of it. Whatever it hears, the unit has
    // left the bus.
    for (auto [report, outcome] : {std::pair{Report::noDevice, ControlReply::gone},
                                   std::pair{Report::transferError, ControlReply::failed},
                                   std::pair{Report::noAnswer, ControlReply::unanswered}}) {
        Host options;
        options.model.faults.resetReport = report;
        options.selectAlternate(1);
        QCOMPARE(options.setAddress(0x1FFFC000), idleAfterDownload);
        options.download(2, std::vector<uint8_t>(16, 0xFF));
        QCOMPARE(options.status().second, int(BootloaderModel::dfuDownloadBusy));
        QCOMPARE(options.send(classIn(3, 0, 6)).outcome, outcome);
        QVERIFY(!options.model.attached());
    }
}

QTEST_GUILESS_MAIN(TestBootloaderModel)
#include "tst_bootloadermodel.moc"
