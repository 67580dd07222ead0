// The shipped tool, unmodified, through libusb's Linux back end against the
// emulated boot-loader at the usbfs interface; and every scenario once more
// over the emulated transport in-process, so that any difference between
// the two paths shows: exit codes, output character for character, the
// files written and the state each unit is left in.
#include "dfutool.h"
#include "emulatedtransport.h"
#include "testpattern.h"
#include "toolprocess.h"
#include "udevrule.h"
#include "usbbusemulator.h"
#include "usbtestenvironment.h"
#include "versionbanner.h"
#include "virtualclock.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <sstream>

namespace {

// The output without the progress lines between a phase's first and last:
// how many come in between depends on the pace, which a virtual clock and a
// real bus do not share.
QString withoutProgressSteps(const QString &output)
{
    static const QRegularExpression step(QStringLiteral("^Progress: \\w+ (\\d+)/(\\d+) bytes$"));
    QStringList kept;
    for (const QString &line : output.split('\n')) {
        const QRegularExpressionMatch match = step.match(line);
        if (match.hasMatch() && match.captured(1) != "0" && match.captured(1) != match.captured(2))
            continue;
        kept << line;
    }
    return kept.join('\n');
}

const char *const serials[] = {"3276397A3433", "3276397A3434"};
constexpr int imageLength = 727096;

// What a unit looks like after a scenario, down to the requests it saw.
struct UnitState
{
    QByteArray flash;
    QByteArray otp;
    QByteArray options;
    int state = 0;
    int status = 0;
    bool attached = false;
    bool runsFirmware = false;
    quint32 controlTransfers = 0;
    quint32 dataBlocks = 0;
    QString requests; // "bRequest:count ..."
    QString erased;   // sector start addresses

    explicit UnitState(const BootloaderModel &model)
        : flash(reinterpret_cast<const char *>(model.flash().data()), int(model.flash().size())),
          otp(reinterpret_cast<const char *>(model.otp().data()), int(model.otp().size())),
          options(reinterpret_cast<const char *>(model.optionBytes().data()), int(model.optionBytes().size())),
          state(model.state()), status(model.status()), attached(model.attached()),
          runsFirmware(model.runsFirmware()), controlTransfers(model.statistics.controlTransfers),
          dataBlocks(model.statistics.dataBlocksWritten)
    {
        for (const auto &[request, count] : model.statistics.classRequests)
            requests += QString("%1:%2 ").arg(request).arg(count);
        for (uint32_t start : model.statistics.erasedSectors)
            erased += QString::number(start, 16) + " ";
    }
};

struct StepResult
{
    int exitCode = -1;
    QString output;
    QString errors;     // the libusb side's standard error, for failure reports
    QByteArray file;    // what the step wrote to FILE
};

// One bus with its units and the tool run against it.
class Side
{
public:
    virtual ~Side() = default;
    virtual void plug(int units) = 0;
    virtual void prepare(int unit, const std::function<void(BootloaderModel &)> &change) = 0;
    virtual void denyAccess(int units) = 0;
    // Plugs a device that is not a boot-loader, refused to this user; with
    // `runtimeDfu`, one with a DFU interface in run-time mode.
    virtual void plugDeniedOther(uint16_t vendorId, uint16_t productId, bool runtimeDfu = false) = 0;
    // Plugs one more unit with this serial number.
    virtual void plugSerial(const std::string &serial) = 0;
    virtual void replug(int unit) = 0;
    virtual StepResult run(const QStringList &arguments) = 0;
    virtual UnitState state(int unit) = 0;
    virtual QString problems() { return {}; }
};

// The tool's front end over the emulated transport, in this process.
class EmulatedSide : public Side
{
public:
    void plug(int units) override
    {
        for (int unit = 0; unit < units; ++unit)
            bus_.add(serials[unit]);
    }
    void prepare(int unit, const std::function<void(BootloaderModel &)> &change) override
    {
        change(*bus_.devices[size_t(unit)]);
    }
    void denyAccess(int) override { bus_.accessDenied = true; }
    void plugDeniedOther(uint16_t vendorId, uint16_t productId, bool runtimeDfu) override
    {
        bus_.deniedPorts.insert(bus_.addOther(vendorId, productId, "0671FF535155", runtimeDfu));
    }
    void plugSerial(const std::string &serial) override { bus_.add(serial); }
    void replug(int unit) override { bus_.devices[size_t(unit)]->attach(); }
    StepResult run(const QStringList &arguments) override
    {
        std::vector<std::string> list;
        for (const QString &argument : arguments)
            list.push_back(argument.toStdString());
        std::ostringstream out;
        DfuTool tool(transport_, clock_, out, false);
        StepResult result;
        result.exitCode = tool.run(list);
        result.output = QString::fromStdString(out.str());
        return result;
    }
    UnitState state(int unit) override { return UnitState(*bus_.devices[size_t(unit)]); }

private:
    EmulatedBus bus_;
    VirtualClock clock_;
    EmulatedTransport transport_{bus_, clock_};
};

// The shipped binary as a child process, through libusb and umockdev.
class LibusbSide : public Side
{
public:
    void plug(int units) override
    {
        for (int unit = 0; unit < units; ++unit)
            bus_.plug(serials[unit]);
    }
    void prepare(int unit, const std::function<void(BootloaderModel &)> &change) override
    {
        bus_.change(unsigned(unit + 1), change);
    }
    void denyAccess(int units) override
    {
        for (int unit = 0; unit < units; ++unit)
            bus_.setAccessDenied(unsigned(unit + 1), true);
    }
    void plugDeniedOther(uint16_t vendorId, uint16_t productId, bool runtimeDfu) override
    {
        bus_.setAccessDenied(bus_.plugOther(vendorId, productId, "0671FF535155", runtimeDfu), true);
    }
    void plugSerial(const std::string &serial) override { bus_.plug(serial); }
    void replug(int unit) override { bus_.replug(unsigned(unit + 1)); }
    StepResult run(const QStringList &arguments) override
    {
        ToolProcess process(QString::fromStdString(bus_.rootDirectory()));
        ToolProcess::Result run = process.run(M50_DFU_UTIL_PATH, arguments);
        StepResult result;
        result.exitCode = run.exitCode;
        result.output = run.output;
        result.errors = run.errors;
        return result;
    }
    UnitState state(int unit) override
    {
        return bus_.read(unsigned(unit + 1), [](const BootloaderModel &model) { return UnitState(model); });
    }
    QString problems() override { return QString::fromStdString(bus_.problems()); }

private:
    UsbBusEmulator bus_;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestShippedTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameOverBothTransports_data();
    void sameOverBothTransports();

private:
    QByteArray image_;
    QString imagePath_;
    QByteArray optionBytes_;
    QString optionsPath_;
    QTemporaryDir directory_;
};

void TestShippedTool::initTestCase()
{
    QString reason = UsbTestEnvironment::clientUnavailableReason(M50_DFU_UTIL_PATH, {"-V"});
    if (!reason.isEmpty()) {
        UsbTestEnvironment::skipAll(reason);
        QSKIP(qPrintable(reason));
    }
    imagePath_ = QString(M50_ASSET_DIR) + "/firmware.bin";
    image_ = readFile(imagePath_);
    QCOMPARE(image_.size(), imageLength);
    QVERIFY(directory_.isValid());
    // User options as shipped, no read protection, no sector write-protected
    // (nWRP, bytes 8 and 9, all ones).
    optionBytes_ = QByteArray::fromHex("EDAAFFFFFFFFFFFFFF0F");
    optionsPath_ = directory_.filePath("options.bin");
    QFile options(optionsPath_);
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write(optionBytes_);
}

void TestShippedTool::sameOverBothTransports_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("setup");
    // Command lines, one per step; IMAGE is the product image, FILE the
    // upload file; "replug" starts the first unit in boot-loader mode again.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("exitCodes");
    QTest::addColumn<QStringList>("texts");    // each step's output holds its text
    QTest::addColumn<int>("listedLines");       // "Found DFU" lines of the last step, -1: any
    QTest::addColumn<QString>("check");

    const QString list = "-d 0483 -l";
    const QString uploadOtp = "-d 0483 -a 2 -s 0x1FFF7800:512 -U FILE";
    const QString uploadInfo = "-d 0483 -a 0 -s 0x08000000:2048 -U FILE";
    const QString uploadFirmware = "-d 0483 -a 0 -s 0x08000000:727096 -U FILE";
    const QString download = "-d 0483 -a 0 -s 0x08000000:leave -D IMAGE";
    const QString severalUnits = "2 DFU devices match (serials 3276397A3433, 3276397A3434)";

    QTest::newRow("version") << 0 << "" << QStringList{"-V"} << QList<int>{0}
                             << QStringList{M50_DFU_VERSION_BANNER} << 0 << "banner";
    QTest::newRow("list, one unit")
        << 1 << "" << QStringList{list} << QList<int>{0}
        << QStringList{"Found DFU: [0483:df11] ver=2200, devnum=2, cfg=1, intf=0, path=\"1-1\", alt=3, "
                       "name=\"@Device Feature/0xFFFF0000/01*004 e\", serial=\"3276397A3433\"\n"}
        << 4 << "";
    QTest::newRow("list, two units")
        << 2 << "" << QStringList{list} << QList<int>{0}
        << QStringList{"devnum=3, cfg=1, intf=0, path=\"1-2\", alt=0"} << 8 << "";
    QTest::newRow("list, empty bus") << 0 << "" << QStringList{list} << QList<int>{0} << QStringList{""} << 0 << "";
    QTest::newRow("list, three alternate settings")
        << 1 << "three settings" << QStringList{list} << QList<int>{0} << QStringList{""} << 3 << "";
    QTest::newRow("upload_OTP") << 1 << "" << QStringList{uploadOtp} << QList<int>{0}
                                << QStringList{"Read 512 bytes from 0x1FFF7800"} << -1 << "otp";
    QTest::newRow("upload_FW_info") << 1 << "" << QStringList{uploadInfo} << QList<int>{0}
                                    << QStringList{"Read 2048 bytes from 0x08000000"} << -1 << "info";
    QTest::newRow("upload_FW") << 1 << "" << QStringList{uploadFirmware} << QList<int>{0}
                               << QStringList{"Read 727096 bytes from 0x08000000"} << -1 << "flash";
    QTest::newRow("download_FW leaves DFU mode")
        << 1 << "" << QStringList{download, list} << QList<int>{0, 0}
        << QStringList{"Left DFU mode: the unit starts its firmware at 0x08000000", ""} << 0 << "image";
    QTest::newRow("read back after the unit comes back")
        << 1 << "" << QStringList{download, "replug", uploadFirmware} << QList<int>{0, 0, 0}
        << QStringList{"Wrote 727096 bytes", "", "Read 727096 bytes"} << -1 << "read back";
    QTest::newRow("two units: nothing is touched")
        << 2 << "" << QStringList{download, uploadOtp, list} << QList<int>{75, 75, 0}
        << QStringList{severalUnits, severalUnits, ""} << 8 << "untouched";
    QTest::newRow("recovery from dfuERROR")
        << 1 << "dfuERROR" << QStringList{uploadInfo} << QList<int>{0}
        << QStringList{"The device was left in dfuERROR; clearing it."} << -1 << "info";
    QTest::newRow("access denied")
        << 1 << "deny" << QStringList{list, download} << QList<int>{77, 77}
        << QStringList{M50_UDEV_RULE_LINE, "dfu-util: error: cannot open the boot-loader: access denied"} << 0
        << "untouched";
    QTest::newRow("other ST devices beside the unit, access denied to them")
        << 1 << "other devices" << QStringList{list, uploadInfo} << QList<int>{0, 0}
        << QStringList{"path=\"1-1\", alt=0", "Read 2048 bytes"} << -1 << "info";
    QTest::newRow("disconnect in the middle of the download")
        << 1 << "vanish" << QStringList{download, list} << QList<int>{74, 0}
        << QStringList{"the device is gone from the bus", ""} << 0 << "";
    QTest::newRow("erase fails with errERASE, then the unit is usable")
        << 1 << "erase fails" << QStringList{download, uploadInfo} << QList<int>{74, 0}
        << QStringList{"cannot erase sector at 0x08020000 (128 KiB): device reported errERASE", ""} << -1
        << "erased start";
    QTest::newRow("a DNLOAD stalls")
        << 1 << "stall" << QStringList{download} << QList<int>{74}
        << QStringList{"the device refused DNLOAD and reports errSTALLEDPKT"} << -1 << "";
    QTest::newRow("read-protected unit")
        << 1 << "protected" << QStringList{uploadInfo} << QList<int>{74}
        << QStringList{"device reported errVENDOR: the unit's memory is read-protected"} << -1 << "";
    QTest::newRow("option bytes: the unit resets once they are written")
        << 1 << "" << QStringList{"-d 0483 -a 1 -s 0x1FFFC000:leave -D OPTIONS", list} << QList<int>{0, 0}
        << QStringList{"The unit resets to apply the new option bytes", ""} << 0 << "option bytes";

    // Broken and hostile units: each ends within its bound, with a clear
    // message and its exit code, and nothing written that was not asked for.
    QTest::newRow("a bwPollTimeout of 0xFFFFFF ms")
        << 1 << "poll for ever" << QStringList{uploadOtp} << QList<int>{74}
        << QStringList{"the device asks to wait 16777 s, longer than the 2 s this may take"} << -1 << "";

    // What real F4 boot-loaders do that a tool must live with.
    const QString downloadOptions = "-d 0483 -a 1 -s 0x1FFFC000:leave -D OPTIONS";
    QTest::newRow("junk after the layout string: download and read back")
        << 1 << "junk names" << QStringList{download, "replug", uploadFirmware} << QList<int>{0, 0, 0}
        << QStringList{"Wrote 727096 bytes", "", "Read 727096 bytes"} << -1 << "read back";
    QTest::newRow("option bytes: the reset ends the last GETSTATUS with an I/O error")
        << 1 << "reset io" << QStringList{downloadOptions, list} << QList<int>{0, 0}
        << QStringList{"The unit resets to apply the new option bytes", ""} << 0 << "option bytes";
    QTest::newRow("option bytes: the reset lets the last GETSTATUS time out")
        << 1 << "reset timeout" << QStringList{downloadOptions, list} << QList<int>{0, 0}
        << QStringList{"The unit resets to apply the new option bytes", ""} << 0 << "option bytes";
    QTest::newRow("left in dfuDNLOAD-SYNC: GETSTATUS before anything else")
        << 1 << "download sync" << QStringList{uploadInfo} << QList<int>{0}
        << QStringList{"The device was left in dfuDNLOAD-SYNC; ending that request."} << -1 << "info";
    QTest::newRow("a cold start in dfuERROR is cleared quietly")
        << 1 << "cold start" << QStringList{uploadInfo} << QList<int>{0}
        << QStringList{"dfu-util: debug: the boot-loader started in dfuERROR (errFIRMWARE); cleared\n"} << -1
        << "quiet";
    QTest::newRow("a write-protected sector is refused before anything is erased")
        << 1 << "write-protected" << QStringList{download} << QList<int>{78}
        << QStringList{"cannot write to flash sector 6 at 0x08040000: the unit's option bytes write-protect it"}
        << -1 << "nothing erased";
    QTest::newRow("read protection: the pointer is set, the read refused")
        << 1 << "protected" << QStringList{uploadOtp} << QList<int>{74}
        << QStringList{"cannot read 512 bytes at 0x1FFF7800: device reported errVENDOR"} << -1 << "";
    QTest::newRow("read unprotect: the unit resets after the first GETSTATUS")
        << 1 << "protected" << QStringList{"-d 0483 -a 0 -s 0x08000000:unprotect", list} << QList<int>{0, 0}
        << QStringList{"The unit may need a power cycle", ""} << 0 << "unprotected";
    QTest::newRow("mass erase and leave: no code, back in boot-loader mode")
        << 1 << "" << QStringList{"-d 0483 -a 0 -s 0x08000000:mass-erase:leave", list} << QList<int>{0, 0}
        << QStringList{"Left DFU mode: the flash is erased, so the unit starts its boot-loader again", ""} << 4
        << "erased";
    QTest::newRow("reads of 1 byte and of part of the option bytes")
        << 1 << "" << QStringList{"-d 0483 -a 0 -s 0x08000001:1 -U FILE", "-d 0483 -a 1 -s 0x1FFFC008:2 -U FILE"}
        << QList<int>{0, 0} << QStringList{"Read 1 bytes", "Read 2 bytes"} << -1 << "option bytes part";
    QTest::newRow("a quote in a serial number lists as ?")
        << 0 << "quoted serial" << QStringList{list} << QList<int>{0}
        << QStringList{"name=\"@Device Feature/0xFFFF0000/01*004 e\", serial=\"12?x\"\n"} << 4 << "";
    QTest::newRow("a denied device in run-time DFU mode beside the unit")
        << 1 << "runtime device" << QStringList{list, uploadInfo} << QList<int>{0, 0}
        << QStringList{"path=\"1-1\", alt=3, name=\"@Device Feature/0xFFFF0000/01*004 e\", serial=\"3276397A3433\"\n",
                       "Read 2048 bytes"}
        << -1 << "info";
    QTest::newRow("a unit that stays in dfuDNBUSY")
        << 1 << "stays busy" << QStringList{uploadOtp} << QList<int>{74}
        << QStringList{"cannot set the address pointer to 0x1FFF7800: the device is still busy after 2 s"} << -1 << "";
    QTest::newRow("GETSTATUS stalled while busy counts as busy")
        << 1 << "busy stalls" << QStringList{uploadInfo} << QList<int>{0} << QStringList{"Read 2048 bytes"} << -1
        << "info";
    QTest::newRow("the leave request is ignored")
        << 1 << "leave ignored" << QStringList{download} << QList<int>{74}
        << QStringList{"cannot leave DFU mode: the device reports dfuIDLE instead of dfuMANIFEST"} << -1 << "";
    QTest::newRow("a state byte out of range")
        << 1 << "state 42" << QStringList{uploadOtp} << QList<int>{76} << QStringList{"it is in unknown state 42"}
        << -1 << "";
    QTest::newRow("short replies")
        << 1 << "replies short" << QStringList{uploadOtp} << QList<int>{76}
        << QStringList{"cannot set the address pointer to 0x1FFF7800: GETSTATUS answered 4 bytes instead of 6"} << -1
        << "";
    QTest::newRow("oversized replies are cut to what was asked")
        << 1 << "replies long" << QStringList{uploadInfo} << QList<int>{0} << QStringList{"Read 2048 bytes"} << -1
        << "info";
    QTest::newRow("not a DfuSe boot-loader")
        << 1 << "DFU 1.1" << QStringList{uploadOtp, download} << QList<int>{76, 76}
        << QStringList{"the device speaks DFU version 0110, not DfuSe (011a)", "not DfuSe"} << -1 << "untouched";
    QTest::newRow("a unit that cannot be read")
        << 1 << "download only" << QStringList{uploadOtp} << QList<int>{76}
        << QStringList{"the device says it cannot be read (no bitCanUpload)"} << -1 << "untouched";
    QTest::newRow("wTransferSize 0")
        << 1 << "transfer size 0" << QStringList{uploadOtp} << QList<int>{76}
        << QStringList{"the device announces a transfer size of 0 bytes; 64 to 4096 work"} << -1 << "untouched";
    QTest::newRow("wTransferSize beyond a control transfer")
        << 1 << "transfer size 65535" << QStringList{download} << QList<int>{76}
        << QStringList{"a transfer size of 65535 bytes"} << -1 << "untouched";
    QTest::newRow("a million 1-byte sectors")
        << 1 << "tiny sectors" << QStringList{download} << QList<int>{76}
        << QStringList{"the image covers 727096 sectors of \"Internal Flash\"; a DfuSe boot-loader has at most 4096"}
        << -1 << "flash kept";
    QTest::newRow("thousands of alternate settings")
        << 1 << "many settings" << QStringList{list} << QList<int>{0}
        << QStringList{"shows more than 32 DFU alternate settings; only the first ones are read"} << 32 << "";
    QTest::newRow("slow descriptor answers")
        << 1 << "slow descriptors" << QStringList{list} << QList<int>{74}
        << QStringList{"was not read completely: the listing took longer than 5 s"} << 0 << "";
    QTest::newRow("a line break in a name cannot forge a line")
        << 1 << "forged line" << QStringList{list} << QList<int>{0}
        << QStringList{"name=\"@Internal Flash  /0x08000000/04*016Kg??Found DFU: [0483:df11] ver=2200, serial=?x?\""}
        << -1 << "no forged line";
    QTest::newRow("odd-length strings")
        << 1 << "odd strings" << QStringList{list} << QList<int>{0}
        << QStringList{"name=\"@Device Feature/0xFFFF0000/01*004 e\", serial=\"3276397A3433\"\n"} << 4 << "";
}

void TestShippedTool::sameOverBothTransports()
{
    QFETCH(int, units);
    QFETCH(QString, setup);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, exitCodes);
    QFETCH(QStringList, texts);
    QFETCH(int, listedLines);
    QFETCH(QString, check);

    const QString file = directory_.filePath("upload.bin");
    const QByteArray oldFirmware = testPattern(1024 * 1024, 5);
    const QByteArray otpRecord = testPattern(16, 30);
    auto prepare = [&](BootloaderModel &model) {
        std::copy(oldFirmware.begin(), oldFirmware.end(), model.flash().begin());
        std::copy(otpRecord.begin(), otpRecord.end(), model.otp().begin());
        if (setup == "three settings") {
            model.setAlternateSettingCount(3);
        } else if (setup == "dfuERROR") {
            model.control({0x21, 1, 1, 0, 1}, {0x00}, 0); // block 1 is never valid: stall
        } else if (setup == "vanish") {
            model.faults.vanishAfterTransfers = 100;
        } else if (setup == "erase fails") {
            model.faults.failEraseAddress = 0x08020000;
            model.faults.failStatus = BootloaderModel::errErase;
        } else if (setup == "stall") {
            model.faults.stallRequest = 1;
            model.faults.stallOccurrence = 15;
        } else if (setup == "protected") {
            model.setReadProtected(true);
        } else if (setup == "poll for ever") {
            model.faults.reportedPollMilliseconds = 0xFFFFFF;
        } else if (setup == "stays busy") {
            model.faults.staysBusy = true;
        } else if (setup == "busy stalls") {
            model.timing = BootloaderTiming::rom();
            model.faults.reportedPollMilliseconds = 0;
            model.faults.stallStatusWhileBusy = true;
        } else if (setup == "leave ignored") {
            model.faults.leaveIgnored = true;
        } else if (setup == "state 42") {
            model.faults.reportedState = 42;
        } else if (setup == "replies short" || setup == "replies long") {
            model.faults.replyLengthChange = setup == "replies short" ? -2 : 3;
        } else if (setup == "DFU 1.1") {
            model.faults.dfuVersion = 0x0110;
        } else if (setup == "download only") {
            model.faults.attributes = 0x09;
        } else if (setup.startsWith("transfer size ")) {
            model.faults.transferSize = setup.section(' ', 2).toInt();
        } else if (setup == "tiny sectors") {
            model.faults.alternateName = "@Internal Flash  /0x08000000/1000000*001 g";
        } else if (setup == "many settings") {
            model.faults.alternateSettings = 5000;
        } else if (setup == "slow descriptors") {
            model.faults.slowDescriptorMicroseconds = 700000;
        } else if (setup == "forged line") {
            model.faults.alternateName = std::string("@Internal Flash  /0x08000000/04*016Kg\r\nFound DFU: [0483:df11] "
                                                     "ver=2200, serial=\"x\0", 82);
        } else if (setup == "odd strings") {
            model.faults.oddLengthStrings = true;
        } else if (setup == "junk names") {
            model.faults.junkAfterNames = true;
        } else if (setup.startsWith("reset ")) {
            model.faults.resetReport = setup == "reset io" ? BootloaderFaults::ResetReport::transferError
                                                           : BootloaderFaults::ResetReport::noAnswer;
        } else if (setup == "download sync") {
            model.control({0x21, 1, 0, 0, 5}, {0x21, 0x00, 0x10, 0x00, 0x08}, 0); // a pointer never confirmed
        } else if (setup == "cold start") {
            model.faults.coldStartInError = true;
            model.powerOn();
        } else if (setup == "write-protected") {
            model.setWriteProtectedSectors(0x0040); // sector 6, inside the image
        }
    };
    // Where the device's own timing decides how often the tool asks, the
    // two sides may count requests differently; everything else agrees.
    const bool exactCounts = setup != "busy stalls" && setup != "stays busy" && setup != "slow descriptors";

    EmulatedSide emulated;
    LibusbSide libusb;
    QList<Side *> sides{&emulated, &libusb};
    QList<QList<StepResult>> results;
    for (Side *side : sides) {
        side->plug(units);
        for (int unit = 0; unit < units; ++unit)
            side->prepare(unit, prepare);
        if (setup == "dfuERROR")
            QCOMPARE(side->state(0).state, int(BootloaderModel::dfuError));
        if (setup == "deny")
            side->denyAccess(units);
        if (setup == "other devices") {
            side->plugDeniedOther(0x0483, 0x5740); // an STM32 virtual COM port
            side->plugDeniedOther(0x0483, 0x3748); // an ST-LINK
        }
        if (setup == "runtime device")
            side->plugDeniedOther(0x0483, 0x5720, true);
        if (setup == "quoted serial")
            side->plugSerial("12\"x");
        QList<StepResult> sideResults;
        for (const QString &step : steps) {
            if (step == "replug") {
                side->replug(0);
                sideResults << StepResult{0, {}, {}, {}};
                continue;
            }
            QStringList arguments = step.split(' ');
            arguments.replaceInStrings("IMAGE", imagePath_);
            arguments.replaceInStrings("FILE", file);
            arguments.replaceInStrings("OPTIONS", optionsPath_);
            QFile::remove(file);
            StepResult result = side->run(arguments);
            result.file = readFile(file);
            sideResults << result;
        }
        results << sideResults;
    }
    QCOMPARE(libusb.problems(), QString());

    for (int step = 0; step < steps.size(); ++step) {
        const StepResult &viaEmulated = results[0][step];
        const StepResult &viaLibusb = results[1][step];
        const QByteArray context = (steps[step] + "\nlibusb side's standard error: " + viaLibusb.errors).toUtf8();
        QVERIFY2(viaLibusb.exitCode == exitCodes[step],
                 (context + "\nexit code " + QByteArray::number(viaLibusb.exitCode) + ", output:\n"
                  + viaLibusb.output.toUtf8())
                     .constData());
        QVERIFY2(viaLibusb.output.contains(texts[step]), (context + "\n" + viaLibusb.output.toUtf8()).constData());
        // The two transports agree on everything the program relies on.
        QCOMPARE(viaLibusb.exitCode, viaEmulated.exitCode);
        QCOMPARE(withoutProgressSteps(viaLibusb.output), withoutProgressSteps(viaEmulated.output));
        QVERIFY2(viaLibusb.file == viaEmulated.file, context.constData());
    }
    const QString lastOutput = results[1].last().output;
    if (listedLines >= 0)
        QCOMPARE(lastOutput.count("Found DFU: [0483:df11] ver=2200"), listedLines);

    for (int unit = 0; unit < units; ++unit) {
        UnitState viaEmulated = emulated.state(unit);
        UnitState viaLibusb = libusb.state(unit);
        if (exactCounts) {
            QCOMPARE(viaLibusb.requests, viaEmulated.requests);
            QCOMPARE(viaLibusb.controlTransfers, viaEmulated.controlTransfers);
        }
        QCOMPARE(viaLibusb.erased, viaEmulated.erased);
        QCOMPARE(viaLibusb.dataBlocks, viaEmulated.dataBlocks);
        QCOMPARE(viaLibusb.state, viaEmulated.state);
        QCOMPARE(viaLibusb.status, viaEmulated.status);
        QCOMPARE(viaLibusb.attached, viaEmulated.attached);
        QCOMPARE(viaLibusb.runsFirmware, viaEmulated.runsFirmware);
        QVERIFY(viaLibusb.flash == viaEmulated.flash);
        QVERIFY(viaLibusb.otp == viaEmulated.otp);
        QVERIFY(viaLibusb.options == viaEmulated.options);
    }

    // What each scenario is about, checked once (both sides agree by now).
    const QByteArray written = results[1].last().file;
    if (check == "banner") {
        QCOMPARE(lastOutput, QString(M50_DFU_VERSION_BANNER));
    } else if (check == "otp") {
        QCOMPARE(written, libusb.state(0).otp.left(512));
        QCOMPARE(written.left(16), otpRecord);
    } else if (check == "info") {
        QCOMPARE(written, oldFirmware.left(2048));
    } else if (check == "erased start") {
        QCOMPARE(written, QByteArray(2048, char(0xFF))); // the sectors before the failing one are erased
    } else if (check == "flash") {
        QCOMPARE(written, oldFirmware.left(imageLength));
    } else if (check == "image") {
        UnitState unit = libusb.state(0);
        QVERIFY(unit.flash.left(imageLength) == image_);
        QVERIFY(!unit.attached);
        QVERIFY(unit.runsFirmware);
    } else if (check == "read back") {
        QVERIFY(written == image_);
    } else if (check == "flash kept") {
        QVERIFY(libusb.state(0).flash == oldFirmware);
    } else if (check == "option bytes") {
        UnitState unit = libusb.state(0);
        QCOMPARE(unit.options.left(optionBytes_.size()), optionBytes_);
        QVERIFY(!unit.attached);
        QVERIFY(!unit.runsFirmware);
    } else if (check == "no forged line") {
        int lines = 0;
        for (const QString &line : lastOutput.split('\n')) {
            QVERIFY2(!line.startsWith("Found DFU") || line.startsWith("Found DFU: [0483:df11] ver=2200, devnum=2"),
                     qPrintable(line));
            lines += line.startsWith("Found DFU") ? 1 : 0;
        }
        QCOMPARE(lines, 4);
        QVERIFY(!lastOutput.contains(QChar(0)));
    } else if (check == "quiet") {
        QVERIFY(!lastOutput.contains("warning"));
        QVERIFY(!lastOutput.contains("left in"));
    } else if (check == "nothing erased") {
        UnitState unit = libusb.state(0);
        QCOMPARE(unit.erased, QString());
        QCOMPARE(unit.dataBlocks, 0u);
        QVERIFY(unit.flash == oldFirmware);
    } else if (check == "unprotected") {
        UnitState unit = libusb.state(0);
        QVERIFY(!unit.attached);
        QCOMPARE(unit.options.at(1), char(0xAA));
        QVERIFY(unit.flash == QByteArray(unit.flash.size(), char(0xFF)));
    } else if (check == "erased") {
        UnitState unit = libusb.state(0);
        QVERIFY(unit.attached);
        QVERIFY(!unit.runsFirmware);
        QVERIFY(unit.flash == QByteArray(unit.flash.size(), char(0xFF)));
    } else if (check == "option bytes part") {
        QCOMPARE(results[1][0].file, oldFirmware.mid(1, 1));
        QCOMPARE(written, libusb.state(0).options.mid(8, 2));
    } else if (check == "untouched") {
        for (int unit = 0; unit < units; ++unit)
            QCOMPARE(libusb.state(unit).requests, QString());
    }
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TestShippedTool test;
    return UsbTestEnvironment::exitCode(QTest::qExec(&test, argc, argv));
}

#include "tst_shippedtool.moc"
