#pragma once
// Asks for a network camera's user name and password before the camera is
// queried. It only collects the two texts. GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class logindialog;
}

class logindialog : public QDialog
{
    Q_OBJECT
public:
    explicit logindialog(QWidget *parent = nullptr);
    ~logindialog() override;

    QString username;
    QString password;

    Ui::logindialog *form() const { return ui; }

private slots:
    void on_pushButtonOk_clicked();
    void on_pushButtonCancel_clicked();

private:
    Ui::logindialog *ui;
};
