#include "commandline.h"
#include "dfurunner.h"
#include "logcapture.h"
#include "toolextraction.h"
#include "readtextfileerror.h"
#include "workfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

// Extraction of the embedded files into this process's working directory,
// and the self-test of the real extracted tool.
class TestExtraction : public QObject
{
    Q_OBJECT

private slots:
    void firstExtractionThenSelfTest()
    {
        LogCapture log;
        QVERIFY(workingDirectory().isValid());
        QVERIFY(extractResources({firmware_dfu, firmware_bin, dfu_util_exe}, true));
        QVERIFY(makeExecutable(toolPath()));
        toolDirectory() = workingDirectory().path();
        QVERIFY(runToolSelfTest());
        toolDirectory().clear();

        QCOMPARE(log.texts(QtDebugMsg),
                 (QStringList{"Extracted \"firmware.dfu\"", "Extracted \"firmware.bin\"",
                              "Extracted \"dfu-util.exe\"",
                              "Changing file permissions to make it executable: \"" + toolPath() + "\""}));
        QCOMPARE(log.texts(QtInfoMsg).last(),
                 QStringLiteral("Result of execution test: status was ok and output: \"as expected\""));

        const QFileInfo tool(toolPath());
        QVERIFY(tool.permissions().testFlag(QFileDevice::ExeUser));
        QVERIFY(tool.permissions().testFlag(QFileDevice::ExeGroup));
        QVERIFY(tool.permissions().testFlag(QFileDevice::ExeOther));
        QCOMPARE(QFileInfo(workFilePath(firmware_bin)).size(), 727096);
        QCOMPARE(QFileInfo(workFilePath(firmware_dfu)).size(), 727405);
    }

    void secondExtractionFailsForEveryFile()
    {
        LogCapture log;
        QVERIFY(!extractResources({firmware_dfu, firmware_bin, dfu_util_exe}, true));
        QCOMPARE(log.texts(QtInfoMsg),
                 (QStringList{"Failed to extract \"firmware.dfu\"", "Failed to extract \"firmware.bin\"",
                              "Failed to extract \"dfu-util.exe\""}));
        // Without allMustSucceed only the directory counts.
        QVERIFY(extractResources({firmware_bin}, false));
    }

    // What the status line gives as the reason a self-test failed.
    void selfTestProblems_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("problem");
        QTest::newRow("did not run") << -1 << "the tool does not run";
        QTest::newRow("library missing") << 127 << "the tool cannot load a library";
        QTest::newRow("other code") << 70 << "the tool failed its self-test";
        QTest::newRow("wrong answer") << 0 << "the tool failed its self-test";
    }
    void selfTestProblems()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, problem);
        QCOMPARE(selfTestProblem(exitCode), problem);
    }

    void missingToolIsNotMadeExecutable()
    {
        LogCapture log;
        const QString path = workingDirectory().path() + "/missing";
        QVERIFY(!makeExecutable(path));
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{"Failed to mark file (doesn't exist) as executable: \"" + path + "\""});
    }

    void fileHelpers()
    {
        // removeExistingFile leaves directories and missing paths alone.
        const QString directory = workingDirectory().path() + "/sub";
        QVERIFY(QDir().mkdir(directory));
        removeExistingFile(directory);
        removeExistingFile(directory + "/missing");
        QVERIFY(QFileInfo(directory).isDir());

        const QString text = directory + "/text";
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("gr\xc3\xbc\xc3\x9f\0rest", 11));
        file.close();
        QCOMPARE(readTextFile(text), QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
        removeExistingFile(text);
        QVERIFY(!QFile::exists(text));
        try {
            readTextFile(text);
            QFAIL("no error for a missing file");
        } catch (const ReadTextFileError &error) {
            QCOMPARE(error.message(), "Couldn't open file: " + text);
        }
    }
};

QTEST_GUILESS_MAIN(TestExtraction)
#include "tst_extraction.moc"
