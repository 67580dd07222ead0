#include "boundsystem.h"

#include "labeltemplate.h"
#include "sm_a.h"
#include "sm_b.h"
#include "statuspresentation.h"
#include "workfiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QThread>

namespace {

// Short pauses keep the table quick; the order of the worker's steps is what
// the window follows, not their pace.
constexpr unsigned pollMilliseconds = 100;
// What "lastingly" means for settlesOn: several polls of an attached unit.
constexpr int settleMilliseconds = 1500;
constexpr unsigned long stopWaitMilliseconds = 60000;

} // namespace

BoundSystem::BoundSystem(const QString &settingsFile)
{
    config_.gui = GuiSettings::readFile(settingsFile);
    config_.desiredType = 30;
    config_.desiredRevision = QStringLiteral("C3");
    window_.reset(createMainWindow(config_, nullptr, false));
    worker_ = std::make_unique<SM_A>(workFilePath(firmware_bin), workFilePath(uploaded_FW));
    worker_->pollInterval = pollMilliseconds;
    worker_->noDeviceInterval = pollMilliseconds;
    flow_ = std::make_unique<SM_B>(worker_.get(), config_.desiredType, config_.desiredRevision);
    connectStatusPresentation(flow_.get(), window_.get(), config_);
    SM_A *worker = worker_.get();
    QObject::connect(flow_.get(), &QStateMachine::started, worker, [worker] { worker->start(); },
                     Qt::DirectConnection);
    flow_->start();
}

BoundSystem::~BoundSystem()
{
    flow_->stop();
    worker_->requestStop();
    worker_->wait(stopWaitMilliseconds);
}

QString BoundSystem::statusText(const QString &id, const QStringList &values) const
{
    return filledTemplate(labelText(config_.gui, id), values);
}

bool BoundSystem::settlesOn(const QString &expected, int timeoutMilliseconds)
{
    QLabel *status = window_->statusLabel;
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (status->text() != expected && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    if (status->text() != expected)
        return false;
    QDeadlineTimer settle(settleMilliseconds);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return status->text() == expected;
}

bool provideImage(const QString &embeddedImage)
{
    const QString target = workFilePath(firmware_bin);
    QFile::remove(target);
    return QFile::copy(embeddedImage, target);
}
