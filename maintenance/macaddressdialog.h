#pragma once
// The "set MAC address" dialog: six boxes of two hexadecimal digits. A box
// that does not parse is named in a message box and the dialog stays open,
// so an accepted dialog always holds six bytes in `macAddress`.
//
// Thread contract: GUI thread only.

#include <QDialog>

#include <cstdint>

namespace Ui {
class macaddressdialog;
}

class macaddressdialog : public QDialog
{
    Q_OBJECT
public:
    explicit macaddressdialog(QWidget *parent = nullptr);
    ~macaddressdialog() override;

    Ui::macaddressdialog *ui;
    // Index 0 is the first box; meaningful only after acceptance.
    uint8_t macAddress[6] = {0, 0, 0, 0, 0, 0};

private slots:
    void on_pushButtonSet_clicked();
    void on_pushButtonCancel_clicked();
};
