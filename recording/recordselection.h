#pragma once
// The modal "Recording source" dialog: which sensor to record when two are
// connected. The owner reads the combo box's text after exec().
//
// Thread contract: GUI thread only.

#include <QDialog>

namespace Ui {
class recordselection;
}

class recordselection : public QDialog
{
    Q_OBJECT
public:
    explicit recordselection(QWidget *parent = nullptr);
    ~recordselection() override;
    Ui::recordselection *ui;

private slots:
    void on_pushButtonOk_clicked();
};
