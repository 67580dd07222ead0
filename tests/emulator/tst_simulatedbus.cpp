// The simulator's state directory: a bus built from a device directory, kept
// between runs, and replaced atomically while others read it.
#include "simulatedbus.h"

#include "filemodes.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A failing QVERIFY returns from this helper only: the test is marked as failed, but the caller
// runs on. The file is closed on return, so the bytes are on disk before configure() reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Saves a bus of one unit with empty memories (and `conf` as its
// device.conf) into `state`.
void saveFreshBus(const QTemporaryDir &state, const QByteArray &conf = {})
{
    // Removed again when this function returns, so whatever a test loads later must come from
    // `state` alone.
    QTemporaryDir device;
    // Memory files may be shorter than the memory; the rest reads as 0xFF, so an empty file gives
    // an erased unit.
    writeFile(device.filePath("otp.bin"), QByteArray());
    writeFile(device.filePath("flash.bin"), QByteArray());
    if (!conf.isEmpty())
        writeFile(device.filePath("device.conf"), conf);
    std::string error;
    SimulatedBus bus(state.path().toStdString());
    QVERIFY(bus.configure(device.path().toStdString(), error));
    QVERIFY(bus.save(error));
}

} // namespace

class TestSimulatedBus : public QObject
{
    Q_OBJECT
private slots:
    void configureFromDirectory_data();
    void configureFromDirectory();
    void keepsStateBetweenRuns();
    void reattachesAfterLeaving();
    void concurrentReadersSeeWholeStates();
    void refusesStaleWrites();
    void refusesForeignStateDirectory();
};

void TestSimulatedBus::configureFromDirectory_data()
{
    QTest::addColumn<QByteArray>("conf"); // empty: no device.conf
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("serials");
    QTest::addColumn<int>("lines");

    QTest::newRow("no device.conf") << QByteArray() << true << "3276397A3433" << 4;
    // Further units count up from the given serial in hexadecimal and keep its width: 00000000000F
    // is followed by 000000000010.
    QTest::newRow("serial and count") << QByteArray("serial = 00000000000F\ndevices = 2\n") << true
                                      << "00000000000F 000000000010" << 4;
    QTest::newRow("all keys") << QByteArray("# a comment\nserial=ABC\nlisting_lines = 3\nfail = download_FW\n"
                                            "timing = fast\nreattach_after = 0\nread_protected = true\n"
                                            "write_protected = true\n")
                              << true << "ABC" << 3;
    QTest::newRow("no units") << QByteArray("devices = 0\n") << true << "" << 4;
    QTest::newRow("unknown key") << QByteArray("colour = red\n") << false << "" << 0;
    QTest::newRow("bad timing") << QByteArray("timing = slow\n") << false << "" << 0;
    // A unit has four alternate settings to list, so 5 is refused while the 3 above is fine.
    QTest::newRow("too many lines") << QByteArray("listing_lines = 5\n") << false << "" << 0;
    QTest::newRow("not key value") << QByteArray("serial\n") << false << "" << 0;
}

void TestSimulatedBus::configureFromDirectory()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, ok);
    QFETCH(QString, serials);
    QFETCH(int, lines);

    QTemporaryDir state, device;
    // Both files are shorter than their memories. The checks look at both sides of each end: flash
    // byte 4999 comes from the file, byte 5000 is padding.
    writeFile(device.filePath("otp.bin"), QByteArray("\x11\x47\x23\x01\x1E\xFF\xFF\xFF", 8));
    writeFile(device.filePath("flash.bin"), QByteArray(5000, 'F'));
    if (!conf.isEmpty())
        writeFile(device.filePath("device.conf"), conf);

    SimulatedBus bus(state.path().toStdString());
    std::string error;
    QCOMPARE(bus.configure(device.path().toStdString(), error), ok);
    if (!ok)
        return;
    QVERIFY2(bus.save(error), error.c_str());

    // A second object on the same directory, so the checks see what save() wrote and not what
    // configure() left in memory.
    SimulatedBus loaded(state.path().toStdString());
    QVERIFY(loaded.load(true, error));
    QStringList actual;
    for (const auto &model : loaded.bus.devices) {
        actual << QString::fromStdString(model->serial());
        QCOMPARE(int(model->alternateSettingCount()), lines);
        QCOMPARE(model->otp()[4], uint8_t(0x1E));
        QCOMPARE(model->otp()[8], uint8_t(0xFF)); // padded
        QCOMPARE(model->flash()[4999], uint8_t('F'));
        QCOMPARE(model->flash()[5000], uint8_t(0xFF));
        // The expectation comes from the row's own text; only "all keys" turns the protections on.
        // write_protected covers sector 0 and leaves sector 1 open.
        QCOMPARE(model->readProtected(), conf.contains("read_protected = true"));
        QCOMPARE(model->sectorWriteProtected(0), conf.contains("write_protected = true"));
        QVERIFY(!model->sectorWriteProtected(1));
    }
    QCOMPARE(actual.join(' '), serials);
}

void TestSimulatedBus::keepsStateBetweenRuns()
{
    QTemporaryDir state;
    saveFreshBus(state);
    std::string error;

    SimulatedBus second(state.path().toStdString());
    QVERIFY(second.load(true, error));
    // Only flash changes between load and save, so the file count below shows whether the other
    // memories kept their files and the old flash file is gone.
    second.bus.devices[0]->flash()[100] = 0x42;
    QVERIFY(second.save(error));

    SimulatedBus third(state.path().toStdString());
    QVERIFY(third.load(true, error));
    QCOMPARE(third.bus.devices[0]->flash()[100], uint8_t(0x42));
    // Only the changed memory got a new file; the old one was swept.
    QCOMPARE(QDir(state.path()).entryList({"g*.bin"}).size(), 3);
}

void TestSimulatedBus::reattachesAfterLeaving()
{
    QTemporaryDir state;
    saveFreshBus(state, "reattach_after = 5\n");
    std::string error;
    SimulatedBus bus(state.path().toStdString());
    QVERIFY(bus.load(true, error));
    bus.bus.devices[0]->flash()[3] = 0x20; // firmware to start
    // Sets the address to 0x08000000 with raw packets. The next two GETSTATUS run the command and
    // fetch its outcome, and the zero-length DNLOAD then asks the unit to leave.
    bus.bus.devices[0]->control({0x21, 1, 0, 0, 5}, {0x21, 0, 0, 0, 8}, 0);
    bus.bus.devices[0]->control({0xA1, 3, 0, 0, 6}, {}, 0);
    bus.bus.devices[0]->control({0xA1, 3, 0, 0, 6}, {}, 0);
    bus.bus.devices[0]->control({0x21, 1, 2, 0, 0}, {}, 0);
    bus.bus.devices[0]->control({0xA1, 3, 0, 0, 6}, {}, 0); // manifest: it leaves
    // Notes the departure at 1000000, in milliseconds, and save() keeps it for later runs.
    bus.collectDepartures(1000000);
    QVERIFY(bus.save(error));

    // reattach_after is in seconds: 1000000 + 5 * 1000 = 1005000 is the first moment the unit is
    // back, one millisecond earlier it is still away. Each pass loads afresh and saves nothing, so
    // the first cannot affect the second.
    for (auto [now, attached] : {std::pair{1004999, false}, std::pair{1005000, true}}) {
        SimulatedBus later(state.path().toStdString());
        QVERIFY(later.load(false, error));
        later.applyPresence(now);
        QCOMPARE(later.bus.devices[0]->attached(), attached);
    }
}

void TestSimulatedBus::concurrentReadersSeeWholeStates()
{
    // A writer flips the unit between two complete states, each with its
    // own serial and flash; readers must always see a matching pair.
    QTemporaryDir state;
    saveFreshBus(state);
    std::string error;
    SimulatedBus initial(state.path().toStdString());
    QVERIFY(initial.load(true, error));
    // Sets up a matching pair before the reader starts. The unit as configured has another serial
    // and erased flash, which the reader would count as a mismatch.
    initial.units[0].serial = "A0";
    initial.bus.devices[0]->flash()[0] = 0xA0;
    QVERIFY(initial.save(error));

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0}, reads{0}, failures{0};
    std::thread reader([&] {
        while (!done) {
            SimulatedBus seen(state.path().toStdString());
            std::string readError;
            // A load that meets a save halfway must succeed too, so failures are counted apart
            // from mismatches and checked after the join.
            if (!seen.load(true, readError)) {
                ++failures;
                continue;
            }
            ++reads;
            std::string expected = seen.bus.devices[0]->flash()[0] == 0xA0 ? "A0" : "B0";
            if (seen.units[0].serial != expected)
                ++mismatches;
        }
    });
    for (int i = 0; i < 60; ++i) {
        // Each flip loads the current state first, since save() refuses one that is based on an
        // older state.
        SimulatedBus writer(state.path().toStdString());
        QVERIFY(writer.load(true, error));
        bool toB = writer.units[0].serial == "A0";
        writer.units[0].serial = toB ? "B0" : "A0";
        writer.bus.devices[0]->flash()[0] = toB ? 0xB0 : 0xA0;
        QVERIFY2(writer.save(error), error.c_str());
    }
    // Ends the reader's loop; the counters are final only after the join.
    done = true;
    reader.join();
    QCOMPARE(mismatches.load(), 0);
    QCOMPARE(failures.load(), 0);
    // Without a single successful read, the zero mismatches above would prove nothing.
    QVERIFY(reads.load() > 0);
}

void TestSimulatedBus::refusesStaleWrites()
{
    QTemporaryDir state;
    saveFreshBus(state);
    std::string error;
    SimulatedBus slow(state.path().toStdString()), quick(state.path().toStdString());
    QVERIFY(slow.load(true, error));
    QVERIFY(quick.load(true, error));
    // `quick` changed nothing, yet its save alone makes the state that `slow` loaded outdated.
    QVERIFY(quick.save(error));
    QVERIFY(!slow.save(error)); // the bus changed under it: its state is not written over the new one
    QVERIFY(QString::fromStdString(error).contains("changed by another command"));
}

void TestSimulatedBus::refusesForeignStateDirectory()
{
    if (!hasPosixFileModes())
        QSKIP("the modes and links of the Linux form");
    QTemporaryDir parent;
    std::string error;
    QString fresh = parent.filePath("fresh");
    // The directory does not exist yet; prepareDirectory() creates it.
    QVERIFY(SimulatedBus(fresh.toStdString()).prepareDirectory(error));
    // Masks out the rights that must be missing: writing for group and others, and reading for
    // others.
    QCOMPARE(QFileInfo(fresh).permissions() & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
             QFile::Permissions());

    QString shared = parent.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    // In Qt's flags each hex digit is one class of user, so 0x7777 gives everyone full access.
    QVERIFY(QFile::setPermissions(shared, QFile::Permissions(0x7777)));
    QVERIFY(!SimulatedBus(shared.toStdString()).prepareDirectory(error));
    QString link = parent.filePath("link");
    QVERIFY(QFile::link(fresh, link));
    // The link leads to `fresh`, which was accepted above, so it is the link itself that is
    // refused.
    QVERIFY(!SimulatedBus(link.toStdString()).prepareDirectory(error));
}

QTEST_GUILESS_MAIN(TestSimulatedBus)
#include "tst_simulatedbus.moc"
