#include "settings.h"
#include "usersettings.h"
#include "ui_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "branding.h"
#include "prompts.h"
#include "resolutionfile.h"

settings::settings(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::settings)
{
    branding::initResources();
    ui->setupUi(this);
    ui->spinBoxResWidth->setEnabled(false);
    ui->spinBoxResHeight->setEnabled(false);

    QSize size;
    if (resolutionfile::read(resolutionfile::path(), &size)) {
        ui->spinBoxResWidth->setValue(size.width());
        ui->spinBoxResHeight->setValue(size.height());
        ui->checkBoxEnableResolution->setChecked(true);
        ui->spinBoxResWidth->setEnabled(true);
        ui->spinBoxResHeight->setEnabled(true);
    }

    // The camera row stays hidden; its check box still carries the stored
    // value through the dialog so that "Ok" writes back what was read.
    ui->labelCamera->hide();
    ui->checkBoxCamera->hide();
}

settings::~settings()
{
    delete ui;
}

void settings::setValues(bool checkUpdate, bool disablePlotWhileRecording, bool autoConnectCamera,
                         uint velocityUnit, uint distanceUnit)
{
    ui->checkBoxCheckUpdate->setChecked(checkUpdate);
    ui->checkBoxDisablePlotWhileRec->setChecked(disablePlotWhileRecording);
    ui->checkBoxCamera->setChecked(autoConnectCamera);
    ui->comboBoxVelocityUnit->setCurrentText(velocityUnit == 3 ? QStringLiteral("MPH") : QStringLiteral("KMH"));
    ui->comboBoxDistanceUnit->setCurrentText(distanceUnit == 2 ? QStringLiteral("FEET") : QStringLiteral("METER"));
}

void settings::on_checkBoxEnableResolution_clicked()
{
    const bool enabled = ui->checkBoxEnableResolution->isChecked();
    ui->spinBoxResWidth->setEnabled(enabled);
    ui->spinBoxResHeight->setEnabled(enabled);
}

void settings::on_checkBoxCheckUpdate_stateChanged(int)
{
}

void settings::on_pushButtonOk_clicked()
{
    QVector<platform::SettingValue> values{
        {&platform::setting::CheckUpdate, ui->checkBoxCheckUpdate->isChecked() ? 1 : 0},
        {&platform::setting::DisablePlotWhileRecording, ui->checkBoxDisablePlotWhileRec->isChecked() ? 1 : 0},
        {&platform::setting::AutoConnectCamera, ui->checkBoxCamera->isChecked() ? 1 : 0},
    };

    // A start resolution that could not be stored (an application folder
    // the user may not write, a full disk) is said, not passed over: the
    // next start would otherwise open at the old size.
    const QString resolutionPath = resolutionfile::path();
    QString resolutionError;
    if (ui->checkBoxEnableResolution->isChecked()) {
        resolutionfile::write(resolutionPath, ui->spinBoxResWidth->value(), ui->spinBoxResHeight->value(),
                              &resolutionError);
    } else if (QFileInfo::exists(resolutionPath) || QFileInfo(resolutionPath).isSymLink()) {
        QFile file(resolutionPath);
        if (!file.remove())
            resolutionError = file.errorString();
    }
    if (!resolutionError.isEmpty())
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                     QStringLiteral("The start resolution could not be stored in %1 (%2).")
                                         .arg(QDir::toNativeSeparators(resolutionPath), resolutionError));

    // The comparison defaults are the maker's units in every look, so a
    // first "Ok" in the imperial look announces the restart once.
    const uint storedVelocity = platform::readSetting(platform::setting::VelocityUnit).toUInt();
    const uint storedDistance = platform::readSetting(platform::setting::DistanceUnit).toUInt();
    const uint newDistance = ui->comboBoxDistanceUnit->currentText() == QLatin1String("FEET") ? 2 : 0;
    const uint newVelocity = ui->comboBoxVelocityUnit->currentText() == QLatin1String("MPH") ? 3 : 1;
    if (newDistance != storedDistance || newVelocity != storedVelocity) {
        Prompts::instance().information(nullptr, QStringLiteral("Verdanta SE"),
                                        QStringLiteral("Please restart the application to apply the settings!"));
    }
    values.append({&platform::setting::VelocityUnit, newVelocity});
    values.append({&platform::setting::DistanceUnit, newDistance});
    // Written behind the window's back (a busy disk holds a write for
    // seconds); a choice that did not reach the disk is said once it is
    // known, with the file it was meant for.
    platform::writeSettingValues(values, QString(), nullptr, [](const QString &file) {
        Prompts::instance().critical(nullptr, QStringLiteral("Verdanta SE"),
                                     QStringLiteral("The settings could not be stored in %1 (%2).")
                                         .arg(QDir::toNativeSeparators(file),
                                              QStringLiteral("the file or its folder cannot be written")));
    });
    done(QDialog::Accepted);
}

void settings::on_pushButtonClose_clicked()
{
    done(QDialog::Accepted);
}
