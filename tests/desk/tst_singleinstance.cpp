#include "instanceplace.h"
#include "singleinstance.h"

#include "logcapture.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How the fixture prepares the session's runtime folder and the per-user
// folder under the temporary folder before the look-up.
enum class Folder { none, privateFolder, openToOthers, file, linkToPrivate };

void make(const QString &path, Folder kind, const QString &scratch)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Folder::none:
        break;
    case Folder::privateFolder:
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        break;
    case Folder::openToOthers:
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        QVERIFY(::chmod(name.constData(), 0777) == 0);
        break;
    case Folder::file:
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        break;
    case Folder::linkToPrivate: {
        const QString target = scratch + "/elsewhere";
        QVERIFY(::mkdir(QFile::encodeName(target).constData(), 0700) == 0);
        QVERIFY(QFile::link(target, path));
        break;
    }
    }
}

mode_t modeOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

Q_DECLARE_METATYPE(Folder)

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void claim_data();
    void claim();
};

void TestSingleInstance::folder_data()
{
    QTest::addColumn<Folder>("runtime");
    QTest::addColumn<Folder>("fallback");
    QTest::addColumn<bool>("otherUser"); // the folders belong to someone else
    QTest::addColumn<QString>("expected"); // "runtime", "fallback" or "" (none trusted)
    QTest::addColumn<QString>("problem");

    QTest::newRow("the session's folder") << Folder::privateFolder << Folder::none << false << "runtime" << "";
    QTest::newRow("no session folder: one of the user's own is made")
        << Folder::none << Folder::none << false << "fallback" << "";
    QTest::newRow("no session folder: the user's own is there")
        << Folder::none << Folder::privateFolder << false << "fallback" << "";
    QTest::newRow("a session folder open to others is passed over")
        << Folder::openToOthers << Folder::none << false << "fallback" << "";
    QTest::newRow("a session folder that is a file is passed over")
        << Folder::file << Folder::none << false << "fallback" << "";
    QTest::newRow("a fallback open to others is never taken")
        << Folder::none << Folder::openToOthers << false << "" << "is open to other users";
    QTest::newRow("a fallback that is a link is never taken")
        << Folder::none << Folder::linkToPrivate << false << "" << "is not a folder";
    QTest::newRow("a fallback that is a file is never taken")
        << Folder::none << Folder::file << false << "" << "is not a folder";
    QTest::newRow("another user's folders are never taken")
        << Folder::privateFolder << Folder::privateFolder << true << "" << "belongs to another user";
}

void TestSingleInstance::folder()
{
    QFETCH(Folder, runtime);
    QFETCH(Folder, fallback);
    QFETCH(bool, otherUser);
    QFETCH(QString, expected);
    QFETCH(QString, problem);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const unsigned user = ::geteuid();
    const QString runtimePath = runtime == Folder::none ? QString() : scratch.path() + "/runtime";
    const QString temporary = scratch.path() + "/tmp";
    QVERIFY(QDir().mkpath(temporary));
    const QString fallbackPath = temporary + QStringLiteral("/veltrin-upgrade-%1").arg(otherUser ? user + 1 : user);
    make(scratch.path() + "/runtime", runtime, scratch.path());
    make(fallbackPath, fallback, scratch.path());

    QString reason;
    const QString found = privateRuntimeFolder(runtimePath, temporary, otherUser ? user + 1 : user, &reason);
    if (expected == "runtime") {
        QCOMPARE(found, runtimePath);
    } else if (expected == "fallback") {
        QCOMPARE(found, fallbackPath);
        QCOMPARE(modeOf(found), mode_t(0700));
    } else {
        QVERIFY2(found.isEmpty(), qPrintable(found));
        QVERIFY2(reason.contains(problem), qPrintable(reason));
    }
}

void TestSingleInstance::claim_data()
{
    QTest::addColumn<QString>("holder"); // who holds the lock when the claim is made
    QTest::addColumn<SingleInstance::Claim>("expected");
    QTest::addColumn<int>("raises"); // how often the holder was asked to raise its window

    QTest::newRow("nobody") << "none" << SingleInstance::Claim::first << 0;
    // A copy that was killed (kill -9) never blocks the next start.
    QTest::newRow("a killed copy") << "killed" << SingleInstance::Claim::first << 0;
    QTest::newRow("a running copy") << "running" << SingleInstance::Claim::otherRaised << 1;
    // The lock is held for the whole run, however long: never stale by age.
    QTest::newRow("a copy running for an hour") << "running an hour" << SingleInstance::Claim::otherRaised << 1;
    // Holding the lock but not answering (still starting, or ending): the
    // start gives up within its bound and still does not run beside it.
    QTest::newRow("a copy that does not answer") << "silent" << SingleInstance::Claim::otherSilent << 0;
    // A start right after a close: the closing copy no longer answers, and
    // gives its lock up a moment later; this start then runs.
    QTest::newRow("a copy that is closing") << "closing" << SingleInstance::Claim::first << 0;
}

void TestSingleInstance::claim()
{
    QFETCH(QString, holder);
    QFETCH(SingleInstance::Claim, expected);
    QFETCH(int, raises);

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString lockPath = runtime.path() + "/veltrin-upgrade.lock";

    std::unique_ptr<QLockFile> silentLock;
    QThread holderThread;
    SingleInstance *running = nullptr;
    int raised = 0;
    if (holder == "killed") {
        // A copy that took the lock and was gone without a word, leaving
        // its lock file and socket behind.
        const pid_t child = ::fork();
        if (child == 0) {
            QLockFile lock(lockPath);
            ::_exit(lock.tryLock(0) && QFile(runtime.path() + "/veltrin-upgrade.socket").open(QIODevice::WriteOnly)
                        ? 0
                        : 1);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(lockPath));
    } else if (holder == "silent") {
        silentLock = std::make_unique<QLockFile>(lockPath);
        QVERIFY(silentLock->tryLock(0));
    } else if (holder.startsWith("running") || holder == "closing") {
        // The first copy, answering on a thread of its own.
        running = new SingleInstance;
        running->moveToThread(&holderThread);
        connect(&holderThread, &QThread::finished, running, &QObject::deleteLater);
        connect(running, &SingleInstance::raiseRequested, running, [&raised] { ++raised; }, Qt::DirectConnection);
        holderThread.start();
        SingleInstance::Claim first = SingleInstance::Claim::unchecked;
        QMetaObject::invokeMethod(running, [&] { first = running->claim(); }, Qt::BlockingQueuedConnection);
        QCOMPARE(first, SingleInstance::Claim::first);
        if (holder == "closing") {
            // Its event loop has ended; the shutdown lets the lock go.
            QMetaObject::invokeMethod(
                running,
                [running] {
                    QThread::msleep(300);
                    running->release();
                },
                Qt::QueuedConnection);
        }
        if (holder == "running an hour") {
            const timeval anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            QVERIFY(::utimes(QFile::encodeName(lockPath).constData(), anHourAgo) == 0);
        }
    }

    QElapsedTimer clock;
    clock.start();
    {
        LogCapture log;
        SingleInstance instance;
        QCOMPARE(instance.claim(), expected);
        QVERIFY2(clock.elapsed() < SingleInstance::answerWaitMs + 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(log.texts(QtWarningMsg).isEmpty(), qPrintable(log.texts().join('\n')));
    }
    holderThread.quit();
    QVERIFY(holderThread.wait(5000));
    QCOMPARE(raised, raises);
    // Whoever held it, the lock is free once every copy has ended.
    silentLock.reset();
    QLockFile after(lockPath);
    QVERIFY(after.tryLock(0));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
