#pragma once
// "Event Message Info": the field layout of the motion-, presence- and
// loop-zone event messages, opened by the "Message Info" button of the event
// message dock.
//
// Thread contract: GUI thread only.

#include <QDialog>

namespace Ui {
class messageinfo;
}

class messageinfo : public QDialog
{
    Q_OBJECT
public:
    explicit messageinfo(QWidget *parent = nullptr);
    ~messageinfo() override;

    Ui::messageinfo *form() const { return ui; }

private slots:
    void on_pushButtonClose_clicked();

private:
    Ui::messageinfo *ui;
};
