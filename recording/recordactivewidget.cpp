#include "recordactivewidget.h"

#include "lostframes.h"
#include "ui_recordactivewidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPalette>
#include <QToolButton>

#include <algorithm>

recordActiveWidget::recordActiveWidget(QString fileName, bool plotDisabled, QWidget *owner)
    : ui(new Ui::recordActiveWidget)
{
    ui->setupUi(this);
    if (plotDisabled)
        ui->labelPlotinfo->show();
    else
        ui->labelPlotinfo->hide();
    setFixedSize(size());
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    file.setFileName(fileName);
    if (owner) {
        // A tool window of the owner's window: kept above it by the window
        // system, never stacked like an unrelated window.
        setParent(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
        // At the top right of the owner's central area, clear of its menu
        // and tool bars, and inside its window.
        const auto *mainWindow = qobject_cast<const QMainWindow *>(owner);
        const QWidget *central = mainWindow && mainWindow->centralWidget() ? mainWindow->centralWidget() : owner;
        const QRect area(central->mapToGlobal(QPoint(0, 0)), central->size());
        const QWidget *top = owner->window();
        const QRect bounds(top->mapToGlobal(QPoint(0, 0)), top->size());
        const int x = area.right() + 1 - width() - 20, y = area.top() + 20;
        move(std::max(bounds.left(), std::min(x, bounds.right() + 1 - width())),
             std::max(bounds.top(), std::min(y, bounds.bottom() + 1 - height())));
    } else {
        setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
        if (!plotDisabled)
            move(80, 80);
    }
    fileSizeTimer.setInterval(1000);
    iconTimer.setInterval(1000);
    connect(&fileSizeTimer, &QTimer::timeout, this, &recordActiveWidget::slotGetFileSize);
    connect(&iconTimer, &QTimer::timeout, this, &recordActiveWidget::slotIconAnimate);
    fileSizeTimer.start();
    iconTimer.start();
    if (!owner) {
        // A tool window shares its owner's shortcuts (Quit among them); a
        // panel of its own needs its own Quit.
        auto *quit = new QAction(this);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        addAction(quit);
        connect(quit, &QAction::triggered, this, &recordActiveWidget::signalQuitRequested);
    }
    // Not modal, so that the window's close and Quit reach the quit
    // question; the guard keeps the rest of the program's input away.
    setWindowModality(Qt::NonModal);
    qApp->installEventFilter(this);
}

recordActiveWidget::~recordActiveWidget()
{
    qApp->removeEventFilter(this);
    delete ui;
}

void recordActiveWidget::bringToFront()
{
    if (!isVisible())
        return;
    raise();
    activateWindow();
}

bool recordActiveWidget::passesGuard(QWidget *widget) const
{
    QWidget *top = widget->window();
    if (top == this || qobject_cast<QDialog *>(top) || top->windowType() == Qt::Popup)
        return true;
    // The owner's stop, wherever it is shown (a tool bar button).
    if (stopAction) {
        for (QWidget *w = widget; w && w != top; w = w->parentWidget()) {
            auto *button = qobject_cast<QToolButton *>(w);
            if (button && button->defaultAction() == stopAction)
                return true;
        }
    }
    return false;
}

bool recordActiveWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Shortcut: {
        // Of the other windows' shortcuts only Quit and the stop go through.
        auto *action = qobject_cast<QAction *>(watched);
        if (!action || action->parent() == this || action == stopAction)
            return false;
        return action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_Q);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || passesGuard(widget))
        return false;
    // A window of the program behind the panel: its input is kept away, and
    // a press there shows where the recording is.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        QTimer::singleShot(0, this, &recordActiveWidget::bringToFront);
    return true;
}

void recordActiveWidget::closeEvent(QCloseEvent *event)
{
    // The owner ends the recording and deletes the panel; until then a
    // close is the stop button.
    event->ignore();
    // After this handler: the stop deletes the panel.
    QTimer::singleShot(0, this, &recordActiveWidget::on_pbStop_clicked);
}

void recordActiveWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        QTimer::singleShot(0, this, &recordActiveWidget::on_pbStop_clicked);
        return;
    }
    QWidget::keyPressEvent(event);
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

using recording::gapsText;

void recordActiveWidget::showLost()
{
    QString text = QStringLiteral("Lost Frames: ") + QString::number(lostFramesTotal);
    if (restartsTotal)
        text += QStringLiteral(", restarts: ") + QString::number(restartsTotal);
    if (!writeFailure.isEmpty())
        text += QStringLiteral(" (cannot write: ") + writeFailure + QLatin1Char(')');
    if (gapCount)
        text += QLatin1Char('\n') + gapsText(gapCount, longestGapMs);
    ui->labelLostFrames->setText(text);
}

void recordActiveWidget::slotGaps(uint32_t count, qint64 longestMs)
{
    gapCount = count;
    longestGapMs = longestMs;
    showLost();
}

void recordActiveWidget::slotGetFileSize()
{
    const qint64 bytes = sizeSource ? sizeSource() : file.exists() ? file.size() : 0;
    const double mb = double(bytes) / 1048576.0;
    ui->lFileSize->setText(QString::number(mb, 'f', 1) + QStringLiteral(" MB"));
}

void recordActiveWidget::slotIconAnimate()
{
    ui->lPicture->setEnabled(!ui->lPicture->isEnabled());
}

void recordActiveWidget::on_pbStop_clicked()
{
    // One stop per recording: a second would start the next recording.
    if (stopAsked)
        return;
    stopAsked = true;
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
