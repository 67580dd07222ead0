#include "guisettings.h"
#include "logcapture.h"
#include "readtextfileerror.h"

#include <QtTest>

class TestGuiSettings : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void color_data();
    void color();
    void findLabel();
    void printsInTheLog();
    void settingsFile();
    void settingsFileMissing();
};

// Each text is compared through GuiSettings::toString, which shows every field.
void TestGuiSettings::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString empty = QStringLiteral("GUI settings:\n");
    QTest::newRow("empty object") << "{}" << empty;
    QTest::newRow("not JSON") << "labels: none" << empty;
    QTest::newRow("empty text") << "" << empty;
    QTest::newRow("top level is an array") << R"([{"labels": [{"id": "a"}]}])" << empty;
    QTest::newRow("arrays of another type") << R"({"labels": {"id": "a"}, "circles": "none"})" << empty;
    QTest::newRow("label without members") << R"({"labels": [{}]})"
                                           << empty + "\tLabel '': (-1,-1) {} font='':-1: ''\n";
    QTest::newRow("element not an object") << R"({"labels": [7, null]})"
                                           << empty + "\tLabel '': (-1,-1) {} font='':-1: ''\n"
                                                      "\tLabel '': (-1,-1) {} font='':-1: ''\n";
    QTest::newRow("all label members") << R"({"labels": [{"text": "T", "white": false, "create": true,
                                             "font": "Inter", "size": 12, "position": {"y": 5, "x": 7},
                                             "id": "a", "other": 1}]})"
                                       << empty + "\tLabel 'a': (7,5) {not-white} font='Inter':12: 'T'\n";
    QTest::newRow("position with x only") << R"({"labels": [{"id": "a", "position": {"x": 10}}]})"
                                          << empty + "\tLabel 'a': (10,-1) {} font='':-1: ''\n";
    QTest::newRow("position not an object") << R"({"labels": [{"id": "a", "position": 10}]})"
                                            << empty + "\tLabel 'a': (-1,-1) {} font='':-1: ''\n";
    QTest::newRow("wrongly typed members")
        << R"({"labels": [{"id": 5, "create": "false", "white": 1, "size": "12", "font": true,
               "text": ["x"], "position": {"x": "3", "y": null}}]})"
        << empty + "\tLabel '': (0,0) {not-white no-create} font='':0: ''\n";
    QTest::newRow("fractional size") << R"({"labels": [{"id": "a", "size": 12.5}]})"
                                     << empty + "\tLabel 'a': (-1,-1) {} font='':0: ''\n";
    QTest::newRow("no-create only") << R"({"labels": [{"id": "8b2", "create": false, "white": true}]})"
                                    << empty + "\tLabel '8b2': (-1,-1) {no-create} font='':-1: ''\n";
    QTest::newRow("placeholders in texts stay") << R"({"labels": [{"id": "%2", "text": "%1 and %9"}]})"
                                                << empty + "\tLabel '%2': (-1,-1) {} font='':-1: '%1 and %9'\n";
    QTest::newRow("raw control characters in a string")
        << "{\"labels\": [{\"id\": \"a\", \"text\": \"one\r\ntwo\tthree\"}]}"
        << empty + "\tLabel 'a': (-1,-1) {} font='':-1: 'one\r\ntwo\tthree'\n";
    // Repeated keys: the last value counts, and no earlier array or object is lost in memory.
    QTest::newRow("repeated arrays") << R"({"labels": [{"id": "a"}], "circles": [], "labels": [{"id": "b"}]})"
                                     << empty + "\tLabel 'b': (-1,-1) {} font='':-1: ''\n";
    QTest::newRow("repeated members of a label")
        << R"({"labels": [{"id": "a", "position": {"x": 1, "x": 2}, "id": "b", "position": {"y": 3}}]})"
        << empty + "\tLabel 'b': (-1,3) {} font='':-1: ''\n";
    QTest::newRow("repeated key spelled with escapes")
        << R"({"\u00000": [], "lab\u0065ls": [{"id": "a"}], "labels": [[]], "l\abels": [{"id": "c"}]})"
        << empty + "\tLabel 'c': (-1,-1) {} font='':-1: ''\n";
    QTest::newRow("repeated key: an unpaired surrogate is a replacement character")
        << "{\"\\udc00\": [{\"id\": \"a\"}], \"labels\": [{\"id\": \"b\"}], \"\xef\xbf\xbd\": [[]]}"
        << empty + "\tLabel 'b': (-1,-1) {} font='':-1: ''\n";
    QTest::newRow("repeated key in a malformed text") << R"({"circles": [{"center": {}, "center": {}}], "labels")"
                                                      << empty;
    QTest::newRow("circle without members") << R"({"circles": [{}]})"
                                            << empty + "\tCircle '': (0,0), r=0, w=0, color=#ff000000\n";
    QTest::newRow("circles before labels, in file order")
        << R"({"labels": [{"id": "l"}], "circles": [{"name": "a", "center": {"x": 1, "y": 2}, "radius": 3,
               "pen_width": 4, "color": "#60FF4040"}, {"name": "b", "center": {"x": 9}}]})"
        << empty + "\tCircle 'a': (1,2), r=3, w=4, color=#60ff4040\n"
                   "\tCircle 'b': (9,0), r=0, w=0, color=#ff000000\n"
                   "\tLabel 'l': (-1,-1) {} font='':-1: ''\n";
}

void TestGuiSettings::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    LogCapture capture;
    const GuiSettings settings = GuiSettings::parse(text);
    QVERIFY(settings.valid);
    QCOMPARE(settings.toString(), expected);
    QVERIFY(capture.lines().isEmpty());
}

void TestGuiSettings::color_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRgb>("argb");
    QTest::newRow("absent") << "" << false << QRgb(0);
    QTest::newRow("alpha first") << R"("color": "#60FF4040")" << true << QRgb(0x60FF4040);
    QTest::newRow("six digits") << R"("color": "#FF4040")" << true << QRgb(0xFFFF4040);
    QTest::newRow("colour name") << R"("color": "red")" << true << QRgb(0xFFFF0000);
    QTest::newRow("five digits") << R"("color": "#FF404")" << false << QRgb(0);
    QTest::newRow("no colour") << R"("color": "sky")" << false << QRgb(0);
    QTest::newRow("a number") << R"("color": 255)" << false << QRgb(0);
}

void TestGuiSettings::color()
{
    QFETCH(QString, member);
    QFETCH(bool, valid);
    QFETCH(QRgb, argb);
    const GuiSettings settings = GuiSettings::parse(QStringLiteral("{\"circles\": [{%1}]}").arg(member));
    QCOMPARE(settings.circles.size(), 1);
    QCOMPARE(settings.circles[0].color.isValid(), valid);
    if (valid)
        QCOMPARE(settings.circles[0].color.rgba(), argb);
}

void TestGuiSettings::findLabel()
{
    const GuiSettings settings = GuiSettings::parse(
        R"({"labels": [{"id": "9", "text": "first"}, {"id": "status", "text": "s"}, {"id": "9", "text": "second"}]})");
    LogCapture capture;
    QCOMPARE(::findLabel(settings, "9")->text, QStringLiteral("first"));
    QCOMPARE(labelText(settings, "status"), QStringLiteral("s"));
    QVERIFY(capture.lines().isEmpty());

    QVERIFY(!::findLabel(settings, "Status"));
    QCOMPARE(labelText(settings, "9 "), QString());
    QCOMPARE(labelText(GuiSettings(), ""), QString());
    QCOMPARE(capture.texts(QtWarningMsg), QStringList({
                                              "No matching label with id \"Status\" found",
                                              "No matching label with id \"9 \" found",
                                              "No matching label with id \"\" found",
                                          }));
    QCOMPARE(capture.lines().size(), 3);
}

void TestGuiSettings::printsInTheLog()
{
    const GuiSettings settings = GuiSettings::parse(
        R"({"circles": [{"name": "c"}], "labels": [{"id": "a", "text": "x\ny"}]})");
    LogCapture capture;
    qDebug().noquote() << settings.circles[0] << settings.labels[0] << QStringLiteral("plain");
    qDebug() << settings << QStringLiteral("quoted");
    QCOMPARE(capture.texts(QtDebugMsg),
             QStringList({"\"Circle 'c': (0,0), r=0, w=0, color=#ff000000\" \"Label 'a': (-1,-1) {} font='':-1: "
                          "'x\\ny'\" plain",
                          "GUI settings:\n\tCircle 'c': (0,0), r=0, w=0, color=#ff000000\n\tLabel 'a': (-1,-1) {} "
                          "font='':-1: 'x\ny'\n \"quoted\""}));
    QCOMPARE(GuiSettings().toString(), QStringLiteral("GUI settings:\n\tInvalid\n"));
}

// The settings file the program embeds: every label and circle in file order.
void TestGuiSettings::settingsFile()
{
    const GuiSettings settings = GuiSettings::readFile(QStringLiteral(M50_SETTINGS_FILE));
    QVERIFY(settings.valid);

    struct Expected
    {
        const char *id;
        const char *text; // "\r\n" where the file breaks the line inside the string
        int x, y;
        bool create;
    };
    const Expected labels[] = {
        {"2",
         "<span style=\"font-size:20pt\">\r\n<span style=\"color:#FFFFFF; font-weight:bold;\">Firmware "
         "upgrade</span>\n<br>\r\n<span style=\"font-weight:bold\">%1</span>\r\n</span>",
         37, 32, true},
        {"4", "<span style=\"font-size:20pt\">\r\nFirmware version:\n<br>\r\n%1</span>", 400, 32, true},
        {"5", "Follow the steps below\nto upgrade your product.", 37, 270, true},
        {"7a", "1. Turn off the device", 37, 320, true},
        {"7b",
         "2. Hold the rightmost button\n    under the display while\n    pushing the TEST button\n    for 1 second",
         37, 350, true},
        {"9", "3. Connect USB cable", 37, 428, true},
        {"8b2", "4. Click here to start upgrade", -1, -1, false},
        {"status_noDev",
         "<span style=\"color:#000000; font-size:9pt\">\r\nThe USB cable must have a 'Micro B' plug and a 'Type A' "
         "plug.</span>",
         37, 483, true},
        {"status_devConn", "<span style=\"color:#000000; font-size:9pt\">\r\nConnected to an %1.</span>", -1, -1,
         false},
        {"status_devRev",
         "<span style=\"color:#000000; font-size:9pt\">\r\nConnected to an %1 with firmware version %2</span>", -1,
         -1, false},
        {"status_devRevUnknown",
         "<span style=\"color:#000000; font-size:9pt\">\r\nConnected to an %1 with unknown firmware version.</span>",
         -1, -1, false},
        {"status_downloading",
         "<span style=\"color:#000000; font-size:9pt; font-weight:bold\">\r\nWriting the new firmware. Do not unplug the cable or switch the unit off.</span>", -1, -1, false},
        {"status_lastStep",
         "<span style=\"color:#000000; font-size:9pt\">\r\nThe firmware is written. Last step: turn the unit off, start it in<br>boot-loader mode again (step 2) and leave the cable in: the tool then checks it.</span>", -1, -1, false},
        {"status_severalDevs",
         "<span style=\"color:#000000; font-size:9pt\">\r\nNothing was changed. More than one unit in boot-loader mode is connected:<br>unplug all but the one you want to upgrade.</span>", -1, -1, false},
        {"status_accessDenied",
         "<span style=\"color:#000000; font-size:9pt\">\r\nNothing was changed on the unit. This computer does not let the tool open it yet.<br>Unplug the cable and plug it in again; if that fails, log out and in; last, reinstall the tool.</span>", -1, -1, false},
        {"status_notDfuse",
         "<span style=\"color:#000000; font-size:9pt\">\r\nNothing was changed. The connected device is not a flash unit in boot-loader mode.<br>Connect only your unit, started in boot-loader mode (steps 1 and 2).</span>", -1, -1, false},
        {"status_readFailed",
         "<span style=\"color:#000000; font-size:9pt\">\r\nNothing was changed on the unit, but it could not be read.<br>Unplug it, start it in boot-loader mode (steps 1 and 2) and plug it in again.</span>", -1, -1, false},
        {"status_readProtected",
         "<span style=\"color:#000000; font-size:9pt\">\r\nNothing was changed. The unit's memory is read-protected: this tool cannot upgrade it.<br>Contact Veltrin service: Ctrl+L, then \"save output\", gives the file to send them.</span>", -1, -1, false},
        {"status_writeProtected",
         "<span style=\"color:#000000; font-size:9pt\">\r\nNothing was changed. Part of the unit's memory is write-protected: this tool cannot<br>upgrade it. Contact Veltrin service: Ctrl+L, then \"save output\", gives the file to send.</span>", -1, -1, false},
        {"status_downloadFailed",
         "<span style=\"color:#000000; font-size:9pt\">\r\nThe new firmware is not complete, so the unit will not work until it is written again.<br>Nothing is broken: leave the cable in and click step 4 to repeat the write.</span>", -1, -1, false},
        {"status_fwDiffers",
         "<span style=\"color:#000000; font-size:9pt\">\r\nThis %1's firmware has the same name (%2) as the tool's but different contents.<br>Click \"4. Click here to start upgrade\" to write the tool's firmware again.</span>", -1, -1, false},
        {"status_unitLeft",
         "<span style=\"color:#000000; font-size:9pt\">\r\nThe connection was lost: the new firmware is not complete, and the unit will not work yet.<br>Nothing is broken: start it in boot-loader mode (steps 1 and 2) and plug it in again.</span>", -1, -1, false},
        {"status_toolUnavailable",
         "<span style=\"color:#000000; font-size:9pt\">\r\nCould not prepare the USB tool: %1.<br>Your unit is unchanged. Reinstall the package or free disk space, then restart.</span>", -1, -1, false},
        {"app_name", "", 480, 387, false},
        {"sim_mode", "Simulator mode", 480, 407, false},
        {"debug_mode", "Debug mode", 480, 427, false},
    };
    QCOMPARE(settings.labels.size(), int(std::size(labels)));
    for (int i = 0; i < settings.labels.size(); ++i) {
        const LabelSettings &label = settings.labels[i];
        QCOMPARE(label.id, QString::fromUtf8(labels[i].id));
        QCOMPARE(label.text, QString::fromUtf8(labels[i].text));
        QCOMPARE(label.x, labels[i].x);
        QCOMPARE(label.y, labels[i].y);
        QCOMPARE(label.create, labels[i].create);
        QCOMPARE(label.size, -1);
        QCOMPARE(label.font, QString());
        QVERIFY(label.white);
    }
    QCOMPARE(labelText(settings, "2").count(QLatin1Char('\n')), 4);
    QCOMPARE(::findLabel(settings, "8b2")->toString(),
             QStringLiteral("Label '8b2': (-1,-1) {no-create} font='':-1: '4. Click here to start upgrade'"));

    QCOMPARE(settings.circles.size(), 2);
    QCOMPARE(settings.circles[0].toString(), QStringLiteral("Circle 'On button': (283,355), r=15, w=15, color=#60ff4040"));
    QCOMPARE(settings.circles[1].toString(),
             QStringLiteral("Circle 'Menu button D': (386,316), r=13, w=13, color=#60ff4040"));

    LogCapture capture;
    QCOMPARE(labelText(settings, "Status_noDev"), QString());
    QCOMPARE(capture.texts(QtWarningMsg), QStringList{"No matching label with id \"Status_noDev\" found"});
}

void TestGuiSettings::settingsFileMissing()
{
    const QString path = QStringLiteral("/nonexistent/settings_GUI.json");
    try {
        GuiSettings::readFile(path);
        QFAIL("no error raised");
    } catch (const ReadTextFileError &error) {
        QCOMPARE(error.message(), QStringLiteral("Couldn't open file: ") + path);
    }
}

QTEST_APPLESS_MAIN(TestGuiSettings)
#include "tst_guisettings.moc"
