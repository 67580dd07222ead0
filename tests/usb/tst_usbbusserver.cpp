// The emulated bus as a process of its own, driven through its console
// while the shipped tool runs against it: units plugged, pulled and set up
// between tool runs, commands it refuses, and a clean end that takes the
// testbed with it.
#include "testpattern.h"
#include "toolprocess.h"
#include "usbtestenvironment.h"

#include <QtTest>

namespace {

// The server, started with some units, and its console.
class Server
{
public:
    // Passes each serial as its own "--plug" pair, then blocks on the first line of output. That
    // line has to be "UMOCKDEV_DIR=" and a path; anything else, or no line in time, leaves
    // directory_ empty. It must be read here, or the first command would take it for its answer.
    explicit Server(const QStringList &serials)
    {
        QStringList arguments;
        for (const QString &serial : serials)
            arguments << "--plug" << serial;
        process_.start(M50_USB_BUS_SERVER_PATH, arguments);
        QString first = readLine();
        if (first.startsWith("UMOCKDEV_DIR="))
            directory_ = first.mid(int(strlen("UMOCKDEV_DIR=")));
    }
    // A failed check returns from the test function early, so the server may still be running at
    // this point. It is killed and waited for, and no process outlives its test.
    ~Server()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    QString directory() const { return directory_; }
    QProcess &process() { return process_; }

    // Sends one line and waits for one line back, which keeps questions and answers in step. A
    // line break inside the text would make two commands of it, and each later call would then
    // read the answer to an earlier one.
    QString command(const QString &line)
    {
        process_.write((line + "\n").toUtf8());
        return readLine();
    }
    // Runs the tool once against this server's testbed and returns its exit code and output.
    // Arguments are cut at every single space, so no argument, file paths included, may hold a
    // space, and two spaces in a row would pass an empty argument.
    ToolProcess::Result tool(const QString &arguments)
    {
        ToolProcess tool(directory_);
        return tool.run(M50_DFU_UTIL_PATH, arguments.split(' '));
    }
    QString readLine()
    {
        // The ten seconds cover the whole wait. Part of a line can end waitForReadyRead() early,
        // so the loop asks for a complete line and waits again with the time that is left. On a
        // timeout the caller gets whatever has come, mostly an empty string, and its comparison
        // fails instead of hanging.
        QDeadlineTimer deadline(10000);
        while (!process_.canReadLine() && !deadline.hasExpired())
            process_.waitForReadyRead(int(deadline.remainingTime()));
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

private:
    QProcess process_;
    QString directory_;
};

} // namespace

// Every test starts servers of its own, so no plugged unit or fault carries over from one to the
// next. They share just the temporary directory, in which each test uses file names of its own.
class TestUsbBusServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unitsComeAndGoWhileItServes();
    void otherDevicesAndOddSerials();
    void romSwitchesByHand();
    void refusedCommands_data();
    void refusedCommands();
    void runsOneClient();

private:
    QTemporaryDir files_;
};

void TestUsbBusServer::initTestCase()
{
    // An empty reason means that the tool can run here. Otherwise QSKIP in initTestCase() makes Qt
    // Test skip all the other tests as well.
    QString reason = UsbTestEnvironment::clientUnavailableReason(M50_DFU_UTIL_PATH, {"-V"});
    if (!reason.isEmpty()) {
        UsbTestEnvironment::skipAll(reason);
        QSKIP(qPrintable(reason));
    }
    QVERIFY(files_.isValid());
}

// One server lives through the whole test, so each step builds on the one before and the order
// matters. A unit shows four alternate settings, and the tool prints a "Found DFU:" line for each:
// 4 lines mean one unit, 8 mean two.
void TestUsbBusServer::unitsComeAndGoWhileItServes()
{
    Server server({"3276397A3433"});
    QVERIFY2(QFileInfo(server.directory()).isDir(), qPrintable(server.directory()));
    QCOMPARE(server.tool("-d 0483 -l").output.count("Found DFU:"), 4);

    QCOMPARE(server.command("plug 3276397A3434"), QString("ok 2"));
    QCOMPARE(server.tool("-d 0483 -l").output.count("Found DFU:"), 8);
    QCOMPARE(server.command("unplug 1"), QString("ok"));
    ToolProcess::Result listing = server.tool("-d 0483 -l");
    QCOMPARE(listing.output.count("Found DFU:"), 4);
    // The path ending in 2 tells that the unit left is the second one, and that it kept its place
    // when the first was pulled.
    QCOMPARE(listing.output.count("devnum=3, cfg=1, intf=0, path=\"1-2\""), 4);
    // Fields 0 to 5 run from "ok" to "status=0". The transfer count after them is cut off, because
    // it depends on how much the tool has talked to the unit.
    QCOMPARE(server.command("state 1").section(' ', 0, 5), QString("ok present=0 attached=0 firmware=0 state=2 status=0"));
    QCOMPARE(server.command("replug 1"), QString("ok"));
    QCOMPARE(server.tool("-d 0483 -l").output.count("Found DFU:"), 8);
    // The runs below name no serial, so just one unit may be on the bus; with two, the tool
    // refuses to choose, as runsOneClient() shows.
    QCOMPARE(server.command("unplug 2"), QString("ok"));

    // Memories in and out through files, and through the tool.
    const QString flash = files_.filePath("flash.bin");
    const QByteArray firmware = testPattern(300000, 3);
    QFile file(flash);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(firmware);
    file.close();
    QCOMPARE(server.command("load 1 flash " + flash), QString("ok"));
    const QString info = files_.filePath("info.bin");
    // Reads 2048 bytes from the start of flash through the tool, so bytes loaded by the console
    // must come out the same over USB.
    QCOMPARE(server.tool("-d 0483 -a 0 -s 0x08000000:2048 -U " + info).exitCode, 0);
    QFile read(info);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), firmware.left(2048));

    // A fault set up through the console.
    QCOMPARE(server.command("fail-erase 1 0x08004000 4"), QString("ok"));
    ToolProcess::Result download = server.tool("-d 0483 -a 0 -s 0x08000000:leave -D " + flash);
    QCOMPARE(download.exitCode, 74);
    QVERIFY2(download.output.contains("cannot erase sector at 0x08004000 (16 KiB): device reported errERASE"),
             qPrintable(download.output));
    // State 2 is dfuIDLE. After the failed download the unit is still on the bus in DFU mode, so
    // the next download needs no replug.
    QCOMPARE(server.command("state 1").section(' ', 1, 4), QString("present=1 attached=1 firmware=0 state=2"));

    // The download that works makes the unit leave DFU mode for its firmware.
    QCOMPARE(server.command("fail-erase 1 0 0"), QString("ok"));
    QCOMPARE(server.tool("-d 0483 -a 0 -s 0x08000000:leave -D " + flash).exitCode, 0);
    QCOMPARE(server.command("state 1").section(' ', 1, 3), QString("present=0 attached=0 firmware=1"));
    const QString saved = files_.filePath("saved.bin");
    // The unit is off the bus by now, yet its memory can still be saved, since the console reads
    // the model and not the USB device.
    QCOMPARE(server.command("save 1 flash " + saved), QString("ok"));
    QFile back(saved);
    QVERIFY(back.open(QIODevice::ReadOnly));
    // The saved file holds the whole flash, so just as many bytes as the firmware has are
    // compared.
    QCOMPARE(back.read(firmware.size()), firmware);
    QCOMPARE(server.command("problems"), QString("ok"));

    // "quit" ends it and takes the testbed away.
    server.process().write("quit\n");
    QVERIFY(server.process().waitForFinished(10000));
    QCOMPARE(server.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(server.directory()));
}

// The unit is on port 1 and each device plugged later takes the next port, which is why the
// answers count up from 2 to 4.
void TestUsbBusServer::otherDevicesAndOddSerials()
{
    Server server({"3276397A3433"});
    // A serial port and a debug probe of the same maker that this user may
    // not open: the unit is still listed.
    QCOMPARE(server.command("plug-other 0483:5740"), QString("ok 2"));
    QCOMPARE(server.command("deny 2 on"), QString("ok"));
    QCOMPARE(server.command("plug-other 0483:3748 066DFF485550"), QString("ok 3"));
    QCOMPARE(server.command("deny 3 on"), QString("ok"));
    ToolProcess::Result listing = server.tool("-d 0483 -l");
    QCOMPARE(listing.exitCode, 0);
    QCOMPARE(listing.output.count("Found DFU: [0483:df11] ver=2200"), 4);
    QVERIFY2(!listing.output.contains("warning"), qPrintable(listing.output));

    // A serial is taken as it stands; the listing shows its quotes as "?",
    // so that the line keeps its form.
    QCOMPARE(server.command("plug 32\"76 39"), QString("ok 4"));
    listing = server.tool("-d 0483 -l");
    // The line break in the searched text makes sure that the serial is the last thing on its
    // line.
    QCOMPARE(listing.output.count("serial=\"32?76 39\"\n"), 4);
    QCOMPARE(server.command("plug-other 0483"), QString("error: plug-other takes VID:PID in hexadecimal"));
    QCOMPARE(server.command("plug \x01"), QString("error: a serial number is printable ASCII"));
    QCOMPARE(server.command("problems"), QString("ok"));

    // Hostile behaviours switched by hand: a name that tries to start a
    // line of its own, then a unit that is busy for ever.
    QCOMPARE(server.command("fault 1 name @Internal Flash  /0x08000000/04*016Kg\\nFound DFU: [0483:df11] x"),
             QString("ok"));
    listing = server.tool("-d 0483 -l");
    QVERIFY2(listing.output.contains("name=\"@Internal Flash  /0x08000000/04*016Kg?Found DFU"),
             qPrintable(listing.output));
    QCOMPARE(server.command("fault 1 name off"), QString("ok"));
    QCOMPARE(server.command("fault 1 busy-forever on"), QString("ok"));
    // The unit with the odd serial is still plugged in, so -S is needed to pick the busy one.
    ToolProcess::Result busy = server.tool("-d 0483 -a 2 -s 0x1FFF7800:512 -S 3276397A3433 -U /dev/null");
    QCOMPARE(busy.exitCode, 74);
    QVERIFY2(busy.output.contains("still busy after 2 s"), qPrintable(busy.output));
    QCOMPARE(server.command("timing 1 rom"), QString("ok"));
}

// Tries several faults on one unit in turn. None is switched off before the next is set, so the
// later runs must cope with the earlier faults too.
void TestUsbBusServer::romSwitchesByHand()
{
    const QString image = files_.filePath("rom-image.bin");
    const QString back = files_.filePath("rom-back.bin");
    const QString options = files_.filePath("rom-options.bin");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // With sectors of 16 KiB, 40000 bytes reach into the third one (2 * 16384 = 32768). The image
    // therefore covers sector 1, which is write-protected further down.
    file.write(testPattern(40000, 3));
    file.close();
    QFile optionFile(options);
    QVERIFY(optionFile.open(QIODevice::WriteOnly));
    optionFile.write(QByteArray::fromHex("EDAAFFFFFFFFFFFFFF0F"));
    optionFile.close();
    const QString download = "-d 0483 -a 0 -s 0x08000000:leave -D " + image;

    Server server({"3276397A3433"});
    // Junk after the layout string: a download and a read-back.
    QCOMPARE(server.command("fault 1 junk-names on"), QString("ok"));
    ToolProcess::Result run = server.tool(download);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // The download ended with "leave", so the unit has gone to its firmware. Only a replug brings
    // it back in DFU mode for the read-back.
    QCOMPARE(server.command("replug 1"), QString("ok"));
    run = server.tool("-d 0483 -a 0 -s 0x08000000:40000 -U " + back);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QFile readBack(back);
    QVERIFY(readBack.open(QIODevice::ReadOnly));
    QCOMPARE(readBack.readAll(), testPattern(40000, 3));

    // The reset after new option bytes heard as an I/O error.
    QCOMPARE(server.command("fault 1 reset-report io"), QString("ok"));
    run = server.tool("-d 0483 -a 1 -s 0x1FFFC000:leave -D " + options);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QCOMPARE(server.command("replug 1"), QString("ok"));

    // A cold start in dfuERROR: cleared without a warning.
    QCOMPARE(server.command("fault 1 cold-error on"), QString("ok"));
    // The unit is attached, so the fault acts at once without a replug. State 10 is dfuERROR and
    // status 10 is errFIRMWARE.
    QVERIFY(server.command("state 1").contains(" state=10 status=10 "));
    run = server.tool("-d 0483 -a 0 -s 0x08000000:2048 -U " + back);
    QVERIFY2(run.exitCode == 0 && !run.output.contains("warning") && !run.output.contains("left in"),
             qPrintable(run.output));

    // A write-protected sector in the way: refused before anything is erased.
    QCOMPARE(server.command("fault 1 write-protect 0x2"), QString("ok"));
    run = server.tool(download);
    QCOMPARE(run.exitCode, 78);
    QVERIFY2(run.output.contains("cannot write to flash sector 1 at 0x08004000"), qPrintable(run.output));
    QVERIFY(server.command("state 1").startsWith("ok present=1 attached=1 firmware=0 state=2 status=0"));
    QCOMPARE(server.command("save 1 flash " + back), QString("ok"));
    // The file was read to its end above, so it has to go back to the start. A sector erased by
    // the refused run would show up as a difference from the image.
    QVERIFY(readBack.seek(0));
    QCOMPARE(readBack.read(40000), testPattern(40000, 3));

    // A denied device in run-time DFU mode beside the unit.
    QCOMPARE(server.command("plug-runtime 0483:5720"), QString("ok 2"));
    QCOMPARE(server.command("deny 2 on"), QString("ok"));
    run = server.tool("-d 0483 -l");
    QCOMPARE(run.exitCode, 0);
    // Still four lines: the run-time device adds none, and being denied access to it does not fail
    // the listing.
    QCOMPARE(run.output.count("Found DFU: [0483:df11] ver=2200"), 4);
    QCOMPARE(server.command("problems"), QString("ok"));
}

// Each row is a line to send and the exact answer to it. The server has one unit, so port 1 is the
// only valid port. MISSING, BIG and FILE stand for paths that refusedCommands() fills in.
void TestUsbBusServer::refusedCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");

    QTest::newRow("unknown command") << "frobnicate 1" << "error: unknown command \"frobnicate\"";
    QTest::newRow("empty line") << "" << "error: empty command";
    QTest::newRow("no such port") << "unplug 3" << "error: no port 3";
    QTest::newRow("port zero") << "replug 0" << "error: no port 0";
    QTest::newRow("not a number") << "vanish 1 many" << "error: invalid number \"many\"";
    QTest::newRow("negative number") << "slow 1 -5" << "error: invalid number \"-5\"";
    QTest::newRow("too many arguments") << "unplug 1 2" << "error: wrong number of arguments for unplug";
    QTest::newRow("on or off") << "deny 1 maybe" << "error: expected on or off, not \"maybe\"";
    QTest::newRow("timing") << "timing 1 slow" << "error: timing is fast, realistic or rom";
    QTest::newRow("no such fault") << "fault 1 explode on" << "error: no fault \"explode\"";
    QTest::newRow("reset report") << "fault 1 reset-report later" << "error: reset-report is io, timeout or off";
    // Twelve sectors use bits 0 to 11, so 0x0FFF is the largest mask and 0x1000, bit 12, is
    // refused.
    QTest::newRow("write-protect past sector 11") << "fault 1 write-protect 0x1000"
                                                  << "error: invalid number \"0x1000\"";
    QTest::newRow("fault without a value") << "fault 1 poll" << "error: fault takes a port, a switch and a value";
    // Zero and five are refused in different places: 5 is above the limit given to number(), while
    // 0 is a valid number and fails the check on the count after it.
    QTest::newRow("no alternate settings") << "alternates 1 0" << "error: a unit shows 1 to 4 alternate settings";
    QTest::newRow("too many alternate settings") << "alternates 1 5" << "error: invalid number \"5\"";
    QTest::newRow("no such memory") << "save 1 sram FILE" << "error: no memory \"sram\"; flash, otp or options";
    QTest::newRow("missing file") << "load 1 otp MISSING" << "error: cannot read \"MISSING\"";
    QTest::newRow("file larger than the memory") << "load 1 otp BIG" << "error: \"BIG\" holds 600 bytes; otp has 528";
}

void TestUsbBusServer::refusedCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);

    const QString missing = files_.filePath("missing.bin");
    const QString big = files_.filePath("big.bin");
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(600, 'x'));
    file.close();
    // The answer may quote the path, so the placeholders are replaced in both texts.
    for (QString *text : {&line, &answer}) {
        text->replace("MISSING", missing);
        text->replace("BIG", big);
        text->replace("FILE", files_.filePath("out.bin"));
    }

    Server server({"3276397A3433"});
    QCOMPARE(server.command(line), answer);
    // The unit is as it was, and the server still answers.
    QCOMPARE(server.command("state 1"), QString("ok present=1 attached=1 firmware=0 state=2 status=0 transfers=0"));
    // SIGTERM ends it cleanly, too.
    server.process().terminate();
    QVERIFY(server.process().waitForFinished(10000));
    // QProcess reports a process killed by a signal as crashed. A normal exit therefore means that
    // the server caught SIGTERM and ended by itself.
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo::exists(server.directory()));
}

// Uses a plain QProcess instead of Server, because here the server is given a client to run after
// "--" and no console command is sent. Two units match and no serial is given, so the tool must
// refuse to download.
void TestUsbBusServer::runsOneClient()
{
    const QString image = files_.filePath("image.bin");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(testPattern(4096, 1));
    file.close();
    QProcess run;
    run.start(M50_USB_BUS_SERVER_PATH, {"--plug", "3276397A3433", "--plug", "3276397A3434", "--", M50_DFU_UTIL_PATH,
                                        "-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D", image});
    QVERIFY(run.waitForFinished(30000));
    // The client's exit code is the server's: two units, nothing done.
    QCOMPARE(run.exitCode(), 75);
    QVERIFY(run.readAllStandardOutput().contains("2 DFU devices match"));
}

// Written out instead of using QTEST_MAIN, so that the result of the run passes through
// UsbTestEnvironment::exitCode(). The application object comes first, as Qt expects it before
// other Qt code runs.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TestUsbBusServer test;
    return UsbTestEnvironment::exitCode(QTest::qExec(&test, argc, argv));
}

#include "tst_usbbusserver.moc"
