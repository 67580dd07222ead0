#include "devicediscovery.h"
#include "dfulisting.h"
#include "logcapture.h"

#include <QtTest>

Q_DECLARE_METATYPE(DfuDeviceCount)
Q_DECLARE_METATYPE(DfuResult)

namespace {

// One line as the tool prints it for an alternate setting.
QString line(const QString &serial, int alt = 0, const QString &mode = QStringLiteral("DFU"),
             const QString &release = QStringLiteral("2200"))
{
    return QStringLiteral("Found %1: [0483:df11] ver=%2, devnum=7, cfg=1, intf=0, path=\"1-1.2\", alt=%3, "
                          "name=\"@Internal Flash  /0x08000000/04*016Kg\", serial=\"%4\"")
        .arg(mode, release, QString::number(alt), serial);
}

// The four lines of one boot-loader, each ended by end.
QString bootLoader(const QString &serial, const QString &end = QStringLiteral("\n"))
{
    QString text;
    for (int alt = 0; alt < 4; ++alt)
        text += line(serial, alt) + end;
    return text;
}

// How the log shows a quoted text: inner quotation marks and carriage returns escaped.
QString quotedInLog(QString text)
{
    text.replace(QLatin1Char('"'), QLatin1String("\\\"")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

const QString banner = QStringLiteral("dfu-util 0.9\n\nCopyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n"
                                      "This program is Free Software and has ABSOLUTELY NO WARRANTY\n\n");

} // namespace

class TestDfuListing : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void discovery_data();
    void discovery();
};

void TestDfuListing::parse_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<DfuDeviceCount>("kind");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("log");

    const QString s = QStringLiteral("376A35623036");
    const QStringList none;
    QTest::newRow("empty output") << QString() << no_dfu_device << none << none;
    QTest::newRow("banner only") << banner << no_dfu_device << none << none;
    QTest::newRow("one boot-loader") << banner + bootLoader(s) << one_dfu_device << QStringList{s} << none;
    QTest::newRow("last line without line end") << bootLoader(s).chopped(1) << one_dfu_device << QStringList{s}
                                                << none;
    QTest::newRow("CR LF line ends") << bootLoader(s, QStringLiteral("\r\n")) << one_dfu_device << QStringList{s}
                                     << none;
    QTest::newRow("lower-case serial") << bootLoader(QStringLiteral("00abcdef")) << one_dfu_device
                                       << QStringList{"00abcdef"} << none;
    QTest::newRow("three lines") << line(s, 0) + "\n" + line(s, 1) + "\n" + line(s, 2) << invalid_dfu_device
                                 << QStringList{s} << none;
    QTest::newRow("five lines") << bootLoader(s) + line(s, 4) << invalid_dfu_device << QStringList{s} << none;
    QTest::newRow("two boot-loaders") << bootLoader("A1") + bootLoader("B2") << multiple_dfu_devices
                                      << QStringList{"A1", "B2"} << none;
    QTest::newRow("only the last entry is compared")
        << line("A1") + "\n" + line("A1") + "\n" + line("B2") + "\n" + line("B2") + "\n" + line("A1")
        << multiple_dfu_devices << QStringList{"A1", "B2", "A1"} << none;
    QTest::newRow("serial not hexadecimal")
        << bootLoader(s) + line("12XY") + "\n" + bootLoader(s) << no_dfu_device << QStringList{s}
        << QStringList{quotedInLog(line("12XY"))};
    QTest::newRow("empty serial") << line("") + "\r\n" + bootLoader(s) << no_dfu_device << none
                                  << QStringList{quotedInLog(line("") + "\r")};
    QTest::newRow("other release ignored") << bootLoader(s) + line("B2", 0, "DFU", "2201") << one_dfu_device
                                           << QStringList{s} << none;
    QTest::newRow("run-time device ignored") << line("B2", 0, "Runtime") + "\n" + bootLoader(s) << one_dfu_device
                                             << QStringList{s} << none;
    QTest::newRow("boot-loader text not at line start")
        << " " + line(s) + "\n" + bootLoader("B2") << one_dfu_device << QStringList{"B2"} << none;
    QTest::newRow("other product ignored")
        << QString(line(s)).replace("df11", "df12") + "\n" + bootLoader("B2") << one_dfu_device
        << QStringList{"B2"} << none;
}

void TestDfuListing::parse()
{
    QFETCH(QString, output);
    QFETCH(DfuDeviceCount, kind);
    QFETCH(QStringList, serials);
    QFETCH(QStringList, log);

    LogCapture capture;
    const DfuListing listing = parseDfuList(output);
    QCOMPARE(listing.kind, kind);
    QCOMPARE(listing.serials, serials);
    QCOMPARE(capture.texts(QtDebugMsg), log);
    QCOMPARE(capture.texts().size(), log.size());
}

// Why a poll finds no usable unit, from the tool's exit code and listing;
// only one unit on four lines is usable, whatever else the listing shows.
void TestDfuListing::discovery_data()
{
    QTest::addColumn<DfuResult>("run");
    QTest::addColumn<DiscoveryOutcome>("outcome");
    QTest::addColumn<QStringList>("serials");

    const QString s = QStringLiteral("376A35623036");
    const auto ok = [](const QString &output) { return DfuResult{0, output}; };
    using O = DiscoveryOutcome;
    QTest::newRow("one unit") << ok(banner + bootLoader(s)) << O::oneUnit << QStringList{s};
    QTest::newRow("empty bus") << ok(banner) << O::noUnit << QStringList();
    QTest::newRow("unit running its firmware") << ok(line(s, 0, "Runtime")) << O::noUnit << QStringList();
    QTest::newRow("two units") << ok(bootLoader("A1") + bootLoader("B2")) << O::severalUnits
                               << QStringList{"A1", "B2"};
    QTest::newRow("three lines") << ok(line(s, 0) + "\n" + line(s, 1) + "\n" + line(s, 2))
                                 << O::notDfuseBootLoader << QStringList{s};
    QTest::newRow("boot-loader of another release")
        << ok(line(s, 0, "DFU", "2201") + "\r\n") << O::notDfuseBootLoader << QStringList();
    QTest::newRow("boot-loader without a readable serial")
        << ok(banner + bootLoader("12XY")) << O::notDfuseBootLoader << QStringList();
    // A unit listed beside a device the system denies is still not usable.
    QTest::newRow("access denied") << DfuResult{77, bootLoader(s)} << O::accessDenied << QStringList();
    QTest::newRow("several devices") << DfuResult{75, QString()} << O::severalUnits << QStringList();
    QTest::newRow("not a DfuSe boot-loader") << DfuResult{76, QString()} << O::notDfuseBootLoader
                                             << QStringList();
    QTest::newRow("transfer failure") << DfuResult{74, bootLoader(s)} << O::noUnit << QStringList();
    QTest::newRow("tool crashed") << DfuResult{-1, QString()} << O::noUnit << QStringList();
}

void TestDfuListing::discovery()
{
    QFETCH(DfuResult, run);
    QFETCH(DiscoveryOutcome, outcome);
    QFETCH(QStringList, serials);

    LogCapture capture; // the debug line of an unreadable serial
    const DfuDeviceList devices = dfuDeviceList(run);
    QCOMPARE(devices.outcome, outcome);
    QCOMPARE(devices.status, outcome == DiscoveryOutcome::oneUnit ? 0 : 1);
    QCOMPARE(devices.serials, serials);
}

QTEST_APPLESS_MAIN(TestDfuListing)
#include "tst_dfulisting.moc"
