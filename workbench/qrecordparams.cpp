/*
 * Collects widget values as name/value pairs and writes them as one sorted XML document. Callers
 * first add pairs, singly or by walking a widget tree, and then call save(), which builds the
 * document from whatever has gathered. The `active` flag gates both steps: a successful save
 * switches it off, after which pairs and further saves are refused until it is set again. A
 * cancelled or failed save leaves the flag and the pairs alone, so it can be tried again.
 */
#include "qrecordparams.h"
#include "settingskeys.h"
#include "usersettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QSlider>
#include <QSpinBox>
#include <QXmlStreamWriter>

#include <algorithm>

#include "filecopy.h"
#include "prompts.h"
#include "savenames.h"

qRecordParams::qRecordParams(QString i)
    : QWidget(nullptr)
    , id(std::move(i))
{
    // One reading of the clock serves both texts, so the document's date and the suggested name
    // agree. The file name leaves out the colons of the date, which some file systems refuse:
    // 14:07:09 becomes 140709.
    const QDateTime now = QDateTime::currentDateTime();
    date = now.toString(QStringLiteral("yyyy_MM_dd_hh:mm:ss"));
    suggestedName = now.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QLatin1Char('_') + id
                    + QStringLiteral("_Parameter.kpf");
}

qRecordParams::~qRecordParams() = default;

// Refuses pairs without a name, since the reader finds widgets by name. Repeated names are kept.
bool qRecordParams::addParameter(QString pid, QString value)
{
    if (!active || pid.isEmpty())
        return false;
    pairs.append(qMakePair(pid, value));
    return true;
}

// Stops at the first refused pair; those before it stay added.
bool qRecordParams::addParameters(const QVector<QPair<QString, QString>> &list)
{
    for (const auto &p : list)
        if (!addParameter(p.first, p.second))
            return false;
    return true;
}

// The result only tells whether there was a root: widgets without an object name are passed over
// silently. Calls accumulate, so collecting the same tree twice stores its values twice.
bool qRecordParams::collectParameters(QWidget *root, int mask)
{
    if (!root)
        return false;
    if (mask & SpinBox)
        for (QSpinBox *w : root->findChildren<QSpinBox *>())
            addParameter(w->objectName(), QString::number(w->value()));
    // Ten fixed decimals with a point in any locale: 0.5 is stored as "0.5000000000".
    if (mask & DoubleSpinBox)
        for (QDoubleSpinBox *w : root->findChildren<QDoubleSpinBox *>())
            addParameter(w->objectName(), QString::number(w->value(), 'f', 10));
    // Stores the index and not the text, because qPlaybackParams restores a combo box by index.
    if (mask & ComboBox)
        for (QComboBox *w : root->findChildren<QComboBox *>())
            addParameter(w->objectName(), QString::number(w->currentIndex()));
    if (mask & CheckBox)
        for (QCheckBox *w : root->findChildren<QCheckBox *>())
            addParameter(w->objectName(), w->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (mask & Slider)
        for (QSlider *w : root->findChildren<QSlider *>())
            addParameter(w->objectName(), QString::number(w->value()));
    if (mask & Label)
        for (QLabel *w : root->findChildren<QLabel *>())
            addParameter(w->objectName(), w->text());
    if (mask & RadioButton)
        for (QRadioButton *w : root->findChildren<QRadioButton *>())
            addParameter(w->objectName(), w->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Leaves out the editor inside each spin box, whose value is already covered by the spin box
    // itself.
    if (mask & LineEdit)
        for (QLineEdit *w : root->findChildren<QLineEdit *>())
            if (w->objectName() != QLatin1String("qt_spinbox_lineedit"))
                addParameter(w->objectName(), w->text());
    // A group box that is not checkable has no state to store.
    if (mask & GroupBox)
        for (QGroupBox *w : root->findChildren<QGroupBox *>())
            if (w->isCheckable())
                addParameter(w->objectName(), w->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

QByteArray qRecordParams::buildDocument()
{
    // Sorts a copy, so `pairs` keeps the order of adding. The sort must be stable: pairs with the
    // same name keep their order, and on playback the first of them wins.
    QVector<QPair<QString, QString>> sorted = pairs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) {
                         return a.first.toUpper() < b.first.toUpper();
                     });
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Root"));
    xml.writeAttribute(QStringLiteral("date"), date);
    xml.writeAttribute(QStringLiteral("id"), id);
    // Gives "1.000": the 0 is padded to three digits.
    xml.writeAttribute(QStringLiteral("paramsRecordingVersion"),
                       QString::number(1) + QLatin1Char('.') + QStringLiteral("%1").arg(0, 3, 10, QLatin1Char('0')));
    for (const auto &p : sorted) {
        xml.writeEmptyElement(QStringLiteral("Parameter"));
        xml.writeAttribute(QStringLiteral("paramID"), p.first);
        xml.writeAttribute(QStringLiteral("paramValue"), p.second);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray qRecordParams::document()
{
    return buildDocument();
}

QString qRecordParams::save(QString fileName)
{
    error.clear();
    // Returns an empty text with an empty lastError(), just as a cancelled dialog does.
    if (!active)
        return QString();

    QString target;
    if (!fileName.isEmpty()) {
        const QFileInfo info(fileName);
        target = platform::besideWithSuffix(info.absoluteFilePath(), QStringLiteral("kpf"));
    } else {
        QString start = platform::readSetting(platform::setting::RecordParamsFolder).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        target = platform::askSaveName(nullptr, QStringLiteral("Choose file name for parameter file..."),
                                       start + QLatin1Char('/') + suggestedName, QString(), QStringLiteral("kpf"));
        if (target.isEmpty())
            return QString();
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open
    // skips the write, and the result of commitWhole alone decides how the save ended.
    QSaveFile out(target);
    if (out.open(QIODevice::WriteOnly))
        out.write(buildDocument());
    if (!platform::commitWhole(out, &error))
        return QString();
    // Reached only after a successful commit, so a failed save neither moves the remembered folder
    // nor ends the recording.
    platform::writeSetting(platform::setting::RecordParamsFolder, QFileInfo(target).absolutePath());
    active = false;
    return target;
}
