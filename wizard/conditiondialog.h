#pragma once
// The modal dialog in which one output condition of an event zone is entered
// or changed. It holds no logic: its caller sets the title, the values, the
// unit suffixes and which fields are shown, runs it, and reads the fields
// back through `ui` when it was accepted. A minimum above its maximum is
// accepted unchanged.
//
// Thread contract: GUI thread only.

#include <QDialog>

class Ui_conditiondialog;

class conditiondialog : public QDialog
{
    Q_OBJECT

public:
    explicit conditiondialog(QWidget *parent);
    ~conditiondialog() override;

    Ui_conditiondialog *ui = nullptr;

private slots:
    void on_pushButtonOk_clicked();
    void on_pushButtonCancel_clicked();
};
