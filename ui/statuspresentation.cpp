#include "statuspresentation.h"

#include "installbutton.h"
#include "labeltemplate.h"
#include "mainwindow.h"
#include "productinfo.h"
#include "progressbar.h"
#include "sm_b.h"

namespace {

// A status text: the settings' template and the values filled into it.
struct StatusText
{
    QString templateText;
    QStringList values;
};

StatusText deviceText(const SM_B *flow, const AppConfig &config)
{
    return {labelText(config.gui, QStringLiteral("status_devConn")),
            {shortModelName(flow->connectedDevice().otp.product)}};
}

StatusText revisionText(const SM_B *flow, const AppConfig &config)
{
    const DeviceInfo &device = flow->connectedDevice();
    const QString model = shortModelName(device.otp.product);
    if (device.fwRevision.isEmpty())
        return {labelText(config.gui, QStringLiteral("status_devRevUnknown")), {model}};
    return {labelText(config.gui, QStringLiteral("status_devRev")), {model, device.fwRevision}};
}

} // namespace

void connectStatusPresentation(SM_B *flow, MainWindow *window, const AppConfig &config)
{
    const AppConfig *settings = &config;
    ProgressBar *bar = window->progressBar;
    // Settings whose "status_noDev" entry creates no label leave the window
    // without a status line; the texts then have nowhere to go.
    // The unit's texts are filled in escaped: they never act as markup.
    const auto showStatus = [window](const StatusText &text) {
        if (window->statusLabel)
            setTemplateText(window->statusLabel, text.templateText, text.values);
    };

    QObject::connect(flow, &SM_B::sig_UpgradeImpossible, window, &MainWindow::disableDownload);
    QObject::connect(flow, &SM_B::sig_UpgradePossible, window, &MainWindow::enableDownload);
    QObject::connect(flow, &SM_B::sig_DeviceConnected, window,
                     [=] { showStatus(deviceText(flow, *settings)); });
    QObject::connect(flow, &SM_B::sig_DifferingRevision, window,
                     [=] { showStatus(revisionText(flow, *settings)); });
    QObject::connect(flow, &SM_B::sig_UpgradeImpossible, window, [=] {
        showStatus({labelText(settings->gui, QStringLiteral("status_noDev")), {}});
        bar->setFormat(QStringLiteral("This text should not be visible!"));
        bar->hide();
    });
    QObject::connect(window->installButton, &QPushButton::clicked, flow, &SM_B::do_download);
    QObject::connect(flow, &SM_B::sig_DoDownload, bar,
                     [bar] { bar->startAutoProgress(QStringLiteral("Upgrading firmware"), 90); });
    QObject::connect(flow, &SM_B::sig_UploadingVerifying, bar,
                     [bar] { bar->startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5); });
    QObject::connect(flow, &SM_B::sig_FwMatches, window, [=] {
        bar->timer()->stop();
        bar->setValue(bar->maximum());
        bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
        showStatus(revisionText(flow, *settings));
    });
    QObject::connect(flow, &SM_B::sig_FwDiffers, window, [=] {
        showStatus(revisionText(flow, *settings));
        bar->timer()->stop();
        bar->setValue(bar->minimum());
        bar->setFormat(QStringLiteral("FW differs"));
        bar->hide();
    });
}
