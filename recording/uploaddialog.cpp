#include "uploaddialog.h"

#include "detachedend.h"
#include "platform.h"
#include "prompts.h"
#include "ui_uploaddialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

uploaddialog::uploaddialog(QWidget *parent, APIHandle_t h)
    : QDialog(parent), ui(new Ui::uploaddialog), handle(h)
{
    ui->setupUi(this);
}

uploaddialog::~uploaddialog()
{
    delete ui;
}

void uploaddialog::on_pushButtonChooseFile_clicked()
{
    ui->lineEditRecordFilePath->setText(Prompts::instance().openFileName(
        this, tr("Open recorded file"), QString(), tr("Recorded Files (*.bin)")));
}

void uploaddialog::on_pushButtonCancel_clicked()
{
    // During an upload Cancel stops it; the dialog stays for the message.
    if (uploading) {
        if (cancelUpload)
            cancelUpload();
        ui->pushButtonCancel->setEnabled(false);
        return;
    }
    reject();
}

void uploaddialog::setButtonsEnabled(bool enabled)
{
    ui->pushButtonChooseFile->setEnabled(enabled);
    ui->pushButtonOk->setEnabled(enabled);
    // Cancel stays usable during an upload: it stops it.
    ui->pushButtonCancel->setEnabled(true);
}

void uploaddialog::on_pushButtonOk_clicked()
{
    if (ui->lineEditRecordFilePath->text().isEmpty()) {
        Prompts::instance().warning(nullptr, QStringLiteral("Verdanta"), QStringLiteral("Please select a recorded file!"));
        return;
    }
    setButtonsEnabled(false);
    ui->progressBar->setValue(0);
    QCoreApplication::processEvents();
    upload();
    setButtonsEnabled(true);
}

namespace {

// How an upload ended, for the message the dialog shows.
enum class UploadEnd { Done, NoModeRead, NoModeSet, TooLarge, NotStarted, Failed, Cancelled };

// What the worker and the dialog share; the worker may outlive the dialog.
struct UploadShared {
    std::atomic<int> progress{0};
    platform::DetachedEnd ended;
    std::atomic<bool> cancel{false};
    std::atomic<int> end{int(UploadEnd::Failed)};
    std::atomic<int> status{0}; // the API's state or status that ended it
    // Why, read in the worker right as it ended (the API keeps the reason
    // per thread); the dialog reads it once `ended` is done.
    std::string reason;
};

// Every API call of an upload, made in the worker thread.
UploadEnd runUpload(const uploaddialog::Api &api, APIHandle_t handle, const QByteArray &name, int pollMs,
                    UploadShared &shared)
{
    uint8_t mode = 0;
    if (api.getPlaybackMode(handle, &mode) != 0)
        return UploadEnd::NoModeRead;
    if (mode == 1 && api.setPlaybackMode(handle, 0) != 0)
        return UploadEnd::NoModeSet;
    if (shared.cancel)
        return UploadEnd::Cancelled;
    const int r = api.uploadRecordedFile(handle, name.constData());
    shared.status = r;
    if (r == 13)
        return UploadEnd::TooLarge;
    if (r != 0)
        return UploadEnd::NotStarted;
    uint8_t percent = 0;
    int32_t error = 0;
    bool cancelSent = false;
    for (;;) {
        if (shared.cancel && !cancelSent) {
            cancelSent = true;
            if (api.cancelTransfers)
                api.cancelTransfers(handle);
        }
        const int polled = api.getUploadStatus(handle, &percent, &error);
        if (polled != 0 || error != 0) {
            shared.status = polled != 0 ? polled : error;
            return error == VMR6400_TRANSFER_CANCELLED ? UploadEnd::Cancelled : UploadEnd::Failed;
        }
        shared.progress.store(percent);
        if (percent >= 100)
            return UploadEnd::Done;
        // The API ends a stalled upload itself (no byte for its stall time):
        // a slow one that keeps moving is waited for, however long.
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

} // namespace

void uploaddialog::upload()
{
    // The API opens the file by its bytes: the file system's encoding of the
    // name, so that any name the file dialog offered can be opened again.
    const QString fileName = ui->lineEditRecordFilePath->text();
    const QByteArray name = QFile::encodeName(fileName);
    auto shared = std::make_shared<UploadShared>();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(50);
    QElapsedTimer sinceCancel;
    // The upload has ended, or its wait after a cancel is over.
    auto over = [&] {
        return shared->ended.done() || (shared->cancel && sinceCancel.isValid() && sinceCancel.elapsed() >= CancelWaitMs);
    };
    connect(&tick, &QTimer::timeout, &loop, [&] {
        ui->progressBar->setValue(shared->progress.load());
        if (over())
            loop.quit();
    });
    uploading = true;
    cancelUpload = [&] {
        if (!shared->cancel.exchange(true))
            sinceCancel.start();
    };
    // The API calls may wait for the API's lock behind another thread's
    // command: they run in a thread of their own, which owns its copies.
    const Api calls = api;
    const int pollMs = pollIntervalMs;
    const APIHandle_t h = handle;
    std::thread([shared, calls, h, name, pollMs] {
        shared->end = int(runUpload(calls, h, name, pollMs, *shared));
        shared->reason = VMR6400_transferFailureText(shared->status.load());
        shared->ended.markDone();
    }).detach();
    tick.start();
    loop.exec();
    if (!over()) {
        // The loop left on its own: the application quits, and until it has,
        // every loop leaves at once. The upload is cancelled and given the
        // same short wait, asleep.
        cancelUpload();
        shared->ended.waitFor(CancelWaitMs - sinceCancel.elapsed());
    }
    uploading = false;
    cancelUpload = nullptr;
    ui->progressBar->setValue(shared->progress.load());
    const UploadEnd end = shared->ended.done() ? UploadEnd(shared->end.load()) : UploadEnd::Cancelled;

    const QString title = QStringLiteral("Verdanta SE");
    // Which file, and why, under the message.
    const QString why = QStringLiteral("\n%1: %2")
                            .arg(QFileInfo(fileName).fileName(),
                                 end == UploadEnd::Cancelled
                                     ? QString::fromLatin1(VMR6400_transferFailureText(VMR6400_TRANSFER_CANCELLED))
                                     : QString::fromLocal8Bit(shared->reason.c_str()));
    Prompts &prompts = Prompts::instance();
    switch (end) {
    case UploadEnd::NoModeRead:
        prompts.critical(nullptr, title, QStringLiteral("Can not get playback mode status."));
        break;
    case UploadEnd::NoModeSet:
        prompts.critical(nullptr, title, QStringLiteral("Can not set playback mode status."));
        break;
    case UploadEnd::TooLarge:
        prompts.information(nullptr, title, QStringLiteral("File size bigger than 3GB. Please upload a file < 3GB."));
        break;
    case UploadEnd::NotStarted:
        prompts.critical(nullptr, title, QStringLiteral("Can not upload recorded file!") + why);
        break;
    case UploadEnd::Failed:
        prompts.critical(nullptr, title, QStringLiteral("Error while uploading file! Please try again.") + why);
        break;
    case UploadEnd::Cancelled:
        prompts.information(nullptr, title, QStringLiteral("The upload was cancelled.") + why);
        break;
    case UploadEnd::Done:
        ui->progressBar->setValue(100);
        prompts.information(nullptr, title, QStringLiteral("Upload successful!"));
        break;
    }
}
