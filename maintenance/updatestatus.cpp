/*
 * Runs one firmware update behind a modal window: startUpdate() hands the three texts to a new
 * updater, whose messages are appended as they come and whose end is passed on by
 * signalFinished(). The texts must therefore be set before startUpdate().
 */
#include "updatestatus.h"
#include "maintenancelog.h"
#include "ui_updatestatus.h"

#include "updater.h"

#include <QApplication>
#include <QDebug>
#include <QThread>

updateStatus::updateStatus(QWidget *parent) : QDialog(parent), ui(new Ui::updateStatus)
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    ui->plainText_Output->setTextInteractionFlags(Qt::NoTextInteraction);
    qCDebug(lcMaintenance) << "firmware update window in thread" << QThread::currentThreadId();
}

updateStatus::~updateStatus()
{
    delete ui;
    platform::deleteWorker(worker); // stops the worker's thread
}

void updateStatus::startUpdate(bool wait)
{
    worker = new updater(firmwareFile, program, ipAddress);
    connect(worker, &updater::newMessage, this, &updateStatus::showMessage);
    connect(worker, &updater::finished, this, &updateStatus::closeWindow);
    // The worker already lives in its own thread, so this signal is queued and runUpdate() does
    // not block the window.
    connect(this, &updateStatus::signalRunUpdate, worker, &updater::runUpdate);
    emit signalRunUpdate(wait);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void updateStatus::showMessage(QString message)
{
    ui->plainText_Output->appendPlainText(message);
}

void updateStatus::closeWindow(int exitcode)
{
    QApplication::restoreOverrideCursor();
    // Stored before the signal, so that a receiver can already read it.
    exitCode = exitcode;
    emit signalFinished();
}
