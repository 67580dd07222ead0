// Simulator mode as the program runs it: the command table redirected by
// setupSimulator, the script playing the tool and the unit, with its state
// in a directory whose path holds spaces and quotes.
#include "devicediscovery.h"
#include "dfurunner.h"
#include "firmwaretransfer.h"
#include "fwinfo.h"
#include "listingfailurelog.h"
#include "buildtree.h"
#include "logcapture.h"
#include "otpinfo.h"
#include "readergoneprocess.h"
#include "simulatorbackend.h"

#include <QtTest>


namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray otpSlot(char type)
{
    return QByteArray("\x11\x47\x23\x01", 4) + type + QByteArray(3, char(0xFF));
}

} // namespace

class TestSimulatorBackend : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void argumentLists_data();
    void argumentLists();
    void freshStateStartsWithTheOldRevision();
    void preparedConfigurations_data();
    void preparedConfigurations();
    void downloadThenReadBack_data();
    void downloadThenReadBack();
    void failedDownloadDoesNotVerify();
    void downloadOutlivesItsReader();
    void detachAndAttach();
    void runsActOnTheNamedUnitOnly();
    void customDirectory();
    void unknownConfiguration();
    void installedDirectory_data();
    void installedDirectory();
    void buildTreeMarker_data();
    void buildTreeMarker();

private:
    QString file(const QString &name) const { return work_->filePath(name); }

    QMap<DfuCommandId, DfuCommand> savedTable_;
    std::unique_ptr<QTemporaryDir> work_;
    ListingFailureLog listingFailures_;
};

void TestSimulatorBackend::init()
{
    savedTable_ = dfuCommandTable();
    listingFailures_ = ListingFailureLog();
    work_ = std::make_unique<QTemporaryDir>();
    QString state = work_->filePath("state with 'quotes' \"and\" spaces");
    qputenv("DFU_SIMULATOR_STATE", state.toLocal8Bit());
    setupSimulator(true);
}

void TestSimulatorBackend::cleanup()
{
    dfuCommandTable() = savedTable_;
    work_.reset();
}

void TestSimulatorBackend::argumentLists_data()
{
    QTest::addColumn<bool>("fastProgress");
    QTest::newRow("without --fast-progress") << false;
    QTest::newRow("with --fast-progress") << true;
}

void TestSimulatorBackend::argumentLists()
{
    QFETCH(bool, fastProgress);
    dfuCommandTable() = savedTable_;
    setupSimulator(fastProgress);

    const QString script = simulatorDirectory() + "/dfu-util_simulator.sh";
    QVERIFY(QFileInfo(script).isExecutable());
    const QStringList fast = fastProgress ? QStringList{"--fast-progress"} : QStringList{};
    const QMap<DfuCommandId, QStringList> expected{
        {version, QStringList{"--dfu-util-command", "version"} + fast + QStringList{"-V"}},
        {list, QStringList{"--dfu-util-command", "list"} + fast + QStringList{"-d", "0483", "-l"}},
        {upload_OTP, QStringList{"--dfu-util-command", "upload_OTP"} + fast
                         + QStringList{"-d", "0483", "-a", "2", "-s", "0x1FFF7800:512", "-U"}},
        {upload_FW_info, QStringList{"--dfu-util-command", "upload_FW"} + fast
                             + QStringList{"-d", "0483", "-a", "0", "-s", "0x08000000:2048", "-U"}},
        {upload_FW, QStringList{"--dfu-util-command", "upload_FW"} + fast + QStringList{"-d", "0483", "-a", "0"}},
        {download_FW, QStringList{"--dfu-util-command", "download_FW"} + fast
                          + QStringList{"-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D"}},
        {setup_prepared_config, QStringList{"--dfu-util-command", "setup_prepared_config"} + fast},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QCOMPARE(dfuCommandTable().value(it.key()).program, script);
        QCOMPARE(dfuCommandTable().value(it.key()).arguments, it.value());
    }

    // Both ways the script answers as the tool does; without the switch the
    // unit takes realistic times, which for these small reads stay short.
    DfuResult banner = runDfuCommand(version, {});
    QCOMPARE(banner.exitCode, 0);
    QCOMPARE(banner.output, dfuVersionBanner);
    QCOMPARE(runDfuCommand(upload_FW_info, {file("info.bin")}).exitCode, 0);
    QCOMPARE(readAll(file("info.bin")).size(), 2048);
}

void TestSimulatorBackend::freshStateStartsWithTheOldRevision()
{
    DfuDeviceList devices = listDfuDevices(listingFailures_);
    QCOMPARE(devices.status, 0);
    QCOMPARE(devices.serials, QStringList{"3276397A3433"});
    QVERIFY(QFileInfo(qEnvironmentVariable("DFU_SIMULATOR_STATE")).permissions()
            == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                | QFile::ExeUser));
    QCOMPARE(runDfuCommand(upload_FW_info, {file("info.bin")}).exitCode, 0);
    QCOMPARE(FwInfo::readFile(file("info.bin")).revision, QString("C2"));
}

void TestSimulatorBackend::preparedConfigurations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("listStatus");
    QTest::addColumn<int>("serialCount");
    QTest::addColumn<int>("otpType");     // -1: the OTP read fails, 255: blank
    QTest::addColumn<QString>("revision"); // of the firmware information; "-" none (erased or no device)
    QTest::addColumn<bool>("verifies");    // the flash holds the embedded image

    QTest::newRow("old_revision") << "old_revision" << 0 << 1 << 30 << "C2" << false;
    QTest::newRow("same_revision") << "same_revision" << 0 << 1 << 30 << "C3" << true;
    QTest::newRow("verify_differs") << "verify_differs" << 0 << 1 << 30 << "C3" << false;
    QTest::newRow("erased_flash") << "erased_flash" << 0 << 1 << 30 << "-" << false;
    QTest::newRow("blank_otp") << "blank_otp" << 0 << 1 << 255 << "-" << false;
    QTest::newRow("other_product") << "other_product" << 0 << 1 << 36 << "C2" << false;
    QTest::newRow("unknown_product") << "unknown_product" << 0 << 1 << 77 << "C2" << false;
    QTest::newRow("otp_read_fails") << "otp_read_fails" << 0 << 1 << -1 << "C2" << false;
    QTest::newRow("two_devices") << "two_devices" << 1 << 2 << -1 << "-" << false;
    QTest::newRow("invalid_listing") << "invalid_listing" << 1 << 1 << 30 << "C2" << false;
    QTest::newRow("no_device") << "no_device" << 1 << 0 << -1 << "-" << false;
    QTest::newRow("access_denied") << "access_denied" << 1 << 0 << -1 << "-" << false;
}

void TestSimulatorBackend::preparedConfigurations()
{
    QFETCH(QString, name);
    QFETCH(int, listStatus);
    QFETCH(int, serialCount);
    QFETCH(int, otpType);
    QFETCH(QString, revision);
    QFETCH(bool, verifies);

    QCOMPARE(setupPreparedConfig(name), 0);
    DfuDeviceList devices = listDfuDevices(listingFailures_);
    QCOMPARE(devices.status, listStatus);
    QCOMPARE(devices.serials.size(), serialCount);

    DfuResult otp = runDfuCommand(upload_OTP, {file("otp.bin")});
    if (otpType < 0) {
        QVERIFY(otp.exitCode != 0);
        QVERIFY(otp.output.contains("error"));
    } else {
        QCOMPARE(otp.exitCode, 0);
        QByteArray bytes = readAll(file("otp.bin"));
        QCOMPARE(bytes.size(), 512);
        OtpInfo info = OtpInfo::parse(bytes);
        QCOMPARE(otpType == 255 ? 255 : int(info.product.rawType), otpType);
        QCOMPARE(info.blank, otpType == 255);
    }

    DfuResult fw = runDfuCommand(upload_FW_info, {file("info.bin")});
    if (serialCount != 1) {
        QVERIFY(fw.exitCode != 0);
        return;
    }
    QCOMPARE(fw.exitCode, 0);
    FwInfo info = FwInfo::readFile(file("info.bin"));
    QCOMPARE(info.valid ? info.revision : QString("-"), revision);
    QCOMPARE(verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin")), verifies);
}

void TestSimulatorBackend::downloadThenReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("old_revision") << "old_revision";
    QTest::newRow("erased_flash") << "erased_flash";
}

void TestSimulatorBackend::downloadThenReadBack()
{
    QFETCH(QString, name);
    QCOMPARE(setupPreparedConfig(name), 0);
    QCOMPARE(downloadFirmware(EMBEDDED_FIRMWARE), 0);
    // The unit left boot-loader mode and runs its new firmware.
    QCOMPARE(listDfuDevices(listingFailures_).status, 1);
    QCOMPARE(setupPreparedConfig("attach"), 0);
    QCOMPARE(listDfuDevices(listingFailures_).status, 0);
    QVERIFY(verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin")));
    QCOMPARE(runDfuCommand(upload_FW_info, {file("info.bin")}).exitCode, 0);
    QCOMPARE(FwInfo::readFile(file("info.bin")).revision, QString("C3"));
}

void TestSimulatorBackend::failedDownloadDoesNotVerify()
{
    QCOMPARE(setupPreparedConfig("download_fails"), 0);
    DfuResult result = runDfuCommand(download_FW, {EMBEDDED_FIRMWARE});
    QVERIFY(result.exitCode != 0);
    QVERIFY(result.output.contains("errPROG"));
    QCOMPARE(listDfuDevices(listingFailures_).status, 0); // it never left boot-loader mode
    QVERIFY(!verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin")));
    // Part of it was written over the erased sectors: neither old nor new.
    QCOMPARE(runDfuCommand(upload_FW_info, {file("info.bin")}).exitCode, 0);
    QCOMPARE(FwInfo::readFile(file("info.bin")).revision, QString("C3"));
}

// A download goes on to its end when the program reading its output is
// gone: the unit holds the whole image and has left boot-loader mode.
void TestSimulatorBackend::downloadOutlivesItsReader()
{
    QCOMPARE(setupPreparedConfig("old_revision"), 0);
    const DfuCommand command = dfuCommandTable().value(download_FW);
    ReaderGoneProcess tool;
    QVERIFY(tool.ready());
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(command.program, command.arguments + QStringList{EMBEDDED_FIRMWARE}, QIODevice::ReadOnly);
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(listDfuDevices(listingFailures_).status, 1);
    QCOMPARE(setupPreparedConfig("attach"), 0);
    QVERIFY(verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin")));
}

void TestSimulatorBackend::detachAndAttach()
{
    QCOMPARE(setupPreparedConfig("same_revision"), 0);
    QCOMPARE(setupPreparedConfig("detach"), 0);
    DfuDeviceList devices = listDfuDevices(listingFailures_);
    QCOMPARE(devices.status, 1);
    QVERIFY(devices.serials.isEmpty());
    QCOMPARE(setupPreparedConfig("attach"), 0);
    QCOMPARE(listDfuDevices(listingFailures_).status, 0);
    QVERIFY(verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin"))); // its memories stayed
}

// A run naming a serial acts on that unit only; when it is gone the script
// refuses with the tool's no-device code and touches nothing.
void TestSimulatorBackend::runsActOnTheNamedUnitOnly()
{
    QCOMPARE(setupPreparedConfig("same_revision"), 0);
    const QString attached = "3276397A3433";
    QCOMPARE(runDfuCommand(upload_OTP, QStringList{file("otp.bin")} + unitSelection(attached)).exitCode, 0);
    QCOMPARE(downloadFirmware(EMBEDDED_FIRMWARE, "3276397A3434"), 69);
    QCOMPARE(listDfuDevices(listingFailures_).status, 0); // still in boot-loader mode, never written
    QVERIFY(verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin"), attached));
    QCOMPARE(setupPreparedConfig("detach"), 0);
    QCOMPARE(uploadFirmware(file("readback.bin"), 2048, attached), 69);
}

void TestSimulatorBackend::customDirectory()
{
    QString device = file("my device 'one'");
    QVERIFY(QDir().mkpath(device));
    QByteArray flash(3000, char(0x5A));
    writeFile(device + "/otp.bin", QByteArray(16, char(0x00)) + otpSlot(36)); // the slot at offset 16 is in force
    writeFile(device + "/flash.bin", flash);
    writeFile(device + "/device.conf", "serial = 0123456789AB\ntiming = fast\nreattach_after = 1\n");
    QCOMPARE(setupPreparedConfig(device), 0);

    DfuDeviceList devices = listDfuDevices(listingFailures_);
    QCOMPARE(devices.status, 0);
    QCOMPARE(devices.serials, QStringList{"0123456789AB"});
    QCOMPARE(runDfuCommand(upload_OTP, {file("otp.bin")}).exitCode, 0);
    QCOMPARE(OtpInfo::readFile(file("otp.bin")).product.type, ProductType(36));
    QCOMPARE(uploadFirmware(file("flash.bin"), 3001), 0);
    QCOMPARE(readAll(file("flash.bin")), flash + QByteArray(1, char(0xFF))); // padded with 0xFF

    // After a download it comes back on its own, with the new flash.
    QCOMPARE(downloadFirmware(EMBEDDED_FIRMWARE), 0);
    QCOMPARE(listDfuDevices(listingFailures_).status, 1);
    QTest::qWait(1200);
    QCOMPARE(listDfuDevices(listingFailures_).status, 0);
    QVERIFY(verifyFirmware(EMBEDDED_FIRMWARE, file("readback.bin")));
}

void TestSimulatorBackend::unknownConfiguration()
{
    LogCapture log;
    int code = setupPreparedConfig("no_such_configuration");
    QVERIFY(code != 0);
    QVERIFY(log.texts().join('\n').contains("Failed to setup simulation config"));
    DfuResult result = runDfuCommand(setup_prepared_config, {"/no/such/directory"});
    QVERIFY(result.exitCode != 0);
    QVERIFY(result.output.contains("is not a directory"));
}

// An installed program (PREFIX/bin) takes the script installed with it
// (PREFIX/share/veltrin-upgrade/simulator); anything less falls back to the
// source tree's simulator folder.
void TestSimulatorBackend::installedDirectory_data()
{
    QTest::addColumn<QStringList>("files"); // below the prefix
    QTest::addColumn<QString>("marker");    // beside the program, when not empty
    QTest::addColumn<QString>("found");     // below the prefix; empty: none

    const QString script = "share/veltrin-upgrade/simulator/dfu-util_simulator.sh";
    const QString simulator = "share/veltrin-upgrade/simulator";
    QTest::newRow("installed script") << QStringList{"bin/", script} << "" << simulator;
    QTest::newRow("installed script wins over a marker")
        << QStringList{"bin/", script} << "/source/simulator\n/build\n" << simulator;
    QTest::newRow("simulator folder without the script")
        << QStringList{"bin/", "share/veltrin-upgrade/simulator/"} << "" << "";
    QTest::newRow("script name is a folder") << QStringList{"bin/", script + "/"} << "" << "";
    // An installed or relocated program never falls back to a folder of the
    // machine it was built on.
    QTest::newRow("nothing installed, no marker") << QStringList{"bin/"} << "" << "";
    QTest::newRow("program in its build") << QStringList{"bin/"} << "%1/source/simulator\n%1/build\n"
                                          << "source/simulator";
    QTest::newRow("marker of one line") << QStringList{"bin/"} << "%1/source/simulator\n" << "";
}

void TestSimulatorBackend::installedDirectory()
{
    QFETCH(QStringList, files);
    QFETCH(QString, marker);
    QFETCH(QString, found);
    const QString prefix = file("unpacked 'tree'");
    for (const QString &path : files) {
        if (path.endsWith('/'))
            QVERIFY(QDir().mkpath(prefix + '/' + path));
        else {
            QVERIFY(QDir().mkpath(QFileInfo(prefix + '/' + path).path()));
            writeFile(prefix + '/' + path, "#!/bin/sh\n");
        }
    }
    if (!marker.isEmpty())
        writeFile(prefix + "/bin/" + buildTreeMarkerName, marker.arg(prefix).toUtf8());
    QCOMPARE(simulatorDirectoryFor(prefix + "/bin"), found.isEmpty() ? QString() : prefix + '/' + found);
}

void TestSimulatorBackend::buildTreeMarker_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("simulator"); // empty: not a marker
    QTest::addColumn<QString>("build");
    QTest::newRow("two lines") << QByteArray("/s/simulator\n/b\n") << "/s/simulator" << "/b";
    QTest::newRow("no final line break, CR LF") << QByteArray("/s//simulator/\r\n/b") << "/s/simulator" << "/b";
    QTest::newRow("empty") << QByteArray() << "" << "";
    QTest::newRow("one line") << QByteArray("/s\n") << "" << "";
    QTest::newRow("three lines") << QByteArray("/s\n/b\n/c\n") << "" << "";
    QTest::newRow("empty line") << QByteArray("/s\n\n") << "" << "";
    QTest::newRow("relative path") << QByteArray("simulator\n/b\n") << "" << "";
    QTest::newRow("zero byte") << QByteArray("/s\0x\n/b\n", 9) << "" << "";
    QTest::newRow("too long") << "/" + QByteArray(8192, 'a') + "\n/b\n" << "" << "";
}

void TestSimulatorBackend::buildTreeMarker()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, simulator);
    QFETCH(QString, build);
    const BuildTree tree = parseBuildTree(text);
    QCOMPARE(tree.isValid(), !simulator.isEmpty());
    QCOMPARE(tree.simulatorDirectory, simulator);
    QCOMPARE(tree.buildDirectory, build);
}

QTEST_GUILESS_MAIN(TestSimulatorBackend)
#include "tst_simulatorbackend.moc"
