#include "messageinfo.h"

#include "ui_messageinfo.h"

#include <QLayout>
#include <QScreen>

messageinfo::messageinfo(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::messageinfo)
{
    ui->setupUi(this);
    // A format is one long run of fields joined by ';', wider than a small
    // screen: it may wrap after any ';' (a zero-width space is a break the
    // text layout may take), and stays on one line where the screen has room.
    // The formats' column takes the room the dialog has (the headings span
    // a second, empty one).
    ui->gridLayoutFormats->setColumnStretch(0, 1);
    int widest = 0;
    for (QLabel *format : {ui->label_2, ui->label_5, ui->label_7}) {
        widest = qMax(widest, format->sizeHint().width());
        format->setText(format->text().replace(QLatin1Char(';'), QStringLiteral(";\u200B")));
        format->setWordWrap(true);
    }
    adjustSize();
    const QMargins margins = layout()->contentsMargins();
    int width = widest + margins.left() + margins.right();
    if (QScreen *screen = this->screen()) {
        const int frame = 20; // the window manager's borders
        width = qMin(width, screen->availableGeometry().width() - frame);
    }
    width = qMax(width, minimumSizeHint().width());
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    resize(width, qMax(height, minimumSizeHint().height()));
}

messageinfo::~messageinfo()
{
    delete ui;
}

void messageinfo::on_pushButtonClose_clicked()
{
    accept();
}
