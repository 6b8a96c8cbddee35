#pragma once
// The modal "Playback destination" dialog: at which sensor a replayed recording is
// drawn when the site plan holds two. The owner reads the combo box's text after exec().
//
// Thread contract: GUI thread only.

#include <QDialog>

namespace Ui {
class playbackselection;
}

class playbackselection : public QDialog
{
    Q_OBJECT
public:
    explicit playbackselection(QWidget *parent = nullptr);
    ~playbackselection() override;
    Ui::playbackselection *ui;

private slots:
    void on_pushButtonOk_clicked();
};
