#include "sleepinhibitor.h"

#include "logcapture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QtTest>

// The inhibitor against python3-dbusmock's logind on a private D-Bus daemon
// that the test starts as the system bus; the machine's own bus is never
// reached. Skipped where dbus-daemon or python3-dbusmock is missing.
class TestSleepInhibitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lock_data();
    void lock();
    void cleanup();

private:
    // How many inhibitor locks of the program logind lists, and for which
    // rights.
    int listed(QStringList *rights = nullptr);
    bool startLogind(const QString &policy);

    QTemporaryDir folder;
    QProcess bus;
    QProcess logind;
};

void TestSleepInhibitor::initTestCase()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()
        || QProcess::execute(python, {"-c", "import dbusmock.templates.logind"}) != 0)
        QSKIP("dbus-daemon or python3-dbusmock is missing");
    QVERIFY(folder.isValid());
    const QString address = "unix:path=" + folder.path() + "/system-bus";
    bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address});
    QVERIFY(bus.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.path() + "/system-bus"), 10000);
    // Read by the first use of the system bus, which is the inhibitor's or
    // the test's own, both after this.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    QVERIFY2(QDBusConnection::systemBus().isConnected(), qPrintable(QDBusConnection::systemBus().lastError().message()));
}

void TestSleepInhibitor::cleanupTestCase()
{
    bus.kill();
    bus.waitForFinished(5000);
}

bool TestSleepInhibitor::startLogind(const QString &policy)
{
    // The template with a policy that refuses the lid right lies beside this
    // test's source.
    const QString lidRefused = QStringLiteral(LOGIND_LID_REFUSED);
    logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    logind.start("/usr/bin/python3", {"-m", "dbusmock", "--template",
                                      policy == "lid refused" ? lidRefused : QString("logind"), "--system"});
    if (!logind.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(20000);
    while (listed() < 0) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

int TestSleepInhibitor::listed(QStringList *rights)
{
    const QDBusMessage answer = QDBusConnection::systemBus().call(
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "ListInhibitors"),
        QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return -1;
    const QDBusArgument list = answer.arguments().constFirst().value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint user = 0, process = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> user >> process;
        list.endStructure();
        if (who == "Veltrin Firmware Upgrade Tool" && why == "Writing firmware to the M50 flash unit"
            && mode == "block") {
            ++count;
            if (rights)
                *rights << what;
        }
    }
    list.endArray();
    return count;
}

void TestSleepInhibitor::lock_data()
{
    QTest::addColumn<bool>("logindRuns");
    QTest::addColumn<QString>("policy"); // logind's
    QTest::addColumn<QString>("course"); // what happens after the first request
    QTest::addColumn<int>("heldLocks"); // listed while wanted
    QTest::addColumn<QString>("rights"); // of the lock listed
    QTest::addColumn<int>("warnings");

    const QString all = "sleep:shutdown:idle:handle-lid-switch";
    QTest::newRow("taken, then let go") << true << "grants all" << "wait" << 1 << all << 0;
    QTest::newRow("asked twice: one lock") << true << "grants all" << "ask again" << 1 << all << 0;
    // A write that ends before logind has answered: the lock that comes
    // afterwards is let go at once, never kept.
    QTest::newRow("let go before logind answers") << true << "grants all" << "release at once" << 0 << "" << 0;
    QTest::newRow("no logind on the bus") << false << "grants all" << "wait" << 0 << "" << 1;
    // One refused right refuses the whole request: the rest is still held.
    QTest::newRow("the lid refused") << true << "lid refused" << "wait" << 1 << "sleep:shutdown:idle" << 0;
}

void TestSleepInhibitor::lock()
{
    QFETCH(bool, logindRuns);
    QFETCH(QString, policy);
    QFETCH(QString, course);
    QFETCH(int, heldLocks);
    QFETCH(QString, rights);
    QFETCH(int, warnings);

    if (logindRuns)
        QVERIFY(startLogind(policy));
    LogCapture log;
    {
        SleepInhibitor inhibitor;
        QSignalSpy changed(&inhibitor, &SleepInhibitor::changed);
        inhibitor.acquire();
        if (course == "ask again")
            inhibitor.acquire();
        if (course == "release at once")
            inhibitor.release();
        QVERIFY(changed.wait(10000));
        QCOMPARE(inhibitor.held(), heldLocks > 0);
        QCOMPARE(inhibitor.rights(), rights);
        if (logindRuns)
            QTRY_COMPARE_WITH_TIMEOUT(listed(), heldLocks, 5000);
        QStringList listedRights;
        listed(&listedRights);
        QCOMPARE(listedRights, heldLocks > 0 ? QStringList{rights} : QStringList{});
        if (heldLocks > 0)
            QCOMPARE(log.texts(QtInfoMsg).filter("Inhibitor lock taken (" + rights + ", block)").size(), 1);
        inhibitor.release();
        QVERIFY(!inhibitor.held());
    }
    if (logindRuns)
        QTRY_COMPARE_WITH_TIMEOUT(listed(), 0, 5000);
    QCOMPARE(log.texts(QtWarningMsg).size(), warnings);
    if (warnings)
        QVERIFY2(log.texts(QtWarningMsg).constFirst().startsWith("No inhibitor lock (logind did not grant it:"),
                 qPrintable(log.texts(QtWarningMsg).constFirst()));
    else
        QCOMPARE(log.texts(QtInfoMsg).filter("Inhibitor lock released").size(), 1);
}

void TestSleepInhibitor::cleanup()
{
    logind.kill();
    logind.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TestSleepInhibitor)
#include "tst_sleepinhibitor.moc"
