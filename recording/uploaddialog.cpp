#include "uploaddialog.h"

#include "platform.h"
#include "prompts.h"
#include "ui_uploaddialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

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

void uploaddialog::upload()
{
    const QString title = QStringLiteral("Verdanta SE");
    Prompts &prompts = Prompts::instance();
    uint8_t mode = 0;
    if (api.getPlaybackMode(handle, &mode) != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Can not get playback mode status."));
        return;
    }
    if (mode == 1 && api.setPlaybackMode(handle, 0) != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Can not set playback mode status."));
        return;
    }
    // The API opens the file by its bytes: the file system's encoding of the
    // name, so that any name the file dialog offered can be opened again.
    const QByteArray name = QFile::encodeName(ui->lineEditRecordFilePath->text());
    const int r = api.uploadRecordedFile(handle, name.constData());
    if (r == 13) {
        prompts.information(nullptr, title, QStringLiteral("File size bigger than 3GB. Please upload a file < 3GB."));
        return;
    }
    if (r != 0) {
        prompts.critical(nullptr, title, QStringLiteral("Can not upload recorded file!"));
        return;
    }
    uint8_t progress = 0;
    int32_t error = 0;
    int lastProgress = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (;;) {
        if (api.getUploadStatus(handle, &progress, &error) != 0 || error != 0) {
            prompts.critical(nullptr, title, QStringLiteral("Error while uploading file! Please try again."));
            return;
        }
        ui->progressBar->setValue(progress);
        if (progress >= 100)
            break;
        if (progress != lastProgress) {
            lastProgress = progress;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > stallTimeoutMs) {
            prompts.critical(nullptr, title, QStringLiteral("Error while uploading file! Please try again."));
            return;
        }
        QEventLoop wait;
        QTimer::singleShot(pollIntervalMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    ui->progressBar->setValue(100);
    prompts.information(nullptr, title, QStringLiteral("Upload successful!"));
}
