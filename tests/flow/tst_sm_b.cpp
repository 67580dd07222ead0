#include "logcapture.h"
#include "sm_a.h"
#include "sm_b.h"
#include "stdoutcapture.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(DeviceInfo)
Q_DECLARE_METATYPE(UpgradeProblem)

// The upgrade flow driven by hand: the worker's thread is never started; the
// test emits its signals and stands in for its inspections.
class TestSM_B : public QObject
{
    Q_OBJECT

    static constexpr ProductType desiredType = 30;

    struct Fixture
    {
        SM_A worker{"image", "readback"};
        SM_B machine{&worker, desiredType, "C3"};
        QStringList emitted;

        Fixture()
        {
            const QList<QPair<void (SM_B::*)(), QString>> names = {
                {&SM_B::sig_UpgradeImpossible, "UpgradeImpossible"},
                {&SM_B::sig_UpgradePossible, "UpgradePossible"},
                {&SM_B::sig_DifferingRevision, "DifferingRevision"},
                {&SM_B::sig_DoDownload, "DoDownload"},
                {&SM_B::sig_UploadingVerifying, "UploadingVerifying"},
                {&SM_B::sig_FwMatches, "FwMatches"},
                {&SM_B::sig_FwDiffers, "FwDiffers"},
                {&SM_B::sig_DeviceConnected, "DeviceConnected"},
                {&SM_B::sig_InvalidProduct, "InvalidProduct"},
            };
            for (const auto &entry : names) {
                const QString name = entry.second;
                QObject::connect(&machine, entry.first, &machine, [this, name] { emitted << name; });
            }
            machine.start();
            QCoreApplication::processEvents();
        }

        QString state() const
        {
            const auto active = machine.configuration();
            return active.isEmpty() ? QString() : (*active.begin())->objectName().left(2);
        }

        // One inspection result followed by the connected report.
        void connect(const DeviceInfo &info)
        {
            worker.setDeviceInfo(info);
            emit worker.sig_DevConn();
            QCoreApplication::processEvents();
        }

        template <typename... Arguments>
        void send(void (SM_A::*signal)(Arguments...), Arguments... arguments)
        {
            (worker.*signal)(arguments...);
            QCoreApplication::processEvents();
        }

        // One step of a course, by name: what the worker reports, or the
        // user's click.
        void step(const QString &name)
        {
            const auto outcome = [this](DiscoveryOutcome outcome) {
                emit worker.sig_DiscoveryChanged(outcome);
                QCoreApplication::processEvents();
            };
            const auto error = [this](const QString &output) {
                emit worker.sig_DeviceError(output);
                QCoreApplication::processEvents();
            };
            if (name == "several")
                outcome(DiscoveryOutcome::severalUnits);
            else if (name == "denied")
                outcome(DiscoveryOutcome::accessDenied);
            else if (name == "notDfuse")
                outcome(DiscoveryOutcome::notDfuseBootLoader);
            else if (name == "empty")
                outcome(DiscoveryOutcome::noUnit);
            else if (name == "one")
                outcome(DiscoveryOutcome::oneUnit);
            else if (name == "inspection fails")
                error("dfu-util: error: reading the OTP area: the device stalled UPLOAD");
            else if (name == "read-protected")
                error("dfu-util: error: reading: device reported errVENDOR: the unit's memory is read-protected.");
            else if (name == "C2" || name == "C3")
                connect(device(true, 30, name));
            else if (name == "C2 of another unit")
                connect(device(true, 30, "C2", false, "2052354B3133"));
            else if (name == "blank unit")
                connect(device(true, 0, "", true, "2052354B3133"));
            else if (name == "polled")
                send(&SM_A::sig_W4_entered);
            else if (name == "install")
                machine.do_download();
            else if (name == "download fails")
                send(&SM_A::sig_FwDownloadFailed, DownloadFailure::notCompleted);
            else if (name == "download refused")
                send(&SM_A::sig_FwDownloadFailed, DownloadFailure::writeProtected);
            else if (name == "downloaded")
                send(&SM_A::sig_FwDownloaded);
            else if (name == "read-back fails")
                send(&SM_A::sig_FwUploadFailed);
            else if (name == "differs")
                send(&SM_A::sig_FwUploadedDiffers);
            else if (name == "matches")
                send(&SM_A::sig_FwUploadedMatches);
            else if (name == "left")
                send(&SM_A::sig_NoDevConn);
            else
                QFAIL(qPrintable("unknown step " + name));
            QCoreApplication::processEvents();
        }
    };

    static DeviceInfo device(bool valid, ProductType type, const QString &revision, bool blank = false,
                             const QString &serial = "3276397A3433")
    {
        DeviceInfo info;
        info.serial = serial;
        info.valid = valid;
        info.deviceType = type;
        info.fwRevision = revision;
        info.otp.blank = blank;
        return info;
    }

private slots:
    void startWithNoDevice()
    {
        Fixture f;
        QCOMPARE(f.state(), QStringLiteral("B1"));
        QCOMPARE(f.emitted, QStringList{"UpgradeImpossible"});
        QCOMPARE(f.worker.request(), 0);
    }

    void judgement_data()
    {
        QTest::addColumn<DeviceInfo>("info");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("signalsAfterConnect");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("typeCheckLines");
        const QString connected = "DeviceConnected";
        QTest::newRow("other revision") << device(true, 30, "C2") << "B2"
                                        << QStringList{connected, "UpgradePossible", "DifferingRevision"} << 0 << 2;
        QTest::newRow("unknown revision") << device(true, 30, "") << "B2"
                                          << QStringList{connected, "UpgradePossible", "DifferingRevision"} << 0 << 2;
        QTest::newRow("letter case differs") << device(true, 30, "c3") << "B2"
                                             << QStringList{connected, "UpgradePossible", "DifferingRevision"} << 0 << 2;
        QTest::newRow("same revision") << device(true, 30, "C3") << "B4"
                                       << QStringList{connected, "UploadingVerifying"} << 2 << 3;
        QTest::newRow("other product") << device(true, 36, "C3") << "B8"
                                       << QStringList{connected, "InvalidProduct"} << 0 << 1;
        QTest::newRow("blank OTP") << device(true, 0, "", true) << "B9"
                                   << QStringList{connected, "UpgradeImpossible", "DifferingRevision"} << 0 << 0;
        QTest::newRow("blank OTP, right type") << device(true, 30, "C2", true) << "B9"
                                               << QStringList{connected, "UpgradeImpossible", "DifferingRevision"} << 0 << 0;
        // Neither valid nor blank: no guard holds and nothing happens.
        QTest::newRow("not inspected") << device(false, 30, "C3") << "B1" << QStringList{} << 0 << 2;
    }
    void judgement()
    {
        QFETCH(DeviceInfo, info);
        QFETCH(QString, state);
        QFETCH(QStringList, signalsAfterConnect);
        QFETCH(int, request);
        QFETCH(int, typeCheckLines);

        Fixture f;
        f.emitted.clear();
        QString typeCheckOutput;
        {
            LogCapture log; // keeps the log's own lines off standard output
            StdoutCapture output;
            f.connect(info);
            typeCheckOutput = output.text();
        }
        QCOMPARE(f.state(), state);
        QCOMPARE(f.emitted, signalsAfterConnect);
        QCOMPARE(f.worker.request(), request);
        // A request names the unit that was judged.
        QCOMPARE(f.worker.requestSerial(), request ? info.serial : QString());
        if (state != "B1")
            QCOMPARE(f.machine.connectedDevice().fwRevision, info.fwRevision);
        // The type check writes its line each time a guard runs it, never for a
        // blank OTP (its transition comes first) and not in the invalid-product
        // guard when the record is not valid.
        const QString line = QStringLiteral("device_has_valid_type(30): valid %1, device_type: %2\n")
                                 .arg(int(info.valid))
                                 .arg(info.deviceType);
        QCOMPARE(typeCheckOutput, line.repeated(typeCheckLines));
    }

    void typeCheckLine()
    {
        SM_A worker("image", "readback");
        SM_B machine(&worker, desiredType, "C3");
        LogCapture log;
        QVERIFY(machine.device_has_valid_type(device(true, 30, "C3")));
        QVERIFY(!machine.device_has_valid_type(device(true, 36, "C3")));
        QVERIFY(!machine.device_has_valid_type(device(false, 30, "C3")));
        QVERIFY(log.texts().isEmpty()); // standard output only
        QVERIFY(machine.device_has_desired_revision(device(true, 30, "C3")));
        QVERIFY(!machine.device_has_desired_revision(device(true, 30, "c3")));
        QVERIFY(!machine.device_has_desired_revision(device(false, 30, "C3")));
    }

    void downloadInEachState_data()
    {
        QTest::addColumn<DeviceInfo>("info");
        QTest::addColumn<bool>("verifyDiffers");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("request");
        QTest::newRow("B1 stays") << DeviceInfo() << false << "B1" << "B1" << 0;
        QTest::newRow("B2 upgrades") << device(true, 30, "C2") << false << "B2" << "B3" << 1;
        QTest::newRow("B4 stays") << device(true, 30, "C3") << false << "B4" << "B4" << 2;
        QTest::newRow("B7 upgrades") << device(true, 30, "C3") << true << "B7" << "B3" << 1;
        QTest::newRow("B8 stays") << device(true, 36, "") << false << "B8" << "B8" << 0;
        QTest::newRow("B9 upgrades") << device(true, 0, "", true) << false << "B9" << "B3" << 1;
    }
    void downloadInEachState()
    {
        QFETCH(DeviceInfo, info);
        QFETCH(bool, verifyDiffers);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, request);
        Fixture f;
        if (info.valid)
            f.connect(info);
        if (verifyDiffers) {
            f.worker.setRequest(0);
            f.send(&SM_A::sig_FwUploadedDiffers);
        }
        QCOMPARE(f.state(), from);
        f.emitted.clear();
        f.machine.do_download();
        QCoreApplication::processEvents();
        QCOMPARE(f.emitted, QStringList{"DoDownload"}); // emitted in every state
        QCOMPARE(f.state(), to);
        QCOMPARE(f.worker.request(), request);
    }

    void verification_data()
    {
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("signalsAfter");
        QTest::newRow("matches") << true << "B6" << QStringList{"FwMatches"};
        QTest::newRow("differs") << false << "B7" << QStringList{"UpgradePossible", "FwDiffers"};
    }
    void verification()
    {
        QFETCH(bool, matches);
        QFETCH(QString, state);
        QFETCH(QStringList, signalsAfter);
        Fixture f;
        f.connect(device(true, 30, "C3"));
        QCOMPARE(f.state(), QStringLiteral("B4"));
        f.emitted.clear();
        f.send(matches ? &SM_A::sig_FwUploadedMatches : &SM_A::sig_FwUploadedDiffers);
        QCOMPARE(f.state(), state);
        QCOMPARE(f.emitted, signalsAfter);
        // Unplugging returns to the start and forgets the device.
        f.send(&SM_A::sig_NoDevConn);
        QCOMPARE(f.state(), QStringLiteral("B1"));
        QVERIFY(!f.machine.connectedDevice().valid);
    }

    // The unit being verified leaves before its result: the worker drops the
    // request with it and no result comes, so the flow starts over and judges
    // whatever is attached next.
    void unitLeavingDuringVerification()
    {
        Fixture f;
        f.connect(device(true, 30, "C3", false, "AAA"));
        QCOMPARE(f.state(), QStringLiteral("B4"));
        QCOMPARE(f.worker.request(), 2);
        QCOMPARE(f.worker.requestSerial(), QStringLiteral("AAA"));
        f.emitted.clear();
        f.send(&SM_A::sig_NoDevConn);
        QCOMPARE(f.state(), QStringLiteral("B1"));
        QCOMPARE(f.emitted, QStringList{"UpgradeImpossible"});
        QVERIFY(!f.machine.connectedDevice().valid);
        // The next unit is judged on its own record.
        f.connect(device(true, 30, "C2", false, "BBB"));
        QCOMPARE(f.state(), QStringLiteral("B2"));
        QCOMPARE(f.machine.connectedDevice().serial, QStringLiteral("BBB"));
    }

    // Why the upgrade cannot go on, from the worker's reports in the order it
    // sends them. In B1 each change is announced once more, so the window can
    // say it; the same reason again is not a change.
    void problems_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<UpgradeProblem>("problem");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("announcements"); // sig_UpgradeImpossible after the start
        using P = UpgradeProblem;
        QTest::newRow("two units") << QStringList{"several"} << P::severalUnits << "B1" << 1;
        QTest::newRow("access denied, then unplugged") << QStringList{"denied", "empty"} << P::none << "B1" << 2;
        QTest::newRow("not a DfuSe boot-loader") << QStringList{"notDfuse"} << P::notDfuseBootLoader << "B1" << 1;
        QTest::newRow("one reason after another") << QStringList{"denied", "several"} << P::severalUnits << "B1"
                                                  << 2;
        QTest::newRow("inspection fails") << QStringList{"one", "inspection fails"} << P::inspectionFailed << "B1"
                                          << 1;
        QTest::newRow("read-protected") << QStringList{"one", "read-protected"} << P::readProtected << "B1" << 1;
        QTest::newRow("failed unit swapped for a good one")
            << QStringList{"one", "inspection fails", "C2"} << P::none << "B2" << 1;
        QTest::newRow("second unit plugged beside an offered one")
            << QStringList{"C2", "several", "left"} << P::severalUnits << "B1" << 1;
        // The unit stays and is read again: it is judged as usual, and the
        // failure stays to be told.
        QTest::newRow("download fails, unit read again")
            << QStringList{"C2", "install", "download fails", "left", "C3", "differs"} << P::downloadFailed << "B7"
            << 1;
        QTest::newRow("download fails, unit read again, old revision")
            << QStringList{"C2", "install", "download fails", "left", "C2"} << P::downloadFailed << "B2" << 1;
        // A download refused for write protection changed nothing: its unit
        // read again is told so and offered no install (announced again in
        // B2), and its removal is an ordinary one.
        QTest::newRow("download refused, unit read again")
            << QStringList{"C2", "install", "download refused", "left", "C2"} << P::writeProtected << "B2" << 2;
        QTest::newRow("download refused, unit unplugged")
            << QStringList{"C2", "install", "download refused", "left", "empty"} << P::none << "B1" << 2;
        QTest::newRow("download tried again") << QStringList{"C2", "install", "download fails", "left", "C2",
                                                             "install"}
                                              << P::none << "B3" << 1;
        QTest::newRow("unit leaves during a download")
            << QStringList{"C2", "install", "download fails", "left", "empty"} << P::transferInterrupted << "B1" << 2;
        QTest::newRow("unit leaves during a verification")
            << QStringList{"C3", "read-back fails", "differs", "empty", "left"} << P::transferInterrupted << "B1" << 1;
        QTest::newRow("unit back after leaving")
            << QStringList{"C2", "install", "download fails", "left", "empty", "one"} << P::none << "B1" << 3;
        QTest::newRow("download completes") << QStringList{"C2", "install", "left", "empty"} << P::none << "B1" << 1;
        // A problem belongs to the unit it was found on.
        QTest::newRow("unplugged well after a failed read-back")
            << QStringList{"C3", "read-back fails", "differs", "polled", "polled", "empty", "left"} << P::none
            << "B1" << 1;
        QTest::newRow("install after a failed read-back")
            << QStringList{"C3", "read-back fails", "differs", "install"} << P::none << "B3" << 0;
        QTest::newRow("failed download's unit swapped for another")
            << QStringList{"C2", "install", "download fails", "left", "C2 of another unit"} << P::none << "B2" << 1;
        QTest::newRow("failed download's unit swapped for a blank one")
            << QStringList{"C2", "install", "download fails", "left", "blank unit"} << P::none << "B9" << 2;
        QTest::newRow("failed download's unit back after another")
            << QStringList{"C2", "install", "download fails", "left", "C2 of another unit", "left", "empty",
                           "one", "C2"}
            << P::downloadFailed << "B2" << 2;
        QTest::newRow("one failed listing while a failed download is shown")
            << QStringList{"C2", "install", "download fails", "left", "C2", "empty", "left", "one", "C2"}
            << P::downloadFailed << "B2" << 3;
        // Each unit keeps its own verdict: a half-written unit is told so
        // when it comes back, whatever other unit was upgraded meanwhile.
        QTest::newRow("half-written unit back after another was upgraded")
            << QStringList{"C2", "install", "download fails", "downloaded", "left", "empty", "one",
                           "C2 of another unit", "install", "downloaded", "left", "empty", "one", "C2"}
            << P::downloadFailed << "B2" << 4;
        QTest::newRow("half-written unit back after another failed as well")
            << QStringList{"C2", "install", "download fails", "downloaded", "left", "empty", "one",
                           "C2 of another unit", "install", "download fails", "downloaded", "left", "empty", "one",
                           "C2"}
            << P::downloadFailed << "B2" << 6;
        QTest::newRow("verification matches after a failed download")
            << QStringList{"C2", "install", "download fails", "left", "C3", "matches"} << P::none << "B6" << 1;
    }
    void problems()
    {
        QFETCH(QStringList, steps);
        QFETCH(UpgradeProblem, problem);
        QFETCH(QString, state);
        QFETCH(int, announcements);

        Fixture f;
        f.emitted.clear();
        for (const QString &step : steps)
            f.step(step);
        QCOMPARE(f.machine.problem(), problem);
        QCOMPARE(f.state(), state);
        QCOMPARE(f.emitted.count("UpgradeImpossible"), announcements);
    }

    // After a download that ended well the window asks for the last step
    // until a unit is judged again, another download starts, or the time for
    // it has passed.
    void lastStep_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("awaiting");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("announcements"); // sig_UpgradeImpossible after the start
        const QStringList written{"C2", "install", "downloaded", "left", "empty"};
        QTest::newRow("written, the unit restarts") << written << true << "B1" << 1;
        QTest::newRow("written unit back") << written + QStringList{"one", "C3"} << false << "B4" << 1;
        QTest::newRow("another unit attached") << written + QStringList{"one", "C2"} << false << "B2" << 1;
        QTest::newRow("written unit not back in time") << written + QStringList{"time passes"} << false << "B1" << 2;
        QTest::newRow("written unit cannot be read")
            << written + QStringList{"one", "inspection fails"} << true << "B1" << 2;
        QTest::newRow("download failed") << QStringList{"C2", "install", "download fails", "downloaded", "left"}
                                         << false << "B1" << 1;
        // The worker dropped the request: the unit was swapped.
        QTest::newRow("nothing written") << QStringList{"C2", "install", "left"} << false << "B1" << 1;
    }
    void lastStep()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, awaiting);
        QFETCH(QString, state);
        QFETCH(int, announcements);

        Fixture f;
        f.emitted.clear();
        const bool expires = steps.removeAll("time passes") > 0;
        f.machine.lastStepTimeout = expires ? 1 : 600000;
        for (const QString &step : steps)
            f.step(step);
        if (expires)
            QTRY_VERIFY_WITH_TIMEOUT(!f.machine.awaitingLastStep(), 10000);
        QCOMPARE(f.machine.awaitingLastStep(), awaiting);
        QCOMPARE(f.state(), state);
        QCOMPARE(f.emitted.count("UpgradeImpossible"), announcements);
    }

    void secondUpgradeRequestsDownloadAgain()
    {
        Fixture f;
        for (int round = 0; round < 2; ++round) {
            f.connect(device(true, 30, "C2"));
            f.machine.do_download();
            QCoreApplication::processEvents();
            QCOMPARE(f.state(), QStringLiteral("B3"));
            QCOMPARE(f.worker.request(), 1);
            f.worker.setRequest(0); // the worker takes it
            f.send(&SM_A::sig_NoDevConn);
            QCOMPARE(f.state(), QStringLiteral("B1"));
        }
    }

    void logLinesFollowActions()
    {
        Fixture f;
        LogCapture log;
        f.machine.addDebugConnections();
        f.connect(device(true, 30, "C2"));
        const QStringList lines = log.texts();
        QCOMPARE(lines.value(0), QStringLiteral("SM_B: Add connections to show emitted signals"));
        QCOMPARE(lines.value(1), QStringLiteral("Device connected with:\n DeviceInfo:\n\tDevice type:\t30\n\tFW_revision:\tC2\n"));
        QCOMPARE(lines.mid(2), (QStringList{"\"SM_B: /sig_DeviceConnected\"", "\"SM_B: /sig_UpgradePossible\"",
                                            "\"SM_B: /sig_DifferingRevision\"",
                                            "\"SM_B: entered B2: Conn. to (DFU-SE) dev. with diff. FW rev.\""}));
    }
};

QTEST_GUILESS_MAIN(TestSM_B)
#include "tst_sm_b.moc"
