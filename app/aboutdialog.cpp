/*
 * Builds the about box from a branding variant: the constructor takes logo, link and disclaimer
 * from the static helpers, fills the form, and keeps heading and body in fields so that both can
 * be read back later. After that the box just closes, by its button or by Escape.
 */
#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include <QLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QTransform>

#include "branding.h"

AboutDialog::AboutDialog(QWidget *, int brandingVariant)
    : QWidget(nullptr)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    setWindowIcon(branding::applicationIcon());

    QPixmap logo(logoResource(brandingVariant));
    // A resource that cannot be loaded gives a null pixmap; the label then keeps what the form
    // set.
    if (!logo.isNull()) {
        // Turned first, so that the 200 by 200 limit applies to the upright picture: 400 x 100
        // becomes 100 x 400, then 50 x 200.
        logo = logo.transformed(QTransform().rotate(-90), Qt::SmoothTransformation)
                   .scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ui->Qarn_Label->setPixmap(logo);
    }

    ui->linkLabel->setText(webLink(brandingVariant));
    ui->linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    ui->linkLabel->setOpenExternalLinks(true);

    heading = QStringLiteral("<h2> Verdanta SE</h2><hr /><p>");
    body = QStringLiteral("<h3>Graphical User Interface</h3><p>")
           + QStringLiteral("<table><tr><td> GUI Version  </td><td>") + branding::versionText()
           + QStringLiteral(" </td></tr><tr><td></td></tr></table>");
    // An unknown variant counts as the default look here, just as in logoResource and webLink.
    if (brandingVariant != brandingTessarine && brandingVariant != brandingPyr)
        body += disclaimerText();
    ui->text_label->setText(heading + body);

    // The window follows the layout's size hint, so the operator cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the box as it closes a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Escape with a modifier also ends up here.
    QWidget::keyPressEvent(event);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

QString AboutDialog::logoResource(int brandingVariant)
{
    switch (brandingVariant) {
    case brandingTessarine: return QStringLiteral(":/icons/Zal-Final-Logo.png");
    case brandingPyr: return QStringLiteral(":/icons/Logo_Pyr.png");
    default: return QStringLiteral(":/icons/Logo Qarn cmyk__ohne_Schatten.png");
    }
}

QString AboutDialog::webLink(int brandingVariant)
{
    QString site;
    switch (brandingVariant) {
    case brandingTessarine: site = QStringLiteral("https://www.tessarine.example"); break;
    case brandingPyr: site = QStringLiteral("https://www.pyr.example"); break;
    default: site = QStringLiteral("https://www.qarn.example"); break;
    }
    // One arg() call fills both places of %1, target and visible text.
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(site);
}

QString AboutDialog::disclaimerText()
{
    return QStringLiteral(
        "<p><small>This software is provided as is, without warranty of any kind, express or implied, "
        "including fitness for a particular purpose. The user is responsible for checking every "
        "configuration sent to a sensor. To the extent permitted by law, the maker is not liable for "
        "damage arising from the use of this software.</small></p>");
}

void AboutDialog::on_closeButton_clicked()
{
    close();
}
