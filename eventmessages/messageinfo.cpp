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
    // text layout may take). The dialog opens as wide as its longest line
    // needs where the screen has the room, and the formats' column takes
    // that room (the headings span a second, empty one).
    ui->gridLayoutFormats->setColumnStretch(0, 1);
    int width = sizeHint().width();
    for (QLabel *format : {ui->label_2, ui->label_5, ui->label_7}) {
        format->setText(format->text().replace(QLatin1Char(';'), QStringLiteral(";\u200B")));
        format->setWordWrap(true);
    }
    adjustSize(); // lays the wrapping labels out anew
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
