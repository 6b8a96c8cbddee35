#include "recordactivewidget.h"

#include "ui_recordactivewidget.h"

#include <QMouseEvent>
#include <QPalette>

recordActiveWidget::recordActiveWidget(QString fileName, bool plotDisabled)
    : ui(new Ui::recordActiveWidget)
{
    ui->setupUi(this);
    if (plotDisabled) {
        ui->labelPlotinfo->show();
    } else {
        ui->labelPlotinfo->hide();
        move(80, 80);
    }
    setFixedSize(size());
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    file.setFileName(fileName);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    fileSizeTimer.setInterval(1000);
    iconTimer.setInterval(1000);
    connect(&fileSizeTimer, &QTimer::timeout, this, &recordActiveWidget::slotGetFileSize);
    connect(&iconTimer, &QTimer::timeout, this, &recordActiveWidget::slotIconAnimate);
    fileSizeTimer.start();
    iconTimer.start();
}

recordActiveWidget::~recordActiveWidget()
{
    delete ui;
}

void recordActiveWidget::slotFramesLost(uint32_t frames)
{
    lostFramesTotal += frames;
    showLost();
}

void recordActiveWidget::slotCounterRestart()
{
    ++restartsTotal;
    showLost();
}

void recordActiveWidget::slotWriteFailed(QString cause)
{
    writeFailure = cause;
    showLost();
}

void recordActiveWidget::showLost()
{
    QString text = QStringLiteral("Lost Frames: ") + QString::number(lostFramesTotal);
    if (restartsTotal)
        text += QStringLiteral(", restarts: ") + QString::number(restartsTotal);
    if (!writeFailure.isEmpty())
        text += QStringLiteral(" (cannot write: ") + writeFailure + QLatin1Char(')');
    ui->labelLostFrames->setText(text);
}

void recordActiveWidget::slotGetFileSize()
{
    const double mb = double(file.exists() ? file.size() : 0) / 1048576.0;
    ui->lFileSize->setText(QString::number(mb, 'f', 1) + QStringLiteral(" MB"));
}

void recordActiveWidget::slotIconAnimate()
{
    ui->lPicture->setEnabled(!ui->lPicture->isEnabled());
}

void recordActiveWidget::on_pbStop_clicked()
{
    fileSizeTimer.stop();
    iconTimer.stop();
    emit signalRecordingStop();
}

void recordActiveWidget::mousePressEvent(QMouseEvent *event)
{
    pressX = qRound(event->localPos().x());
    pressY = qRound(event->localPos().y());
}

void recordActiveWidget::mouseMoveEvent(QMouseEvent *event)
{
    move(event->globalPos().x() - pressX, event->globalPos().y() - pressY);
}
