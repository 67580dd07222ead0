// The real program in device mode, unmodified, on the emulated USB bus: each
// course starts it in a private X server with the bus holding the course's
// units, acts as the user does (plugging, unplugging, clicking, keys) and
// reads the program's log and the window probe's lines in order. The steps
// and the units are described in courserunner.h.
#include "courserunner.h"
#include "preloadenvironment.h"
#include "usbtestenvironment.h"
#include "xserver.h"

#include <QtTest>

#include <memory>

namespace {

using Units = QStringList;
using Steps = QStringList;

// Used only with an absent step, which still passes when the program's wording changes, so this
// text has to be kept equal to the program's by hand.
const QString noDeviceText = "probe status: The USB cable must have a 'Micro B' plug and a 'Type A' plug.";
// Becomes one part of a both step, whose parts are separated by a vertical bar, so the wording
// itself must not contain one.
const QString writingText = "probe status: Writing the new firmware. Do not unplug the cable or switch the unit off.";
const QString lastStepText = "probe status: The firmware is written. Last step: turn the unit off, start it in "
                             "boot-loader mode again (step 2) and leave the cable in: the tool then checks it.";

// The whole road of one upgrade, from the click on: the download, with the
// warning not to unplug, the unit leaving for its new firmware while the
// window asks for the last step (never the cable hint, which would read as
// a failure), started again in boot-loader mode a few seconds later,
// verified, "Done", and the image in its flash.
Steps installAndReturn(int port)
{
    // The port is the unit's place in the row's units list, counted from 1: with {"st-device
    // denied", "old"} the M50 is on port 2.
    const QString unit = QString::number(port);
    // The caller must already have matched the enabled button, since the list starts with the
    // click. Every expect searches on from the last match, so the order of the lines is itself
    // tested. The absent step covers the output from the last both step through the 3 s wait, and
    // it has to come before the replug, which starts the next round of output.
    return {"click",
            "expect Install clicked",
            "expect SM_B: entered B3",
            "both probe bar: shown \"Upgrading firmware\" | SM_A: /sig_FwDownloading | " + writingText,
            "expect SM_A: /sig_FwDownloaded",
            "both SM_B: entered B1 | " + lastStepText + " | probe bar: hidden",
            "state " + unit + " present=0 attached=0 firmware=1",
            "wait 3000",
            "absent " + noDeviceText,
            "bus replug " + unit,
            "expect SM_A: /sig_readingInfo",
            "expect SM_B: entered B4",
            "expect SM_A: /sig_FwUploading",
            "expect Uploaded FW matches",
            "expect SM_B: entered B6",
            "expect probe status: Connected to an M50 with firmware version C3",
            "expect probe bar: shown full \"Done. Disconnect USB cable.\"",
            "flash " + unit + " image"};
}

} // namespace

// Runs the real program through a table of courses. The X server is started once and shared by the
// courses, while each course gets its own temporary directory, bus and program process. A row of
// the table holds units and steps; the runner carries out the steps one after another and the
// first error fails the row. The program's output is kept past the end of the runner, so that it
// can be printed when a row has failed.
class TestDeviceMode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void courses_data();
    void courses();
    void cleanup();

private:
    // Stays null when initTestCase skips, because the server is started only after the client tool
    // has been found usable.
    std::unique_ptr<XServer> display_;
    // Filled when courses() returns, by whichever way, and read and emptied by cleanup().
    QString output_;
};

// Qt Test runs this once before the first row; a skip or a failure here keeps all the courses from
// running.
void TestDeviceMode::initTestCase()
{
    QString reason = UsbTestEnvironment::clientUnavailableReason(M50_DFU_UTIL_PATH, {"-V"});
    if (!reason.isEmpty()) {
        // Has to come before QSKIP, which returns from the function.
        UsbTestEnvironment::skipAll(reason);
        QSKIP(qPrintable(reason));
    }
    display_ = std::make_unique<XServer>();
    // An empty display name means the server did not come up; its own error text becomes the
    // failure message.
    QVERIFY2(!display_->display().isEmpty(), qPrintable(display_->errors()));
}

// Qt Test calls this before courses() and then runs courses() once for each row. An absent step
// sees only the output after the last match, so where it stands in a row decides what it covers; a
// wait before it gives an unwanted line time to appear.
void TestDeviceMode::courses_data()
{
    // QFETCH finds the columns by these names. Both types are aliases of QStringList, so units and
    // steps put in the wrong order in a row would still compile.
    QTest::addColumn<Units>("units");
    QTest::addColumn<Steps>("steps");

    // The plain upgrade: a unit with C2 is read, offered the install button in B2, and then taken
    // through the whole installation to C3.
    QTest::newRow("upgrade") << Units{"old"}
                             << Steps{"expect SM_A: /sig_readingInfo",
                                      "expect SM_A: /sig_DevConn",
                                      "expect SM_B: entered B2",
                                      "expect probe status: Connected to an M50 with firmware version C2",
                                      "expect probe button: enabled"}
                                    + installAndReturn(1) + Steps{"quit"};

    // A real unit's pace: the bar follows the download and the read-back.
    QTest::newRow("upgrade, the bar following the unit")
        << Units{"old realistic"}
        << Steps{"expect SM_B: entered B2", "expect probe button: enabled", "click", "expect SM_A: /sig_FwDownloading",
                 "bar-rises SM_A: /sig_FwDownloaded", "expect SM_B: entered B1", "expect probe bar: hidden",
                 "state 1 present=0 attached=0 firmware=1", "wait 3000", "bus replug 1", "expect SM_B: entered B4",
                 "bar-rises SM_A: /sig_FwUploadedMatches",
                 "expect probe bar: shown full \"Done. Disconnect USB cable.\"", "flash 1 image", "quit"};

    // A unit that already holds the image is read back without a click: B4 leads to B6 when the
    // contents match. The bar and the match line come in no fixed order, hence the both step. No
    // button is expected on this road.
    QTest::newRow("same revision") << Units{"same"}
                                   << Steps{"expect SM_B: entered B4",
                                            "expect probe status: Connected to an M50.",
                                            "both probe bar: shown | Uploaded FW matches",
                                            "expect SM_B: entered B6",
                                            "expect probe status: Connected to an M50 with firmware version C3",
                                            "expect probe bar: shown full \"Done. Disconnect USB cable.\"",
                                            "absent SM_A: /sig_FwDownloading",
                                            "flash 1 loaded",
                                            "quit"};

    // The firmware's name alone does not settle the matter: the unit reports C3 as the image does,
    // yet one differing byte leads from B4 to B7 instead of B6. The button is offered again, and
    // as nobody clicks, the flash must still be as loaded.
    QTest::newRow("read-back differs in one byte")
        << Units{"differs"}
        << Steps{"expect SM_B: entered B4",
                 "expect Uploaded FW does not match",
                 "expect SM_B: entered B7",
                 "expect probe status: This M50's firmware has the same name (C3) as the tool's but different "
                 "contents. Click \"4. Click here to start upgrade\" to write the tool's firmware again.",
                 "expect probe button: enabled",
                 "expect probe bar: hidden",
                 "flash 1 loaded",
                 "quit"};

    // The status line is matched after B8, so the absent steps start behind it. "SM_B: entered B"
    // is a prefix of every such state line and therefore rules out a move to any further state
    // during the 2 s.
    QTest::newRow("other product") << Units{"other"}
                                   << Steps{"expect device_has_valid_type(30): valid 1, device_type: 36",
                                            "expect SM_B: entered B8",
                                            "expect probe status: Connected to an M6.",
                                            "wait 2000",
                                            "absent probe button: enabled",
                                            "absent SM_B: entered B",
                                            "quit"};

    // The type counts as valid (valid 1) although its number, 0, belongs to no known product. The
    // unit ends in B8 like another product's, but is shown as N/A.
    QTest::newRow("unknown product") << Units{"unknown"}
                                     << Steps{"expect Unknown device type according to OTP info",
                                              "expect device_has_valid_type(30): valid 1, device_type: 0",
                                              "expect SM_B: entered B8",
                                              "expect probe status: Connected to an N/A.",
                                              "wait 2000",
                                              "absent probe button: enabled",
                                              "absent SM_B: entered B",
                                              "quit"};

    // An erased OTP leads to B9, apart from the B8 of an unknown type. The flash is erased as
    // well, so neither a product nor a firmware version can be shown.
    QTest::newRow("blank OTP") << Units{"blank"}
                               << Steps{"expect SM_B: entered B9",
                                        "expect probe status: Connected to an N/A with unknown firmware version.",
                                        "wait 2000",
                                        "absent probe button: enabled",
                                        "absent SM_B: entered B",
                                        "absent device_has_valid_type",
                                        "quit"};

    // The product still comes out as M50 while the version is unknown, and the upgrade is offered
    // in B2 just as for an old revision. The course stops at the offer and writes nothing.
    QTest::newRow("erased flash") << Units{"erased"}
                                  << Steps{"expect SM_B: entered B2",
                                           "expect probe status: Connected to an M50 with unknown firmware version.",
                                           "expect probe button: enabled",
                                           "quit"};

    // Goes through the whole installation, not just the first reading, so that the download and
    // the read-back are also tried with such names.
    QTest::newRow("junk after the layout string") << Units{"old junk-names"}
                                                  << Steps{"expect SM_B: entered B2",
                                                           "expect probe status: Connected to an M50 with firmware "
                                                           "version C2",
                                                           "expect probe button: enabled"}
                                                         + installAndReturn(1) + Steps{"quit"};
    // With two units plugged in, the program must not even start reading. After port 1 is
    // unplugged, the states tell which unit was read: "same" on port 2 gives B4 and B6, where
    // "old" would have given B2.
    QTest::newRow("two units, then one") << Units{"old", "same"}
                                         << Steps{"wait 3000",
                                                  "absent SM_A: /sig_readingInfo",
                                                  "absent SM_B: entered B",
                                                  "bus unplug 1",
                                                  "expect SM_A: /sig_readingInfo",
                                                  "expect SM_B: entered B4",
                                                  "expect SM_B: entered B6",
                                                  "quit"};

    // The other ST device must neither count as a second unit, which would stop the reading as in
    // the course before, nor bring up the hint about the rules file, although access to it is
    // refused. The M50 is on port 2 here.
    QTest::newRow("an ST device beside the unit")
        << Units{"st-device denied", "old"}
        << Steps{"expect SM_B: entered B2", "expect probe status: Connected to an M50 with firmware version C2",
                 "expect probe button: enabled", "absent 50-veltrin-m50-dfu.rules"}
               + installAndReturn(2) + Steps{"quit"};

    // 600 of about 1100 transfers puts the unplugging near the middle of the download. Both
    // download lines are matched only afterwards, which works because the output is kept and the
    // last match has not moved. sig_FwDownloaded also comes after a broken download, so the
    // failure shows in the bar and the status line. The half-written unit is then read back, found
    // different, and upgraded in full.
    QTest::newRow("unplugged during the download")
        << Units{"old"}
        << Steps{"expect SM_B: entered B2", "expect probe button: enabled", "click", "unplug-after 1 600",
                 "expect SM_A: /sig_FwDownloading", "expect SM_A: /sig_FwDownloaded", "expect SM_B: entered B1",
                 "expect probe button: disabled", "expect probe bar: shown \"Upgrade failed\"",
                 "expect probe status: The connection was lost: the new firmware is not complete, and the unit will "
                 "not work yet. Nothing is broken: start it in boot-loader mode (steps 1 and 2) and plug it in "
                 "again.",
                 "wait 1000", "bus replug 1", "expect SM_A: /sig_readingInfo",
                 "expect SM_B: entered B4", "expect Uploaded FW does not match", "expect SM_B: entered B7",
                 "expect probe button: enabled"}
               + installAndReturn(1) + Steps{"quit"};

    // Each plugging-in may cause one failed read and no retries. The count steps look at the whole
    // output, unlike absent: still one exit after 4 s with the unit left in, and two after it was
    // unplugged and plugged in again. The last expect can follow the program's end, since its
    // output remains.
    QTest::newRow("read-protected") << Units{"old protected"}
                                    << Steps{"expect SM_A: /sig_readingInfo",
                                             "expect Exit with 74",
                                             "wait 4000",
                                             "count 1 Exit with 74",
                                             "absent SM_B: entered B",
                                             "absent probe status: Connected",
                                             "bus unplug 1",
                                             "wait 1500",
                                             "bus replug 1",
                                             "expect SM_A: /sig_readingInfo",
                                             "expect Exit with 74",
                                             "wait 2000",
                                             "count 2 Exit with 74",
                                             "close",
                                             "ended 0",
                                             "expect app.exec() returns: 0"};

    // The swap is made just after a poll has read port 1, so the click can arrive while the
    // program still takes the first unit to be there. The second unit must not be written in its
    // place: after 5 s its flash is as loaded and it is still in the boot-loader, with firmware=0.
    QTest::newRow("swapped while the click is on its way")
        << Units{"old", "old later"}
        << Steps{"expect SM_B: entered B2", "expect probe button: enabled", "between-polls 1", "bus unplug 1",
                 "bus replug 2", "click", "expect Install clicked", "wait 5000", "flash 2 loaded",
                 "state 2 present=1 attached=1 firmware=0", "quit"};

    // The realistic pace keeps the download going beyond the 3 s wait. Status 0 alone would not
    // show that the writing was finished, so the unit is examined after the program has ended: it
    // must have left for its firmware with the whole image in flash. The row has no quit, as the
    // program is already gone.
    QTest::newRow("Escape during the download")
        << Units{"old realistic"}
        << Steps{"expect SM_B: entered B2", "expect probe button: enabled", "click", "expect SM_A: /sig_FwDownloading",
                 "wait 3000", "key Escape", "expect Msg-handler reset", "expect Trying to stop sm_A", "close",
                 "ended 0", "state 1 present=0 attached=0 firmware=1", "flash 1 image"};

    // The window's close button during the download does what the quit
    // keys do: the window stays and says so, the unit gets the whole image.
    QTest::newRow("close during the download")
        << Units{"old realistic"}
        << Steps{"expect SM_B: entered B2", "expect probe button: enabled", "click", "expect SM_A: /sig_FwDownloading",
                 "wait 3000", "close", "expect Close requested while the firmware is written",
                 "expect probe bar: shown \"Upgrading firmware: the program ends when it is done\"",
                 "expect SM_A: /sig_FwDownloaded", "expect probe bar: shown full \"Upgrade finished: the window closes\"",
                 "ended 0", "state 1 present=0 attached=0 firmware=1", "flash 1 image"};

    // A signal must not cut the writing short either: the program has the usual 30 s to end, and
    // the unit must hold the complete image by then.
    QTest::newRow("SIGTERM during the download")
        << Units{"old realistic"}
        << Steps{"expect SM_B: entered B2", "expect probe button: enabled", "click", "expect SM_A: /sig_FwDownloading",
                 "wait 3000", "terminate", "ended 0", "state 1 present=0 attached=0 firmware=1", "flash 1 image"};

    // A unit that answers every UPLOAD 2 s late, inside the tool's time-out
    // for each transfer, would hold the read-back for twelve minutes: it is
    // ended at its deadline and judged failed, and a window closed during
    // such a read ends the program by that deadline too.
    QTest::newRow("slow unit") << Units{"same"}
                               << Steps{"bus fault 1 slow-upload 2000000",
                                        "expect SM_B: entered B4",
                                        "expect SM_A: /sig_FwUploading",
                                        "expect did not end within its deadline",
                                        "expect Exit with -2",
                                        "expect Uploaded FW does not match",
                                        "expect SM_B: entered B7",
                                        "expect probe button: enabled",
                                        "bus unplug 1",
                                        "wait 1500",
                                        "bus replug 1",
                                        "expect SM_B: entered B4",
                                        "expect SM_A: /sig_FwUploading",
                                        "close",
                                        "expect app.exec() returns: 0",
                                        "ended 0 60",
                                        "expect did not end within its deadline"};

    // The unit stays plugged in while access is granted, so reaching B2 shows that the program
    // keeps trying a refused unit and needs no replug.
    QTest::newRow("access denied") << Units{"old denied"}
                                   << Steps{"expect 50-veltrin-m50-dfu.rules",
                                            "wait 2000",
                                            "absent SM_A: /sig_readingInfo",
                                            "absent SM_B: entered B",
                                            "absent probe status: Connected",
                                            "bus deny 1 off",
                                            "expect SM_B: entered B2",
                                            "quit"};
}

// The checking macros return from the function when they fail or skip, so cleaning up is left to
// destructors, and the order of the declarations matters.
void TestDeviceMode::courses()
{
    QFETCH(Units, units);
    QFETCH(Steps, steps);

    // Declared before the runner, so that the directory is removed only after the runner has been
    // destroyed.
    QTemporaryDir temporary(QDir::tempPath() + "/dm");
    QVERIFY(temporary.isValid());
    // The values follow the order of the fields in Paths. All of them are QStrings, so the
    // compiler would not notice two that were swapped.
    const CourseRunner::Paths paths{M50_PROGRAM_PATH, M50_USB_BUS_SERVER_PATH, M50_CLOSEWINDOW_PATH,
                                    M50_WINDOW_PROBE_PATH, M50_ASSET_DIR "/firmware.bin"};
    CourseRunner course(paths, display_->display(), temporary.path());
    // Copies the output on every way out of the function, early returns included. It is declared
    // after the runner and so runs while the runner still exists.
    const auto keepOutput = qScopeGuard([&] { output_ = course.output(); });

    // The bus has to be there before the program starts; without it the program would run off the
    // bus.
    QString error = course.setUpUnits(units);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = course.startProgram();
    // The tool may run under the preload where the program cannot (another
    // build's sanitizer runtime, say): that is this machine, not the program.
    if (const std::string failure = PreloadEnvironment::preloadFailure(course.output().toStdString());
        !error.isEmpty() && !failure.empty()) {
        // Reached only when the start failed and the output shows a preload failure; any other
        // failed start goes on to the check below and fails the row.
        UsbTestEnvironment::skipAll(QString::fromStdString(failure));
        QSKIP(failure.c_str());
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Stops at the first error, because later steps build on the position in the output and the
    // plugged state that earlier ones left.
    for (const QString &step : steps) {
        error = course.run(step);
        QVERIFY2(error.isEmpty(), qPrintable(step + ": " + error));
    }
    // Requires the program to have ended, so every row has to bring it to an end itself, with quit
    // or with an ended step.
    error = course.finish();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Qt Test calls this after each row, when the runner of courses() is already gone.
void TestDeviceMode::cleanup()
{
    if (QTest::currentTestFailed())
        std::fprintf(stderr, "--- the program's output ---\n%s--- end ---\n", qPrintable(output_));
    // Otherwise a later row that fails before its runner exists would print the output of an
    // earlier one.
    output_.clear();
}

// A core application is enough, as the windows belong to the separate program process.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Created after the application object and thus destroyed before it, together with the X
    // server it owns.
    TestDeviceMode test;
    // qExec returns the number of failed tests, in which a skipped run looks like a passed one;
    // its result therefore goes through the helper that was also told of the skips.
    return UsbTestEnvironment::exitCode(QTest::qExec(&test, argc, argv));
}

#include "tst_devicemode.moc"
