#include "deviceinspection.h"
#include "dfurunner.h"
#include "firmwaretransfer.h"
#include "logcapture.h"
#include "unitmemory.h"
#include "workfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A file whose deletion fails, whatever rights the test runs with: this
// program's unlink, which the toolkit's file removal calls in place of the C
// library's, refuses it.
std::string undeletable;

} // namespace

extern "C" int unlink(const char *path)
{
    if (!undeletable.empty() && undeletable == path) {
        errno = EPERM;
        return -1;
    }
    return int(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace {

QByteArray flash(int type, const QByteArray &revision) // -1: erased
{
    return flashImage(type, revision);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Inspection and transfers against the stand-in boot-loader.
class TestInspection : public QObject
{
    Q_OBJECT

    QTemporaryDir bus;
    QMap<DfuCommandId, DfuCommand> savedTable;

    QString busFile(const char *name) const { return bus.filePath(QLatin1String(name)); }
    int toolRuns() const { return QString(readFile(busFile("calls.log"))).count('\n'); }

    void attach(const QByteArray &otp, const QByteArray &flashBytes)
    {
        QVERIFY(writeFile(busFile("otp.bin"), otp));
        QVERIFY(writeFile(busFile("flash.bin"), flashBytes));
        QVERIFY(writeFile(busFile("listing.txt"), "Found DFU\n"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bus.isValid());
        qputenv("FAKE_DFU_DIR", bus.path().toUtf8());
        savedTable = dfuCommandTable();
        for (auto it = dfuCommandTable().begin(); it != dfuCommandTable().end(); ++it)
            it->program = QStringLiteral(FAKE_BOOTLOADER);
    }
    void cleanupTestCase() { dfuCommandTable() = savedTable; }
    void init()
    {
        for (const char *name : {"listing.txt", "otp.bin", "otp.fail", "flash.bin", "calls.log"})
            QFile::remove(busFile(name));
        for (WorkFile file : {uploaded_OTP, uploaded_FW_info, uploaded_FW})
            QFile::remove(workFilePath(file));
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("otpType");
        QTest::addColumn<int>("fwType");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QString>("fwRevision");
        QTest::addColumn<bool>("fwValid");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<bool>("mismatchReported");
        QTest::newRow("M50 with C3") << 30 << 30 << 30 << "C3" << true << false << false;
        QTest::newRow("M50, erased flash") << 30 << -1 << 30 << "" << false << false << true;
        QTest::newRow("M50, other product's firmware") << 30 << 36 << 30 << "" << false << false << true;
        QTest::newRow("blank OTP, erased flash") << -1 << -1 << 0 << "" << false << true << false;
        QTest::newRow("blank OTP, M50 firmware") << -1 << 30 << 0 << "" << false << true << true;
        QTest::newRow("other product, its firmware") << 36 << 36 << 36 << "C3" << true << false << false;
        QTest::newRow("type byte 0, erased flash") << 0 << -1 << 0 << "" << false << false << false;
        QTest::newRow("type without row, type 0 firmware") << 77 << 0 << 0 << "C3" << true << false << false;
        QTest::newRow("type without row, M50 firmware") << 77 << 30 << 0 << "" << false << false << true;
        QTest::newRow("type byte FF, firmware FF") << 255 << 255 << 255 << "C3" << true << false << false;
    }
    void outcomes()
    {
        QFETCH(int, otpType);
        QFETCH(int, fwType);
        QFETCH(int, deviceType);
        QFETCH(QString, fwRevision);
        QFETCH(bool, fwValid);
        QFETCH(bool, blank);
        QFETCH(bool, mismatchReported);
        attach(otpArea(otpType), flash(fwType, "C3"));
        LogCapture log;
        DeviceInfo info;
        const DfuResult result = inspectDevice(info);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(info.valid);
        QCOMPARE(int(info.deviceType), deviceType);
        QCOMPARE(info.fwRevision, fwRevision);
        QCOMPARE(info.fw.valid, fwValid);
        QCOMPARE(info.otp.blank, blank);
        QCOMPARE(result.output.contains("FW assumed invalid because of product type mismatch."), mismatchReported);
        QCOMPARE(log.texts(QtInfoMsg).filter("OTP is blank.\n").size(), blank ? 1 : 0);
    }

    // A unit's revision holding an escape sequence and a line break reaches
    // the log escaped, inside its own line, whether the unit is judged
    // compatible or its firmware is reported as another product's; the
    // record keeps the text as read, for the window to show as text.
    void unitTextIsEscapedInTheLog_data()
    {
        QTest::addColumn<int>("fwType");
        QTest::newRow("compatible") << 30;
        QTest::newRow("other product's firmware") << 36;
    }
    void unitTextIsEscapedInTheLog()
    {
        QFETCH(int, fwType);
        const QByteArray revision = "C3\x1b]0;owned\x07\nInfo: forged";
        attach(otpArea(30), flash(fwType, revision));
        LogCapture log;
        DeviceInfo info;
        QCOMPARE(inspectDevice(info).exitCode, 0);
        QCOMPARE(info.fw.revision, QString::fromLatin1(revision));
        const QString logged = log.texts().join(QChar('\n'));
        QVERIFY2(logged.contains("Rev.: C3\\x1b]0;owned\\x07\\x0aInfo: forged\n"), qPrintable(logged));
        QVERIFY(!logged.contains(QChar(0x1b)));
        QVERIFY(!logged.contains(QChar(0x07)));
        QVERIFY(!logged.contains("\nInfo: forged"));
    }

    void mismatchReport()
    {
        attach(otpArea(30), flash(-1, ""));
        DeviceInfo info;
        const DfuResult result = inspectDevice(info);
        QCOMPARE(result.output, QStringLiteral("FW assumed invalid because of product type mismatch."
                                               "\nOTP containsProductInfo: DAVR (30)"
                                               "\nwhereas FW contains\nFW info:\n\tInvalid"));
    }

    void failedOtpReadLeavesRecordAlone()
    {
        attach(otpArea(30), flash(30, "C3"));
        QVERIFY(writeFile(busFile("otp.fail"), "no luck\n"));
        DeviceInfo info;
        info.fwRevision = "kept";
        const DfuResult result = inspectDevice(info);
        QCOMPARE(result.exitCode, 74);
        QCOMPARE(result.output, QStringLiteral("no luck\n"));
        QVERIFY(!info.valid);
        QCOMPARE(info.fwRevision, QStringLiteral("kept"));
    }

    // A tool that reports success without writing must never let an earlier
    // unit's files be judged.
    void staleFilesAreNeverJudged()
    {
        QVERIFY(writeFile(workFilePath(uploaded_OTP), otpArea(30)));
        QVERIFY(writeFile(workFilePath(uploaded_FW_info), flash(30, "C3")));
        // The stand-in has nothing to give: empty OTP file, failing reads.
        dfuCommandTable()[upload_FW_info].program = QStringLiteral("/bin/false");
        attach(QByteArray(), QByteArray());
        DeviceInfo info;
        inspectDevice(info);
        dfuCommandTable()[upload_FW_info].program = QStringLiteral(FAKE_BOOTLOADER);
        QCOMPARE(int(info.deviceType), 0);
        QVERIFY(info.otp.blank); // the empty read, not the old area
        QVERIFY(!info.fw.valid);
        QVERIFY(!QFile::exists(workFilePath(uploaded_FW_info)));
    }

    void verify_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("flashBytes");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<int>("runs");
        const QByteArray image = flash(30, "C3");
        QByteArray lastByte = image;
        lastByte[lastByte.size() - 1] = '\x00';
        QTest::newRow("equal") << image << image << true << 1;
        QTest::newRow("last byte differs") << image << lastByte << false << 1;
        QTest::newRow("empty image") << QByteArray() << image << false << 0;
    }
    void verify()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, flashBytes);
        QFETCH(bool, matches);
        QFETCH(int, runs);
        attach(otpArea(30), flashBytes);
        const QString imagePath = bus.filePath("image.bin");
        QVERIFY(writeFile(imagePath, image));
        QCOMPARE(verifyFirmware(imagePath, workFilePath(uploaded_FW)), matches);
        QCOMPARE(toolRuns(), runs);
        QVERIFY(!verifyFirmware(bus.filePath("missing.bin"), workFilePath(uploaded_FW)));
        QCOMPARE(toolRuns(), runs);
    }

    void staleReadBackDoesNotMatch()
    {
        const QByteArray image = flash(30, "C3");
        const QString imagePath = bus.filePath("image.bin");
        QVERIFY(writeFile(imagePath, image));
        QVERIFY(writeFile(workFilePath(uploaded_FW), image)); // from an earlier verification
        dfuCommandTable()[upload_FW].program = QStringLiteral("/bin/true"); // succeeds, writes nothing
        const bool matches = verifyFirmware(imagePath, workFilePath(uploaded_FW));
        dfuCommandTable()[upload_FW].program = QStringLiteral(FAKE_BOOTLOADER);
        QVERIFY(!matches);
    }

    // An old target file that cannot be deleted fails the read into it, even
    // when the tool then reports success without writing: the old unit's data
    // is never judged as the new one's.
    void undeletableOldFileFailsTheRead_data()
    {
        QTest::addColumn<int>("target");
        QTest::newRow("OTP area") << int(uploaded_OTP);
        QTest::newRow("firmware information") << int(uploaded_FW_info);
        QTest::newRow("read-back") << int(uploaded_FW);
    }
    void undeletableOldFileFailsTheRead()
    {
        QFETCH(int, target);
        const QByteArray image = flash(30, "C3");
        const QString imagePath = bus.filePath("image.bin");
        QVERIFY(writeFile(imagePath, image));
        // What an earlier unit left: a valid area, a valid block, a full match.
        QVERIFY(writeFile(workFilePath(uploaded_OTP), otpArea(30)));
        QVERIFY(writeFile(workFilePath(uploaded_FW_info), image.left(2048)));
        QVERIFY(writeFile(workFilePath(uploaded_FW), image));
        attach(otpArea(30), image);
        const QString path = workFilePath(WorkFile(target));
        undeletable = QFile::encodeName(path).toStdString();
        QFile::remove(path);
        QVERIFY(QFile::exists(path)); // the fixture holds
        const QMap<DfuCommandId, DfuCommand> table = dfuCommandTable();
        for (auto it = dfuCommandTable().begin(); it != dfuCommandTable().end(); ++it)
            it->program = QStringLiteral("/bin/true"); // succeeds, writes nothing

        LogCapture log;
        DeviceInfo info;
        DfuResult otpRead;
        FwInfo fw;
        bool matches = false;
        if (target == uploaded_OTP)
            otpRead = inspectDevice(info);
        else if (target == uploaded_FW_info)
            fw = uploadFwInfo();
        else
            matches = verifyFirmware(imagePath, workFilePath(uploaded_FW));
        dfuCommandTable() = table;
        undeletable.clear();

        if (target == uploaded_OTP) {
            QVERIFY(otpRead.exitCode != 0);
            QVERIFY(!info.valid);
        }
        QVERIFY(!fw.valid);
        QVERIFY(!matches);
        QVERIFY(!log.texts(QtWarningMsg).filter("Cannot delete the old file").isEmpty());
    }

    void filesEqual_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QByteArray("abc") << QByteArray("abc") << true;
        QTest::newRow("one byte shorter") << QByteArray("abc") << QByteArray("ab") << false;
        QTest::newRow("differs") << QByteArray("abc") << QByteArray("abd") << false;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << false;
    }
    void filesEqual()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QVERIFY(writeFile(bus.filePath("a"), a));
        QVERIFY(writeFile(bus.filePath("b"), b));
        QCOMPARE(::filesEqual(bus.filePath("a"), bus.filePath("b")), equal);
    }

    void unreadableFileHasNoSize()
    {
        const QString path = bus.filePath("locked");
        QVERIFY(writeFile(path, "x"));
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        QCOMPARE(fileSize(path), -1);
        QCOMPARE(fileSize(bus.filePath("missing")), -1);
    }
};

QTEST_GUILESS_MAIN(TestInspection)
#include "tst_inspection.moc"
