/*
 * Collects a date, a time, a time zone and a GPS switch, and leaves all of them in its widgets for
 * the owner to read after the dialog closes. The zone list fills the combo box in its own order,
 * so the chosen row is also the position in the list. A button copies the computer's clock into
 * the fields, and the GPS switch greys out the manual entry. Nothing here checks the values or
 * sends them.
 */
#include "datetimedialog.h"
#include "ui_datetimedialog.h"

#include <QDateTime>

datetimedialog::datetimedialog(QWidget *parent) : QDialog(parent), ui(new Ui::datetimedialog)
{
    // Also connects the slots named after a widget and its signal, such as
    // on_toolButton_clicked(). Renaming a widget in the form without its slot still compiles, but
    // the click then does nothing.
    ui->setupUi(this);
    ui->comboBoxTimeZone->addItems(timeZoneNames());
    ui->comboBoxTimeZone->setCurrentIndex(0);
    // Comes after the combo box is filled, because its entries count towards the width; the size
    // found here is then fixed.
    adjustSize();
    setFixedSize(size());
    setModal(true);
}

datetimedialog::~datetimedialog()
{
    delete ui;
}

// Built on the first call and kept until the program ends, so the reference stays valid and
// callers share one list. Positions count from 0: ALEUTIAN is 0, PACIFIC_TIME 4,
// AMSTERDAM_BERLIN_ROME_STOCKHOLM_VIENNA 25. A line added at the top would turn PACIFIC_TIME into
// 5 and shift every zone after it. The offset in the text cannot stand in for the position, since
// (UTC+01:00) fits 25 to 29.
const QStringList &datetimedialog::timeZoneNames()
{
    // The sensor numbers its time zones by this list's order: never sort or
    // correct it.
    static const QStringList names = {
        QStringLiteral("(UTC-10:00) ALEUTIAN"),
        QStringLiteral("(UTC-10:00) HAWAII"),
        QStringLiteral("(UTC-09:30) MARQUESAS"),
        QStringLiteral("(UTC-09:00) ALASKA"),
        QStringLiteral("(UTC-08:00) PACIFIC_TIME"),
        QStringLiteral("(UTC-07:00) ARIZONA"),
        QStringLiteral("(UTC-07:00) MOUNTAIN_TIME"),
        QStringLiteral("(UTC-07:00) LA_PAZ"),
        QStringLiteral("(UTC-06:00) CENTRAL_TIME"),
        QStringLiteral("(UTC-06:00) MEXICO_CITY"),
        QStringLiteral("(UTC-06:00) EASTER"),
        QStringLiteral("(UTC-05:00) BOGOTA_LIMA_QUITO_RIO_BRANCO"),
        QStringLiteral("(UTC-05:00) EASTERN_TIME"),
        QStringLiteral("(UTC-04:00) ASUNCION"),
        QStringLiteral("(UTC-04:00) CARACAS"),
        QStringLiteral("(UTC-04:00) CUIABA"),
        QStringLiteral("(UTC-04:00) SANTAGIO"),
        QStringLiteral("(UTC-03:00) BUENOS_AIRES"),
        QStringLiteral("(UTC-03:00) CAYENNE"),
        QStringLiteral("(UTC-03:00) MONTEVIDEO"),
        QStringLiteral("(UTC-03:00) EL_SALVADOR"),
        QStringLiteral("(UTC-03:00) MIQUELON"),
        QStringLiteral("(UTC-00:00) CASABLANCA"),
        QStringLiteral("(UTC-00:00) DUBLIN"),
        QStringLiteral("(UTC-00:00) MONROVIA"),
        QStringLiteral("(UTC+01:00) AMSTERDAM_BERLIN_ROME_STOCKHOLM_VIENNA"),
        QStringLiteral("(UTC+01:00) BELGRADE"),
        QStringLiteral("(UTC+01:00) BRUSSELS"),
        QStringLiteral("(UTC+01:00) SARAJEVO"),
        QStringLiteral("(UTC+01:00) WINDHOEK"),
        QStringLiteral("(UTC+02:00) AMMAM"),
        QStringLiteral("(UTC+02:00) ATHENS"),
        QStringLiteral("(UTC+02:00) BEIRUT"),
        QStringLiteral("(UTC+02:00) CHISINAU"),
        QStringLiteral("(UTC+02:00) DAMASCUS"),
        QStringLiteral("(UTC+02:00) GAZA"),
        QStringLiteral("(UTC+02:00) HARARE"),
        QStringLiteral("(UTC+02:00) HELSINKI"),
        QStringLiteral("(UTC+02:00) JERUSALEM"),
        QStringLiteral("(UTC+02:00) KALININGRAD"),
        QStringLiteral("(UTC+02:00) CAIRO"),
        QStringLiteral("(UTC+02:00) TRIPOLIS"),
        QStringLiteral("(UTC+03:00) ISTANBUL"),
        QStringLiteral("(UTC+03:00) KUWAIT"),
        QStringLiteral("(UTC+03:00) MINSK"),
        QStringLiteral("(UTC+03:00) MOSCOW"),
        QStringLiteral("(UTC+03:00) NAIROBI"),
        QStringLiteral("(UTC+04:00) BAKU"),
        QStringLiteral("(UTC+04:00) SAMARA"),
        QStringLiteral("(UTC+04:30) KABUL"),
        QStringLiteral("(UTC+05:00) ASHGABAT"),
        QStringLiteral("(UTC+05:00) KARACHI"),
        QStringLiteral("(UTC+05:30) KOLKATA"),
        QStringLiteral("(UTC+05:45) KATMANDU"),
        QStringLiteral("(UTC+06:00) OMSK"),
        QStringLiteral("(UTC+07:00) BANGKOK_HANOI_JAKARTA"),
        QStringLiteral("(UTC+07:00) HOVD"),
        QStringLiteral("(UTC+07:00) KRASNOYARSK"),
        QStringLiteral("(UTC+08:00) IRKUTSK"),
        QStringLiteral("(UTC+08:00) KUALA_LUMPUR"),
        QStringLiteral("(UTC+08:00) HONG_KONG"),
        QStringLiteral("(UTC+08:00) PERTH"),
        QStringLiteral("(UTC+08:00) ULAN_BATOR"),
        QStringLiteral("(UTC+08:00) TAIPEI"),
        QStringLiteral("(UTC+08:30) PYONGYANG"),
        QStringLiteral("(UTC+08:45) EUCLA"),
        QStringLiteral("(UTC+09:00) SEOUL"),
        QStringLiteral("(UTC+09:30) ADELAIDE"),
        QStringLiteral("(UTC+09:30) DARWIN"),
        QStringLiteral("(UTC+10:00) BRISBANE"),
        QStringLiteral("(UTC+10:00) CANBERRA"),
        QStringLiteral("(UTC+10:00) GUAM"),
        QStringLiteral("(UTC+10:00) HOBART"),
        QStringLiteral("(UTC+10:00) VLADIVOSTOK"),
        QStringLiteral("(UTC+10:30) LORD_HOWE"),
        QStringLiteral("(UTC+11:00) MAGADAN"),
        QStringLiteral("(UTC+11:00) NORFOLK"),
        QStringLiteral("(UTC+12:00) AUCKLAND"),
        QStringLiteral("(UTC+12:00) FIJI"),
        QStringLiteral("(UTC+12:45) CHATHAM"),
        QStringLiteral("(UTC+13:00) SAMOA"),
        QStringLiteral("(UTC+14:00) KIRIMATI"),
    };
    return names;
}

// Closes with the accepted result whatever the fields hold; the owner tells the two buttons apart
// by the dialog's result.
void datetimedialog::on_pushButtonSet_clicked() { accept(); }
void datetimedialog::on_pushButtonCancel_clicked() { reject(); }

void datetimedialog::on_toolButton_clicked()
{
    // The clock is read once so that date and time belong together. With two reads around
    // midnight, the date could come from 23:59:59 and the time from 00:00:00, which is a day
    // early. This is the computer's local time, and the time zone box is left as it is.
    const QDateTime now = QDateTime::currentDateTime();
    ui->dateEdit->setDate(now.date());
    ui->timeEdit->setTime(now.time());
}

// Runs on the user's click, not on setChecked(), so an owner that sets the box from code must also
// set the group's enabled state. The box has already changed when this runs: checked disables the
// manual entry, unchecked enables it again.
void datetimedialog::on_checkBoxGpsDateTimeEnable_clicked()
{
    ui->groupBoxDateTime->setEnabled(!ui->checkBoxGpsDateTimeEnable->isChecked());
}
