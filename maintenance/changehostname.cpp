/*
 * Lets the user type a host name and checks it when OK is pressed: a refused name brings up a
 * message and leaves the dialog open, an accepted one closes it. The check uses no widget, so it
 * also works without a dialog.
 */
#include "changehostname.h"
#include "ui_changehostname.h"

#include "prompts.h"

#include <QApplication>

changehostname::changehostname(QString) : QDialog(nullptr), ui(new Ui::changehostname)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("network hostname"));
    setWindowIcon(QApplication::windowIcon());
    adjustSize();
    // Freezes the size that adjustSize() has just fitted to the contents, so the order of the two
    // matters.
    setFixedSize(size());
    setModal(true);
}

changehostname::~changehostname()
{
    delete ui;
}

QString changehostname::checkHostname(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Please enter a hostname!");
    const QString invalid = QStringLiteral("Hostname not valid!");
    // Plain ASCII only: "a.b", a blank or an umlaut is refused.
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '-' || u == '_';
        if (!ok)
            return invalid;
    }
    // Relies on the return for an empty name above. "a-1" passes, "1a" and "_a" do not.
    const ushort first = name.at(0).unicode();
    if ((first >= '0' && first <= '9') || first == '-' || first == '_')
        return invalid;
    return QString();
}

void changehostname::on_okButton_clicked()
{
    const QString message = checkHostname(ui->lineEditHostname->text());
    if (!message.isEmpty()) {
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta"), message);
        return;
    }
    accept();
}

void changehostname::on_abortButton_clicked()
{
    reject();
}
