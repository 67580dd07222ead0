#include "decoyfile.h"
#include "logwindow.h"
#include "systemassembly.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// The log window fed through the message handler, as with the log window
// option.
class TestLogWindow : public QObject
{
    Q_OBJECT

    // Standard error into a file for the duration of `body`.
    template <typename Body>
    QString standardError(Body body)
    {
        fflush(stderr);
        QTemporaryFile file;
        if (!file.open())
            return QString();
        const int saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
        body();
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private slots:
    void initTestCase() { logWindow = new LogWindow(); }
    void init() { logWindow->dialog->view()->clear(); }

    void guiThreadMessages()
    {
        const QString error = standardError([] {
            qInstallMessageHandler(&messageHandler);
            qDebug() << "abc";
            qInfo().noquote() << "abc";
            qWarning().noquote() << "careful";
            qInstallMessageHandler(nullptr);
        });
        QCOMPARE(logWindow->dialog->view()->toPlainText(), QStringLiteral("Debug: abc\nabc\nWarning: careful"));
        QCOMPARE(error, QStringLiteral("Debug: abc ((null):0, (null))\nInfo: abc ((null):0, (null))\n"
                                       "Warning: careful ((null):0, (null))\n"));
    }

    // A line is text, whatever it holds: markup shows as its characters and an
    // image tag never makes the view read a file.
    void linesAreShownAsText()
    {
        DecoyFile decoyFile;
        QVERIFY(decoyFile.isWatching());
        const QString decoy = decoyFile.path();
        const QStringList lines = {"<b>X</b>", QStringLiteral("<img src=\"%1\">").arg(decoy),
                                   "DeviceInfo:\n\tFW_revision:\t<i>C3</i>"};
        standardError([&lines] {
            qInstallMessageHandler(&messageHandler);
            for (const QString &line : lines)
                qInfo().noquote() << line;
            qInstallMessageHandler(nullptr);
        });
        logWindow->dialog->show();
        logWindow->dialog->grab();
        logWindow->dialog->hide();
        QVERIFY(!decoyFile.opened());
        QCOMPARE(logWindow->dialog->view()->toPlainText(), lines.join('\n'));
    }

    void workerThreadMessagesArriveInOrder()
    {
        qInstallMessageHandler(&messageHandler);
        QThread *worker = QThread::create([] {
            for (int i = 0; i < 50; ++i)
                qWarning().noquote() << "line" << i;
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(logWindow->dialog->view()->toPlainText().count('\n'), 49);
        qInstallMessageHandler(nullptr);
        const QStringList lines = logWindow->dialog->view()->toPlainText().split('\n');
        for (int i = 0; i < 50; ++i)
            QCOMPARE(lines[i], QStringLiteral("Warning: line %1").arg(i));
    }

    void toggleShowsTheLogBesideTheMainWindow()
    {
        QMainWindow main;
        main.setGeometry(100, 120, 665, 517);
        main.show();
        logWindow->toggle_visibility(&main);
        QVERIFY(logWindow->dialog->isVisible());
        QCOMPARE(logWindow->dialog->pos(), QPoint(main.geometry().right(), main.geometry().top()));
        QCOMPARE(logWindow->dialog->size(), QSize(600, 400));
        // Escape does not close it; toggling again hides it with its content.
        logWindow->dialog->view()->append("kept");
        QTest::keyClick(logWindow->dialog, Qt::Key_Escape);
        QVERIFY(logWindow->dialog->isVisible());
        logWindow->toggle_visibility(&main);
        QVERIFY(!logWindow->dialog->isVisible());
        QCOMPARE(logWindow->dialog->view()->toPlainText(), QStringLiteral("kept"));
    }

    // Saving checks every byte: a write that fails part-way (here the file
    // size limit stands in for a full disk) shows the error box and leaves the
    // old file as it was, never a half-written one that looks saved.
    void save_data()
    {
        QTest::addColumn<QString>("target"); // relative to a fresh directory
        QTest::addColumn<qint64>("sizeLimit"); // 0: none
        QTest::addColumn<QString>("error");    // the box's text, empty for none
        // When another file's link stands at the target, which holds the old
        // log: "before" the save looks, or planted "late", once it has looked.
        QTest::addColumn<QString>("link");
        QTest::newRow("saved") << "logfile.txt" << qint64(0) << "" << "";
        QTest::newRow("disk full") << "logfile.txt" << qint64(1000) << "could not be written completely" << "";
        QTest::newRow("no such directory") << "missing/log<1>.txt" << qint64(0)
                                           << "File '%1'<br/>cannot be opened for writing" << "";
        QTest::newRow("planted symbolic link") << "logfile.txt" << qint64(0)
                                               << "File '%1'<br/>is a symbolic link to '%2'." << "before";
        // The new file replaces the link; the file it points to stays.
        QTest::newRow("symbolic link planted at the last moment") << "logfile.txt" << qint64(0) << "" << "late";
    }
    void save()
    {
        QFETCH(QString, target);
        QFETCH(qint64, sizeLimit);
        QFETCH(QString, error);
        QFETCH(QString, link);
        const bool plantedLink = !link.isEmpty();
        QTemporaryDir directory;
        const QString path = directory.filePath(target);
        // Another user's link to the victim's file, where the victim saves.
        const QString victim = plantedLink ? directory.filePath("bashrc") : path;
        const QByteArray old = "the log saved before\n";
        {
            QFile file(victim);
            if (file.open(QIODevice::WriteOnly))
                file.write(old);
        }
        if (link == "before")
            QVERIFY(QFile::link(victim, path));
        bool plantedLate = false;
        logWindow->dialog->beforeWriting = [&] {
            if (link == "late")
                plantedLate = QFile::link(victim, path);
        };
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += QStringLiteral("line %1 of the log\n").arg(i);
        lines.chop(1);
        logWindow->dialog->appendLine(lines);

        QString shownError;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&shownError] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shownError = box->text();
                box->accept();
            }
        });
        closer.start(20);
        struct rlimit saved = {};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (sizeLimit > 0) {
            struct rlimit limit = saved;
            limit.rlim_cur = rlim_t(sizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const bool saved_ = logWindow->dialog->saveTo(path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
        closer.stop();
        logWindow->dialog->beforeWriting = nullptr;
        QCOMPARE(plantedLate, link == "late");

        QCOMPARE(saved_, error.isEmpty());
        if (error.isEmpty()) {
            QVERIFY(shownError.isEmpty());
            QVERIFY(!QFileInfo(path).isSymLink());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLocal8Bit(file.readAll()), lines);
            QFile victimFile(victim);
            if (plantedLink) {
                QVERIFY(victimFile.open(QIODevice::ReadOnly));
                QCOMPARE(victimFile.readAll(), old);
            }
            // Nothing left beside it.
            QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::System).size(), plantedLink ? 2 : 1);
            return;
        }
        const QString expected =
            plantedLink ? error.arg(path.toHtmlEscaped(), victim.toHtmlEscaped()) : error.arg(path.toHtmlEscaped());
        QVERIFY2(shownError.contains(expected), qPrintable(shownError));
        QFile file(victim);
        if (file.open(QIODevice::ReadOnly))
            QCOMPARE(file.readAll(), old); // untouched
        QStringList expectedFiles = QFile::exists(path) ? QStringList{QFileInfo(path).fileName()} : QStringList{};
        if (plantedLink)
            expectedFiles = QStringList{"bashrc", "logfile.txt"};
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::System), // nothing half-written beside it
                 expectedFiles);
        QVERIFY(QFileInfo(path).isSymLink() == plantedLink);
    }

    // The view keeps the last lines under a line saying older ones were
    // dropped, and saving saves what it holds; a message of several lines
    // counts each of them.
    void viewKeepsTheLastLines()
    {
        LogWindowDialog *dialog = logWindow->dialog;
        dialog->keptLines = 4;
        const auto restore = qScopeGuard([dialog] { dialog->keptLines = 10000; });
        dialog->appendLine("one");
        dialog->appendLine("two\nthree");
        QCOMPARE(dialog->view()->toPlainText(), QStringLiteral("one\ntwo\nthree"));
        for (const char *line : {"four", "five", "six\nseven"})
            dialog->appendLine(line);
        const QString kept = "(older lines were dropped: the log keeps the last 4)\nfour\nfive\nsix\nseven";
        QCOMPARE(dialog->view()->toPlainText(), kept);
        dialog->appendLine("eight");
        QCOMPARE(dialog->view()->toPlainText(),
                 QStringLiteral("(older lines were dropped: the log keeps the last 4)\nfive\nsix\nseven\neight"));

        QTemporaryDir directory;
        QVERIFY(dialog->saveTo(directory.filePath("log.txt")));
        QFile saved(directory.filePath("log.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), dialog->view()->toPlainText());
    }

    // Lines appended before the view is made (the program makes it when the
    // log is first shown) come out as if the view had been there from the
    // start: all of them, or the last ones under the notice.
    void linesBeforeTheViewIsMade_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << QStringList();
        QTest::newRow("fewer than kept") << QStringList{"one", "two"};
        QTest::newRow("as many as kept") << QStringList{"one", "two", "three", "four"};
        QTest::newRow("one more than kept") << QStringList{"one", "two", "three", "four", "five"};
        QTest::newRow("many more") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
        QTest::newRow("lines of several lines") << QStringList{"a\nb", "c", "d\ne\nf", "g"};
        QTest::newRow("the last line too long") << QStringList{"one", "two", "three\nfour\nfive\nsix\nseven"};
    }

    void linesBeforeTheViewIsMade()
    {
        QFETCH(QStringList, lines);
        LogWindowDialog made, waiting;
        made.keptLines = waiting.keptLines = 4;
        made.view();
        for (const QString &line : lines) {
            made.appendLine(line);
            waiting.appendLine(line);
        }
        QCOMPARE(waiting.findChildren<QTextBrowser *>().size(), 0);
        QCOMPARE(waiting.view()->toPlainText(), made.view()->toPlainText());
        waiting.appendLine("after");
        made.appendLine("after");
        QCOMPARE(waiting.view()->toPlainText(), made.view()->toPlainText());
    }

    // Shown for the first time, the dialog shows its view and buttons.
    void firstShowMakesTheView()
    {
        LogWindowDialog dialog;
        dialog.appendLine("waiting");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, 5000));
        QVERIFY(dialog.view()->isVisible());
        QVERIFY(dialog.clearButton()->isVisible());
        QCOMPARE(dialog.view()->toPlainText(), QStringLiteral("waiting"));
    }

    // The bound the program runs with: 10 000 lines.
    void viewKeepsTenThousandLines()
    {
        LogWindowDialog *dialog = logWindow->dialog;
        for (int i = 0; i < 10100; ++i)
            dialog->appendLine(QStringLiteral("line %1").arg(i));
        QTextDocument *document = dialog->view()->document();
        QCOMPARE(document->blockCount(), 10001);
        QVERIFY(!document->isUndoRedoEnabled()); // no history of the dropped lines either
        QCOMPARE(document->firstBlock().text(), QStringLiteral("(older lines were dropped: the log keeps the last 10000)"));
        QCOMPARE(document->firstBlock().next().text(), QStringLiteral("line 100"));
        QCOMPARE(document->lastBlock().text(), QStringLiteral("line 10099"));
    }

    void clearEmptiesTheView()
    {
        logWindow->dialog->view()->append("x");
        logWindow->dialog->clearButton()->click();
        QCOMPARE(logWindow->dialog->view()->toPlainText(), QString());
    }

    // A fatal message raised on another thread ends the process at once; its
    // line must be on standard error by then. Run in a child of this test.
    void fatalMessageFromAnotherThread()
    {
        if (qEnvironmentVariableIsSet("LOGWINDOW_FATAL_CHILD")) {
            qInstallMessageHandler(&messageHandler);
            QThread *worker = QThread::create([] { qFatal("the worker gives up"); });
            worker->start();
            worker->wait(10000);
            return; // not reached
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LOGWINDOW_FATAL_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"fatalMessageFromAnotherThread"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardError().contains("Fatal: the worker gives up ((null):0, (null))\n"),
                 "no fatal line on standard error");
    }

    // Last, since it cannot be undone: after the event loop nothing delivers
    // a queued message, so other threads' lines go to standard error directly,
    // and what they queued before is still shown.
    void afterTheEventLoopOtherThreadsWriteToStandardError()
    {
        qInstallMessageHandler(&messageHandler);
        QThread *early = QThread::create([] { qWarning().noquote() << "queued before the end"; });
        early->start();
        QVERIFY(early->wait(5000));
        delete early;
        QString error = standardError([] {
            endCrossThreadRelay();
            QThread *late = QThread::create([] { qWarning().noquote() << "after the end"; });
            late->start();
            late->wait(5000);
            delete late;
        });
        qInstallMessageHandler(nullptr);
        QCOMPARE(error, QStringLiteral("Warning: queued before the end ((null):0, (null))\n"
                                       "Warning: after the end ((null):0, (null))\n"));
        QCOMPARE(logWindow->dialog->view()->toPlainText(), QStringLiteral("Warning: queued before the end"));
    }
};

QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
