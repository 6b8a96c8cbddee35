#pragma once
// The "Set Date/Time" dialog: a sensor's time zone, date and time, and its
// GPS date/time synchronisation and NTP switches. The owner prefills the
// form, runs it with exec() and writes the values back after acceptance;
// the index of `comboBoxTimeZone` is the sensor's time-zone number.
//
// Thread contract: GUI thread only.

#include <QDialog>
#include <QStringList>

namespace Ui {
class datetimedialog;
}

class datetimedialog : public QDialog
{
    Q_OBJECT
public:
    explicit datetimedialog(QWidget *parent = nullptr);
    ~datetimedialog() override;

    // The 82 time zones, index = the sensor's time-zone number.
    static const QStringList &timeZoneNames();

    Ui::datetimedialog *ui;

private slots:
    void on_pushButtonSet_clicked();
    void on_pushButtonCancel_clicked();
    void on_toolButton_clicked();
    void on_checkBoxGpsDateTimeEnable_clicked();
};
