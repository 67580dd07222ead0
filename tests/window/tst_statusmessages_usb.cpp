// Access denied on the emulated USB bus: the shipped tool, run by the
// program's worker through libusb and umockdev, may not open the boot-loader
// (as for a user without the udev rule). The window says so and offers no
// install; the same unit, accessible, is offered the upgrade.
#include "boundsystem.h"
#include "dfurunner.h"
#include "installbutton.h"
#include "preloadenvironment.h"
#include "toolprocess.h"
#include "unitmemory.h"
#include "usbbusemulator.h"
#include "usbtestenvironment.h"

#include <QtTest>

namespace {

constexpr int situationTimeoutMs = 30000;

} // namespace

class TestStatusMessagesUsb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString reason = UsbTestEnvironment::clientUnavailableReason(M50_DFU_UTIL_PATH, {"-V"});
        if (!reason.isEmpty()) {
            UsbTestEnvironment::skipAll(reason);
            QSKIP(qPrintable(reason));
        }
        QVERIFY(provideImage(QStringLiteral(EMBEDDED_FIRMWARE)));
        // The worker starts the tool through the program's own runner: it
        // inherits the preload, and, under root, no power to open a node
        // that the bus denies.
        qputenv("LD_PRELOAD", QByteArray::fromStdString(PreloadEnvironment::preloadList()));
        qunsetenv(PreloadEnvironment::restartMarker);
        ToolProcess::withholdAccessOverrides();
        for (DfuCommand &command : dfuCommandTable())
            command.program = QStringLiteral(M50_DFU_UTIL_PATH);
    }

    void accessDenied_data()
    {
        QTest::addColumn<bool>("denied");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("installOffered");
        QTest::newRow("access denied") << true << "status_accessDenied" << QStringList() << false;
        QTest::newRow("accessible") << false << "status_devRev" << QStringList{"M50", "C2"} << true;
    }
    void accessDenied()
    {
        QFETCH(bool, denied);
        QFETCH(QString, status);
        QFETCH(QStringList, values);
        QFETCH(bool, installOffered);

        UsbBusEmulator bus; // sets UMOCKDEV_DIR for the tool runs
        const QByteArray otp = otpArea(30);
        const QByteArray flash = flashImage(30, "C2");
        const unsigned port = bus.plug("3276397A3433", [&](BootloaderModel &model) {
            std::copy(otp.begin(), otp.end(), model.otp().begin());
            std::copy(flash.begin(), flash.end(), model.flash().begin());
        });
        bus.setAccessDenied(port, denied);

        BoundSystem system(QStringLiteral(M50_SETTINGS_FILE));
        QVERIFY2(system.settlesOn(system.statusText(status, values), situationTimeoutMs),
                 qPrintable("status line: " + system.window()->statusLabel->text() + "\n"
                            + QString::fromStdString(bus.problems())));
        QCOMPARE(system.window()->installButton->isEnabled(), installOffered);
    }
};

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    TestStatusMessagesUsb test;
    return UsbTestEnvironment::exitCode(QTest::qExec(&test, argc, argv));
}

#include "tst_statusmessages_usb.moc"
