// The tool's child process on Windows: what it starts is ended with it.
#include "toolchild.h"

#include <QtTest>

#include <windows.h>

class TestToolChild : public QObject
{
    Q_OBJECT

private slots:
    void endingEndsWhatTheToolStarted()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pidFile = QDir::toNativeSeparators(folder.filePath("child.pid"));
        ToolChild tool;
        QVERIFY(tool.start(QStringLiteral(TREE_PROBE), {"parent", pidFile}));
        QDeadlineTimer deadline(30000);
        while (!QFile::exists(pidFile) && !deadline.hasExpired())
            QThread::msleep(50);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const DWORD childId = file.readAll().trimmed().toULong();
        QVERIFY(childId != 0);
        HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, childId);
        QVERIFY(child != nullptr);
        QCOMPARE(WaitForSingleObject(child, 0), DWORD(WAIT_TIMEOUT)); // running

        tool.endGroup();
        QVERIFY(!tool.endedNormally());
        QCOMPARE(WaitForSingleObject(child, 10000), DWORD(WAIT_OBJECT_0));
        CloseHandle(child);
    }

    void toolThatEndsByItselfIsNormal()
    {
        ToolChild tool;
        QVERIFY(tool.start(QStringLiteral(TREE_PROBE), {"wrong"}));
        ToolChild::Event event = ToolChild::Event::output;
        while (event == ToolChild::Event::output)
            event = tool.wait(QDeadlineTimer(30000));
        QCOMPARE(event, ToolChild::Event::ended);
        QVERIFY(tool.endedNormally());
        QCOMPARE(tool.exitCode(), 64);
    }
};

QTEST_GUILESS_MAIN(TestToolChild)
#include "tst_toolchild.moc"
