#include "dfurunner.h"
#include "logcapture.h"
#include "sm_a.h"
#include "unitmemory.h"
#include "workfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {

const char *const serialA = "3276397A3433";
const char *const serialB = "2052354B3133";

QByteArray listing(const QStringList &serials, int linesEach = 4)
{
    QByteArray text = "dfu-util 0.9\n\n";
    int devnum = 5;
    for (const QString &serial : serials) {
        for (int alt = 0; alt < linesEach; ++alt)
            text += QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=%1, cfg=1, intf=0, path=\"1-%1\", "
                                   "alt=%2, name=\"@Area %2\", serial=\"%3\"\n")
                        .arg(devnum)
                        .arg(alt)
                        .arg(serial)
                        .toUtf8();
        ++devnum;
    }
    return text;
}

QByteArray image(int type, const QByteArray &revision)
{
    return flashImage(type, revision, 4096);
}

} // namespace

// The worker thread against a stand-in boot-loader whose state the test
// changes between polls. Signals are recorded in emission order.
class TestSM_A : public QObject
{
    Q_OBJECT

    QTemporaryDir bus;
    QMap<DfuCommandId, DfuCommand> savedTable;
    QString imagePath;

    void put(const QString &name, const QByteArray &content)
    {
        QFile file(bus.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void remove(const QString &name) { QFile::remove(bus.filePath(name)); }
    QByteArray read(const QString &name) const
    {
        QFile file(bus.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void plugIn(const char *serial, quint8 type, const QByteArray &flash)
    {
        put("otp.bin", otpArea(type));
        put("flash.bin", flash);
        put("listing.txt", listing({serial}));
    }

    // Filled on the worker thread, read on the test's. The list is never
    // shared between the two: readers get an element-wise copy, since Qt's
    // implicitly shared containers detach without a lock.
    struct Recorder
    {
        std::vector<QString> names;
        std::mutex mutex;
        void add(const QString &name)
        {
            const std::lock_guard<std::mutex> locker(mutex);
            names.push_back(name);
        }
        QStringList all()
        {
            const std::lock_guard<std::mutex> locker(mutex);
            QStringList copy;
            for (const QString &name : names)
                copy << name;
            return copy;
        }
        int count(const QString &name) { return all().count(name); }
        void clear()
        {
            const std::lock_guard<std::mutex> locker(mutex);
            names.clear();
        }
    };

    // Records every signal but the state markers, which only tell the
    // position inside the loop.
    static void record(SM_A &worker, Recorder &recorder)
    {
        const QList<QPair<void (SM_A::*)(), QString>> names = {
            {&SM_A::sig_NoDevConn, "NoDevConn"},
            {&SM_A::sig_DevConn, "DevConn"},
            {&SM_A::sig_scanning, "scanning"},
            {&SM_A::sig_readingInfo, "readingInfo"},
            {&SM_A::sig_FwDownloading, "FwDownloading"},
            {&SM_A::sig_FwDownloaded, "FwDownloaded"},
            {&SM_A::sig_FwUploading, "FwUploading"},
            {&SM_A::sig_FwUploadedDiffers, "FwUploadedDiffers"},
            {&SM_A::sig_FwUploadedMatches, "FwUploadedMatches"},
            {&SM_A::sig_W0_entered, "W0"},
            {&SM_A::sig_W7_entered, "W7"},
        };
        for (const auto &entry : names) {
            const QString name = entry.second;
            QObject::connect(&worker, entry.first, &worker, [&recorder, name] { recorder.add(name); },
                             Qt::DirectConnection);
        }
        QObject::connect(&worker, &SM_A::sig_DeviceError, &worker,
                         [&recorder](const QString &message) { recorder.add("DeviceError:" + message); },
                         Qt::DirectConnection);
    }

    struct Worker
    {
        SM_A worker;
        Recorder recorder;
        QString busPath;
        Worker(const QString &image, const QString &readBack, const QString &bus)
            : worker(image, readBack), busPath(bus)
        {
            worker.pollInterval = 30;
            worker.noDeviceInterval = 30;
            record(worker, recorder);
        }
        ~Worker()
        {
            // The worker sees a stop only between polls of an empty bus or of
            // an inspected device; unplug so it gets there.
            QFile::remove(busPath + "/listing.txt");
            worker.requestStop();
            worker.wait(10000);
        }
    };

    // The OTP reads the stand-in has seen, one per inspection.
    int inspections() const { return QString(read("calls.log")).count("-a 2"); }

private slots:
    void initTestCase()
    {
        QVERIFY(bus.isValid());
        qputenv("FAKE_DFU_DIR", bus.path().toUtf8());
        savedTable = dfuCommandTable();
        for (auto it = dfuCommandTable().begin(); it != dfuCommandTable().end(); ++it)
            it->program = QStringLiteral(FAKE_BOOTLOADER);
        imagePath = bus.filePath("firmware.bin");
        QFile file(imagePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image(30, "C3"));
    }
    void cleanupTestCase() { dfuCommandTable() = savedTable; }
    void init()
    {
        for (const char *name : {"listing.txt", "list.fail", "otp.bin", "otp.fail", "flash.bin", "calls.log",
                                 "progress.txt", "transfer.fail"})
            remove(name);
    }

    void emptyBus()
    {
        LogCapture log;
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        w.worker.addDebugConnections();
        QElapsedTimer clock;
        clock.start();
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= 4);
        const QStringList names = w.recorder.all();
        QCOMPARE(names.mid(0, 6), (QStringList{"W0", "NoDevConn", "scanning", "W0", "NoDevConn", "scanning"}));
        QVERIFY(!names.contains("DevConn"));
        // The repeating no-device signals are logged once.
        QCOMPARE(log.texts(QtDebugMsg).filter("SM_A: /sig_"), QStringList{"\"SM_A: /sig_NoDevConn\""});

        // A stop on an idle bus ends the thread within a pause and a poll.
        w.worker.requestStop();
        QVERIFY(w.worker.wait(2000));
        QVERIFY(clock.elapsed() < 5000);
    }

    void deviceIsInspectedOncePerAttachment()
    {
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= 1);
        w.recorder.clear();
        plugIn(serialA, 30, image(30, "C2"));
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        const QStringList names = w.recorder.all();
        const int reading = names.indexOf("readingInfo");
        QVERIFY(reading >= 0);
        QCOMPARE(names.mid(reading, 3), (QStringList{"readingInfo", "NoDevConn", "DevConn"}));
        const DeviceInfo info = w.worker.deviceInfo();
        QVERIFY(info.valid);
        QCOMPARE(int(info.deviceType), 30);
        QCOMPARE(info.fwRevision, QStringLiteral("C2"));

        // Several more polls, no second inspection.
        QTRY_VERIFY(w.recorder.count("scanning") >= 5);
        QCOMPARE(inspections(), 1);
        QCOMPARE(w.recorder.count("readingInfo"), 1);

        // A second unit: no longer exactly one device, the loop starts over.
        w.recorder.clear();
        put("listing.txt", listing({serialA, serialB}));
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= 2);
        QVERIFY(!w.worker.deviceInfo().valid);
        // Back to one: inspected afresh.
        put("listing.txt", listing({serialB}));
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        QCOMPARE(inspections(), 2);
    }

    void listingWithTooFewLinesIsNoDevice()
    {
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        put("otp.bin", otpArea(30));
        put("listing.txt", listing({serialA}, 3));
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= 4);
        QCOMPARE(w.recorder.count("readingInfo"), 0);
        QCOMPARE(inspections(), 0);
    }

    // Why no unit is usable is reported when it changes, not on every poll:
    // two units, then one of them (inspected as usual), then none.
    void discoveryChangesAreReportedOnce()
    {
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        std::mutex mutex;
        std::vector<DiscoveryOutcome> outcomes;
        QObject::connect(
            &w.worker, &SM_A::sig_DiscoveryChanged, &w.worker,
            [&](DiscoveryOutcome outcome) {
                const std::lock_guard<std::mutex> locker(mutex);
                outcomes.push_back(outcome);
            },
            Qt::DirectConnection);
        const auto reported = [&] {
            const std::lock_guard<std::mutex> locker(mutex);
            return outcomes;
        };
        using O = DiscoveryOutcome;
        put("otp.bin", otpArea(30));
        put("flash.bin", image(30, "C2"));
        put("listing.txt", listing({serialA, serialB}));
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= 5);
        QCOMPARE(reported(), std::vector<O>{O::severalUnits});
        put("listing.txt", listing({serialA}));
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        remove("listing.txt");
        const int before = w.recorder.count("NoDevConn");
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= before + 4);
        QCOMPARE(reported(), (std::vector<O>{O::severalUnits, O::oneUnit, O::noUnit}));
    }

    void download()
    {
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        plugIn(serialA, 30, image(30, "C2"));
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        w.recorder.clear();
        w.worker.setRequest(1, serialA);
        QTRY_VERIFY(w.recorder.count("FwDownloaded") == 1);
        const QStringList names = w.recorder.all();
        QCOMPARE(names.mid(names.indexOf("FwDownloading"), 3), (QStringList{"FwDownloading", "FwDownloaded", "W0"}));
        QCOMPARE(w.worker.request(), 0);
        QCOMPARE(read("flash.bin"), image(30, "C3"));
        QVERIFY(QString(read("calls.log")).contains("-s 0x08000000:leave -D " + imagePath + " -S " + serialA));

        // The unit comes back in boot-loader mode: even with the same serial it
        // is inspected afresh and now carries the new revision.
        put("listing.txt", listing({serialA}));
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        QCOMPARE(w.worker.deviceInfo().fwRevision, QStringLiteral("C3"));
        QCOMPARE(inspections(), 2);
    }

    void verification_data()
    {
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<QString>("result");
        QByteArray lastByteChanged = image(30, "C3");
        lastByteChanged[lastByteChanged.size() - 1] = '\x55';
        QTest::newRow("same") << image(30, "C3") << "FwUploadedMatches";
        QTest::newRow("last byte differs") << lastByteChanged << "FwUploadedDiffers";
    }
    void verification()
    {
        QFETCH(QByteArray, flash);
        QFETCH(QString, result);
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        plugIn(serialA, 30, flash);
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        w.recorder.clear();
        w.worker.setRequest(2, serialA);
        QTRY_VERIFY(w.recorder.count(result) == 1);
        QTRY_VERIFY(w.recorder.count("scanning") >= 3);
        const QStringList names = w.recorder.all();
        QCOMPARE(names.mid(names.indexOf("FwUploading"), 2), (QStringList{"FwUploading", result}));
        QCOMPARE(w.recorder.count("FwUploadedMatches") + w.recorder.count("FwUploadedDiffers"), 1);
        // Polling goes on without a new inspection.
        QCOMPARE(w.recorder.count("readingInfo"), 0);
        QVERIFY(!names.contains("W0"));
        QVERIFY(QString(read("calls.log")).contains(QStringLiteral("-s 0x08000000:%1 -U").arg(flash.size())));
        // Every read after the listing names the listed unit.
        const QStringList calls = QString(read("calls.log")).split('\n', Qt::SkipEmptyParts);
        for (const QString &call : calls)
            QVERIFY2(call.contains(QStringLiteral("-S %1").arg(serialA)), qPrintable(call));
    }

    // The tool's progress lines as the worker's signal: in order, repeats
    // left out, a step back passed on as the tool said it (the bar keeps
    // its place); a run that succeeded ends at 1, one that failed where its
    // tool stopped.
    void progress_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("download") << 1
                                  << QByteArray("Erasing 2 sectors\nProgress: erase 0/4 bytes\n"
                                                "Progress: erase 2/4 bytes\nProgress: erase 2/4 bytes\n"
                                                "Progress: erase 4/4 bytes\nWriting 8 bytes\n"
                                                "Progress: write 0/8 bytes\nProgress: write 6/8 bytes\n"
                                                "Progress: write 2/8 bytes\nProgress: write 8/8 bytes\n")
                                  << false
                                  << QStringList{"erase 0", "erase 0.5", "erase 1", "write 0", "write 0.75",
                                                 "write 0.25", "write 1"};
        QTest::newRow("download whose last line is not the end")
            << 1 << QByteArray("Progress: erase 4/4 bytes\nProgress: write 6/8 bytes\n") << false
            << QStringList{"erase 1", "write 0.75", "write 1"};
        QTest::newRow("failed download") << 1 << QByteArray("Progress: erase 4/4 bytes\nProgress: write 6/8 bytes\n")
                                         << true << QStringList{"erase 1", "write 0.75"};
        QTest::newRow("read-back") << 2
                                   << QByteArray("Progress: read 0/4096 bytes\nProgress: read 1024/4096 bytes\n"
                                                 "Progress: read 4096/4096 bytes\n")
                                   << false << QStringList{"read 0", "read 0.25", "read 1"};
        QTest::newRow("a tool that reports nothing") << 1 << QByteArray("Download: 50%\n") << false << QStringList{};
        // A tool jumping to and fro cannot flood the window: a run forwards
        // at most 5000 reports, and ends at 1.
        QByteArray jumps;
        QStringList forwarded;
        for (int i = 0; i < 3000; ++i) {
            jumps += "Progress: erase 1/2 bytes\nProgress: write 1/2 bytes\n";
            if (forwarded.size() < 5000)
                forwarded << "erase 0.5" << "write 0.5";
        }
        QTest::newRow("a tool that jumps to and fro") << 1 << jumps << false << forwarded + QStringList{"write 1"};
    }
    void progress()
    {
        QFETCH(int, request);
        QFETCH(QByteArray, printed);
        QFETCH(bool, fails);
        QFETCH(QStringList, expected);
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        QObject::connect(
            &w.worker, &SM_A::sig_TransferProgress, &w.worker,
            [&w](double fraction, TransferPhase phase) {
                static const char *const names[] = {"erase", "write", "read"};
                w.recorder.add(QStringLiteral("%1 %2").arg(names[int(phase)]).arg(fraction));
            },
            Qt::DirectConnection);
        plugIn(serialA, 30, image(30, request == 1 ? "C2" : "C3"));
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        put("progress.txt", printed);
        if (fails)
            put("transfer.fail", "");
        w.recorder.clear();
        w.worker.setRequest(request, serialA);
        const QString ended = request == 1 ? "FwDownloaded" : fails ? "FwUploadedDiffers" : "FwUploadedMatches";
        QTRY_VERIFY(w.recorder.count(ended) == 1);
        QStringList names = w.recorder.all();
        const int started = names.indexOf(request == 1 ? "FwDownloading" : "FwUploading");
        QCOMPARE(names.mid(started + 1, expected.size() + 1), expected + QStringList{ended});
    }

    void failedOtpReadIsReportedOnce()
    {
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        put("otp.fail", "cannot read OTP: device reported errTARGET\n");
        plugIn(serialA, 30, image(30, "C2"));
        const DeviceInfo before = w.worker.deviceInfo();
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("W7") == 1);
        QTest::qWait(300);
        QStringList names = w.recorder.all();
        int error = 0;
        while (error < names.size() && !names[error].startsWith("DeviceError:"))
            ++error;
        QCOMPARE(names.value(error), QStringLiteral("DeviceError:cannot read OTP: device reported errTARGET\n"));
        QCOMPARE(names.mid(error + 1), (QStringList{"W7", "scanning"})); // silence while it stays
        QCOMPARE(w.recorder.count("DevConn"), 0);
        QVERIFY(!w.worker.deviceInfo().valid);
        Q_UNUSED(before);

        // Unplugged: the loop starts over.
        remove("listing.txt");
        QTRY_VERIFY(w.recorder.count("W0") >= 2);
        QCOMPARE(inspections(), 1);
    }

    // A unit the system denies access to fails every poll alike while the
    // user installs the rule: the failure is logged once, and how many were
    // left out when the polls change.
    void repeatedFailingPollsAreLoggedOnce()
    {
        put("list.fail", QByteArray(1000, 'x') + "\nAccess denied: install the udev rule\n");
        LogCapture log;
        QStringList during;
        {
            Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
            w.worker.noDeviceInterval = 1;
            log.clear();
            w.worker.start();
            QTRY_VERIFY_WITH_TIMEOUT(w.recorder.count("scanning") >= 100, 60000);
            during = log.texts();
            remove("list.fail");
            put("listing.txt", listing({serialA, serialB})); // the polls succeed again
            const int before = w.recorder.count("scanning");
            QTRY_VERIFY(w.recorder.count("scanning") >= before + 2);
        }
        QVERIFY2(during.size() <= 2, qPrintable(during.join('\n')));
        QVERIFY2(during.value(0).startsWith("Exit with 77 from"), qPrintable(during.join(QChar(10)).left(300)));
        QVERIFY(during.value(0).contains("Access denied"));
        const QStringList repeats = log.texts().filter(QRegularExpression("^\\(the same \\d+ times\\)$"));
        QCOMPARE(repeats.size(), 1);
        QCOMPARE(log.texts().filter("Exit with").size(), 1);
    }

    // The worker drops a request made for another unit while the flow makes a
    // fresh one for the attached unit: the fresh one is carried out. The
    // worker's log line about the dropping is the hook that lands the fresh
    // request right in between.
    void freshRequestSurvivesTheDroppingOfAStaleOne()
    {
        static std::atomic<SM_A *> target{nullptr};
        static QtMessageHandler previous = nullptr;
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        plugIn(serialA, 30, image(30, "C3"));
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        target = &w.worker;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (SM_A *worker = target.load(); worker && text.startsWith("SM_A: dropping request")) {
                target = nullptr;
                worker->setRequest(2, serialA);
            }
            previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
        w.worker.setRequest(1, serialB);
        QTRY_VERIFY(w.recorder.count("FwUploadedMatches") == 1);
        QCOMPARE(target.load(), nullptr); // the hook did run
        QCOMPARE(w.recorder.count("FwDownloading"), 0);
    }

    // The user leaves at some moment of a download's request: taken back
    // before the worker took it, the download never begins and nothing is
    // reported for it; once taken, it runs to its end and is reported.
    void withdrawnRequest_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("withdrawn"); // taken back; "at once" may lose the race
        QTest::newRow("right after the request") << "at once" << true;
        QTest::newRow("dropped by the worker (another unit)") << "dropped" << true;
        QTest::newRow("while the tool writes") << "writing" << false;
        QTest::newRow("after the download") << "after" << false;
    }

    void withdrawnRequest()
    {
        QFETCH(QString, moment);
        QFETCH(bool, withdrawn);
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        plugIn(serialA, 30, image(30, "C2"));
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        w.recorder.clear();
        w.worker.setRequest(1, moment == "dropped" ? serialB : serialA);
        if (moment == "dropped")
            QTRY_VERIFY(w.recorder.count("scanning") >= 2);
        if (moment == "writing")
            QTRY_VERIFY(w.recorder.count("FwDownloading") == 1);
        if (moment == "after")
            QTRY_VERIFY(w.recorder.count("FwDownloaded") == 1);
        const bool taken = !w.worker.withdrawRequest();
        // Taken back at once, the worker may still have been quicker; what
        // counts is that the answer tells which.
        if (moment != "at once")
            QCOMPARE(!taken, withdrawn);
        if (taken) {
            QTRY_VERIFY(w.recorder.count("FwDownloaded") == 1);
            QCOMPARE(read("flash.bin"), image(30, "C3"));
            return;
        }
        // Two polls after the withdrawal: the worker has passed where it takes
        // a request in between.
        w.recorder.clear();
        QTRY_VERIFY(w.recorder.count("scanning") >= 2);
        QCOMPARE(w.recorder.count("FwDownloading"), 0);
        QCOMPARE(w.worker.request(), 0);
        QVERIFY(!QString(read("calls.log")).contains("-D"));
        QCOMPARE(read("flash.bin"), image(30, "C2"));
    }

    // A pending request belongs to the device attached when it was made.
    void requestWithoutDeviceIsDropped()
    {
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("NoDevConn") >= 1);
        w.worker.setRequest(1, serialA);
        plugIn(serialA, 36, image(36, "B1")); // another product: nobody approved a download
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        QTRY_VERIFY(w.recorder.count("scanning") >= 6);
        QCOMPARE(w.recorder.count("FwDownloading"), 0);
        QVERIFY(!QString(read("calls.log")).contains("-D"));
        QCOMPARE(read("flash.bin"), image(36, "B1"));
    }

    // A second unit replaces the first between two polls. It is judged on a
    // record of its own, and a request made for the first unit never reaches
    // it: neither one that races the swap nor one the worker takes just after
    // the swap (the tool runs name the first unit's serial and find it gone).
    void swappedUnit_data()
    {
        QTest::addColumn<int>("secondFlashType");
        QTest::addColumn<QString>("secondRevision"); // what the second unit's record must hold
        QTest::addColumn<bool>("swapAfterPoll");     // else the request races the second inspection
        QTest::newRow("compatible unit, click racing the swap") << 30 << "C1" << false;
        QTest::newRow("unit failing the type check, click racing the swap") << 36 << "" << false;
        QTest::newRow("compatible unit swapped after the poll") << 30 << "C1" << true;
        QTest::newRow("unit failing the type check swapped after the poll") << 36 << "" << true;
    }
    void swappedUnit()
    {
        QFETCH(int, secondFlashType);
        QFETCH(QString, secondRevision);
        QFETCH(bool, swapAfterPoll);
        const QByteArray secondFlash = image(secondFlashType, "C1");

        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        plugIn(serialA, 30, image(30, "C2"));
        const QString busPath = bus.path();
        const auto swap = [&secondFlash, busPath] {
            for (const auto &file : {qMakePair(QString("otp.bin"), otpArea(30)), qMakePair(QString("flash.bin"), secondFlash),
                                     qMakePair(QString("listing.txt"), listing({serialB}))}) {
                QFile out(busPath + "/" + file.first);
                if (out.open(QIODevice::WriteOnly))
                    out.write(file.second);
            }
        };
        // Connected before the thread starts; armed once the first unit is in.
        std::atomic<bool> armed{false};
        if (swapAfterPoll) {
            // Right after a poll has seen the first unit, the second takes its
            // place and the request for the first arrives.
            connect(&w.worker, &SM_A::sig_W4_entered, &w.worker, [&] {
                if (armed.exchange(false)) {
                    swap();
                    w.worker.setRequest(1, serialA);
                }
            }, Qt::DirectConnection);
        } else {
            // The click for the first unit is handled while the worker is
            // already inspecting the second.
            connect(&w.worker, &SM_A::sig_readingInfo, &w.worker, [&] {
                if (armed.exchange(false))
                    w.worker.setRequest(1, serialA);
            }, Qt::DirectConnection);
        }
        w.worker.start();
        QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        QCOMPARE(w.worker.deviceInfo().serial, QString(serialA));
        armed = true;
        if (!swapAfterPoll)
            swap();
        QTRY_VERIFY(w.recorder.count("DevConn") == 2);
        QTRY_VERIFY(w.recorder.count("scanning") >= 8);

        const DeviceInfo second = w.worker.deviceInfo();
        QCOMPARE(second.serial, QString(serialB));
        QVERIFY(second.valid);
        QCOMPARE(second.fwRevision, secondRevision);
        QCOMPARE(read("flash.bin"), secondFlash); // nothing reached the second unit
        QCOMPARE(w.worker.request(), 0);
        if (!swapAfterPoll)
            QCOMPARE(w.recorder.count("FwDownloading"), 0); // dropped, not even tried
        const QStringList downloads = QString(read("calls.log")).split('\n').filter(" -D ");
        for (const QString &call : downloads)
            QVERIFY2(call.contains(QStringLiteral("-S %1").arg(serialA)), qPrintable(call));
    }

    // The worker sees a stop in every state where it waits, within a pause,
    // here ten seconds long.
    void stopIsSeenWhileWaiting_data()
    {
        QTest::addColumn<QString>("waitingIn");
        QTest::newRow("empty bus") << "W1";
        QTest::newRow("inspected unit attached") << "W4";
        QTest::newRow("unit that cannot be read attached") << "W7";
    }
    void stopIsSeenWhileWaiting()
    {
        QFETCH(QString, waitingIn);
        Worker w(imagePath, workFilePath(uploaded_FW), bus.path());
        if (waitingIn == "W1")
            w.worker.noDeviceInterval = 10000;
        else
            w.worker.pollInterval = 10000;
        if (waitingIn != "W1")
            plugIn(serialA, 30, image(30, "C2"));
        if (waitingIn == "W7")
            put("otp.fail", "cannot read OTP\n");
        w.worker.start();
        if (waitingIn == "W1")
            QTRY_VERIFY(w.recorder.count("NoDevConn") >= 1);
        else if (waitingIn == "W4")
            QTRY_VERIFY(w.recorder.count("DevConn") == 1);
        else
            QTRY_VERIFY(w.recorder.count("W7") == 1);
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        w.worker.requestStop();
        QVERIFY(w.worker.wait(5000));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestSM_A)
#include "tst_sm_a.moc"
