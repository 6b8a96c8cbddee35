#pragma once
// The network host name dialog: takes a sensor's host name and refuses a
// malformed one itself (message box, the dialog stays open), so an accepted
// dialog always holds a well-formed name in `lineEditHostname`.
//
// Thread contract: GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class changehostname;
}

class changehostname : public QDialog
{
    Q_OBJECT
public:
    // The text is not shown; the owner fills `lineEditHostname` itself.
    explicit changehostname(QString currentHostname);
    ~changehostname() override;

    // "" when the name is well formed, else the message that refuses it.
    static QString checkHostname(const QString &name);

    Ui::changehostname *ui;

private slots:
    void on_okButton_clicked();
    void on_abortButton_clicked();
};
