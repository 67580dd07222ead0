#pragma once

#include "deviceinfo.h"
#include "producttype.h"
#include "upgradeproblem.h"

#include <QHash>
#include <QState>
#include <QStateMachine>
#include <QTimer>

class SM_A;

// The upgrade flow: turns the worker's reports into the course the user sees.
// It judges each inspected device against the embedded firmware (blank OTP,
// other product, other revision, same revision), asks the worker for a
// download or a verification, and announces every outcome by a signal.
// Lives in the GUI thread and never blocks.
class SM_B : public QStateMachine
{
    Q_OBJECT

public:
    SM_B(SM_A *worker, ProductType desiredType, const QString &desiredRevision);
    ~SM_B() override;

    void addDebugConnections();

    // The worker whose reports the machine follows.
    SM_A *deviceWorker() const { return worker; }

    // The worker's record as it was when the machine left "no device".
    const DeviceInfo &connectedDevice() const { return connected; }

    // Why the upgrade cannot go on. A change while the machine is in B1
    // announces `sig_UpgradeImpossible` again, so the window can say why;
    // elsewhere the next entry of B1 shows it.
    UpgradeProblem problem() const { return currentProblem; }

    // A download ended well and no unit has been judged since: the unit has
    // restarted with its new firmware, and what is left for the user is to
    // start it in boot-loader mode once more so that it can be checked. Ends
    // when a unit is judged, when another download starts, and after
    // `lastStepTimeout` milliseconds; its end while the machine is in B1
    // announces `sig_UpgradeImpossible` again, so the window can say so.
    bool awaitingLastStep() const { return lastStepPending; }
    int lastStepTimeout = 120000;

    // From the request of a download until the worker reports it over; the
    // worker's report arrives also after the machine has stopped.
    bool downloadUnderWay() const { return downloading; }

    // Takes back a download the worker has not begun yet: the user leaves
    // before it began, and it never will. True when it was taken back, or
    // none was under way; false when the worker writes (or has written) the
    // firmware, whose end `sig_DownloadEnded` reports as always.
    bool withdrawDownload();

    // The last download failed because its tool stalled and was ended.
    bool downloadStalled() const { return lastDownloadStalled; }

    // The install is offered: the judged unit can be upgraded (B2, B7, and
    // B9 where a blank OTP block may be), and its flash did not refuse the
    // last download.
    bool upgradeOffered() const;

    bool device_has_valid_type(const DeviceInfo &info) const;
    bool device_has_desired_revision(const DeviceInfo &info) const;

    QState *const B1;
    QState *const B2;
    QState *const B3;
    QState *const B4;
    QState *const B6;
    QState *const B7;
    QState *const B8;
    QState *const B9;

signals:
    void sig_UpgradeImpossible();
    void sig_UpgradePossible();
    void sig_DifferingRevision();
    void sig_DoDownload();
    void sig_UploadingVerifying();
    void sig_FwMatches();
    void sig_FwDiffers();
    void sig_DeviceConnected();
    void sig_InvalidProduct();
    // A download requested by the flow is over, also once the machine has
    // stopped (a quit key waits for it).
    void sig_DownloadEnded(bool succeeded);

public slots:
    void do_download();

protected:
    // Takes the one copy of the worker's record that the guards and the exit
    // action of B1 judge for a connected report.
    void beginSelectTransitions(QEvent *event) override;

private:
    void addTransitions();
    void addActions();
    void addProblemReports();
    void setProblem(UpgradeProblem problem);
    // Announces whether the install is offered (upgradeOffered).
    void announceOffer();
    void endLastStep();

    DeviceInfo connected;
    UpgradeProblem currentProblem = UpgradeProblem::none;
    bool lastStepPending = false;
    QTimer *const lastStepTimer;
    // The units whose last download failed, by serial, and how: a unit's
    // flash is half-written until a download on it starts again or its
    // verification matches; or its flash is write-protected, and no download
    // on it is offered again. Each unit is told about its own failure when it
    // is judged, whatever other units were attached or upgraded meanwhile.
    // One entry per unit a download failed on: a handful.
    QHash<QString, UpgradeProblem> failedDownloads;
    bool downloading = false;
    bool downloadFailedNow = false; // the running download's failure report came
    bool lastDownloadStalled = false;
    DeviceInfo judged; // the worker's record as of the connected report being handled
    SM_A *const worker;
    const ProductType desiredType;
    const QString desiredRevision;
};
