#include "commandline.h"
#include "dfurunner.h"
#include "logcapture.h"
#include "platform.h"
#include "runflags.h"
#include "toolextraction.h"
#include "versionbanner.h"
#include "workfiles.h"

#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        simulator::use = false;
        logwindow::use = false;
        toolDirectory().clear();
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("simulator");
        QTest::addColumn<bool>("logWindow");
        QTest::addColumn<QString>("optionLine");
        QTest::addColumn<QString>("modeLine");
        const QString real = "Will use real device (i.e. no option 'use_simulator'.)";
        const QString simulated = "Will use simulator (i.e. option 'use_simulator).";
        const QString line = "Initial value of 'simulator::use'=false, isSet('-s')=%1, isSet('-S')=%2";
        QTest::newRow("none") << QStringList{} << false << false << line.arg("false", "false") << real;
        QTest::newRow("-s") << QStringList{"-s"} << true << false << line.arg("true", "false") << simulated;
        QTest::newRow("-s -S") << QStringList{"-s", "-S"} << false << false << line.arg("true", "true") << real;
        QTest::newRow("-S -s") << QStringList{"-S", "-s"} << false << false << line.arg("true", "true") << real;
        QTest::newRow("long no-use") << QStringList{"--no-use-simulator"} << false << false
                                     << line.arg("false", "true") << real;
        QTest::newRow("long use") << QStringList{"--use-simulator"} << true << false
                                  << line.arg("true", "false") << simulated;
        QTest::newRow("-l") << QStringList{"-l"} << false << true << line.arg("false", "false") << real;
        QTest::newRow("-sl") << QStringList{"-sl"} << true << true << line.arg("true", "false") << simulated;
        QTest::newRow("--use-log-window") << QStringList{"--use-log-window"} << false << true
                                          << line.arg("false", "false") << real;
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, simulator);
        QFETCH(bool, logWindow);
        QFETCH(QString, optionLine);
        QFETCH(QString, modeLine);

        LogCapture log;
        parseOptionArguments(QStringList{"veltrin-upgrade"} + arguments);
        QCOMPARE(simulator::use, simulator);
        QCOMPARE(logwindow::use, logWindow);
        applyRunMode();
        QCOMPARE(log.texts(QtDebugMsg), QStringList{optionLine});
        QCOMPARE(log.texts(QtInfoMsg), QStringList{modeLine});
        // Device mode starts the tool extracted into the working directory.
        QCOMPARE(toolDirectory(), simulator ? QString() : workingDirectory().path());
    }

    void buildLine()
    {
        LogCapture log;
        reportBuild();
        // The Windows build names its platform in lower case.
        const QString expected = isWindows(currentPlatform())
            ? QStringLiteral("Compiled for platform (OS): windows with 'DEBUG' not defined")
            : QStringLiteral("Compiled for platform (OS): Linux with 'DEBUG' not defined");
        QCOMPARE(log.texts(QtInfoMsg), QStringList{expected});
    }

    void platformText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("Linux") << 0 << "Linux";
        QTest::newRow("macOS") << 1 << "macOS";
        QTest::newRow("windows") << 2 << "windows";
        QTest::newRow("unknown") << 3 << "unknown";
        QTest::newRow("7") << 7 << "";
    }
    void platformText()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        LogCapture log;
        // Quoting stays as the stream had it: the string after it is still quoted.
        qInfo() << "a" << Platform(value) << QStringLiteral("b");
        QCOMPARE(log.texts().value(0), QStringLiteral("a %1 \"b\"").arg(text));
    }

    void selfTestJudgement_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("stripCarriageReturns");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("line");
        const QString banner = QStringLiteral(M50_DFU_VERSION_BANNER);
        QString crlf = banner;
        crlf.replace("\n", "\r\n");
        const QString ok = "Result of execution test: status was ok and output: \"as expected\"";
        QTest::newRow("exact") << 0 << banner << false << true << ok;
        QTest::newRow("CR LF on Windows") << 0 << crlf << true << true << ok;
        QTest::newRow("CR LF elsewhere")
            << 0 << crlf << false << false
            << "Result of execution test: status was ok and output: \"" + QString(crlf).replace("\r", "\\r").replace("\n", "\\n") + "\"";
        QTest::newRow("exit 1, exact banner")
            << 1 << banner << false << false
            << "Result of execution test: status was bad and output: \"as expected\"";
        QTest::newRow("one character off")
            << 0 << QString(banner).replace("0.9", "0.8") << false << false
            << "Result of execution test: status was ok and output: \""
                   + QString(banner).replace("0.9", "0.8").replace("\n", "\\n") + "\"";
    }
    void selfTestJudgement()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(bool, stripCarriageReturns);
        QFETCH(bool, passes);
        QFETCH(QString, line);
        LogCapture log;
        QCOMPARE(judgeToolSelfTest(exitCode, output, stripCarriageReturns), passes);
        QCOMPARE(log.texts(QtInfoMsg), QStringList{line});
    }

    void bannerShape()
    {
        const QString banner = dfuVersionBanner;
        const QStringList lines = banner.split('\n');
        QCOMPARE(lines.size(), 8); // seven lines, each ended by a line feed
        QCOMPARE(lines[0], QStringLiteral("dfu-util 0.9"));
        QVERIFY(lines[1].isEmpty() && lines[6].isEmpty() && lines[7].isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
