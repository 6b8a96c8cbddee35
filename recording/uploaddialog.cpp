#include "uploaddialog.h"

#include "platform.h"
#include "prompts.h"
#include "ui_uploaddialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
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
    reject();
}

void uploaddialog::setButtonsEnabled(bool enabled)
{
    ui->pushButtonChooseFile->setEnabled(enabled);
    ui->pushButtonOk->setEnabled(enabled);
    ui->pushButtonCancel->setEnabled(enabled);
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
enum class UploadEnd { Done, NoModeRead, NoModeSet, TooLarge, NotStarted, Failed };

// Every API call of an upload, made in the worker thread; the progress goes
// out through `progress`.
UploadEnd runUpload(const uploaddialog::Api &api, APIHandle_t handle, const QByteArray &name, int pollMs,
                    int stallMs, std::atomic<int> &progress)
{
    uint8_t mode = 0;
    if (api.getPlaybackMode(handle, &mode) != 0)
        return UploadEnd::NoModeRead;
    if (mode == 1 && api.setPlaybackMode(handle, 0) != 0)
        return UploadEnd::NoModeSet;
    const int r = api.uploadRecordedFile(handle, name.constData());
    if (r == 13)
        return UploadEnd::TooLarge;
    if (r != 0)
        return UploadEnd::NotStarted;
    uint8_t percent = 0;
    int32_t error = 0;
    int lastProgress = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (;;) {
        if (api.getUploadStatus(handle, &percent, &error) != 0 || error != 0)
            return UploadEnd::Failed;
        progress.store(percent);
        if (percent >= 100)
            return UploadEnd::Done;
        if (percent != lastProgress) {
            lastProgress = percent;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > stallMs) {
            return UploadEnd::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

} // namespace

void uploaddialog::upload()
{
    // The API opens the file by its bytes: the file system's encoding of the
    // name, so that any name the file dialog offered can be opened again.
    const QByteArray name = QFile::encodeName(ui->lineEditRecordFilePath->text());
    std::atomic<int> progress{0};
    std::atomic<bool> done{false};
    UploadEnd end = UploadEnd::Failed;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(50);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        ui->progressBar->setValue(progress.load());
        if (done.load())
            loop.quit();
    });
    // The API calls may wait for the API's lock behind another thread's
    // transfer: they run in a thread of their own while the window stays
    // responsive.
    const Api calls = api;
    const int pollMs = pollIntervalMs, stallMs = stallTimeoutMs;
    std::thread worker([&, calls, pollMs, stallMs] {
        end = runUpload(calls, handle, name, pollMs, stallMs, progress);
        done.store(true);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    tick.start();
    // Left early only when the application quits; the calls then end within
    // the API's own time limits.
    if (!done.load())
        loop.exec();
    worker.join();
    ui->progressBar->setValue(progress.load());

    const QString title = QStringLiteral("Verdanta SE");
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
        prompts.critical(nullptr, title, QStringLiteral("Can not upload recorded file!"));
        break;
    case UploadEnd::Failed:
        prompts.critical(nullptr, title, QStringLiteral("Error while uploading file! Please try again."));
        break;
    case UploadEnd::Done:
        ui->progressBar->setValue(100);
        prompts.information(nullptr, title, QStringLiteral("Upload successful!"));
        break;
    }
}
