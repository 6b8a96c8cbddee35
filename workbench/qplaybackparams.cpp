/*
 * Loads name/value pairs from an XML parameter file and replays them on the widgets below a root
 * object. A load drops the earlier pairs first and stores new ones only once the whole document
 * has parsed, so `valid` decides whether the lookups and applyToWidgets have anything to work
 * with. Applying runs twice over the same widget lists: the first pass only tests the texts, the
 * second sets the widgets and emits their signals. The names a file may touch can be narrowed
 * beforehand through `allowed`.
 */
#include "qplaybackparams.h"
#include "settingskeys.h"
#include "usersettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QXmlStreamReader>

#include <cmath>

#include "prompts.h"

namespace {
// A parameter file holds a few dozen short elements; anything far larger is
// not one.
const qint64 kMaximumFileSize = 4 * 1024 * 1024;

// Blanks around the number are accepted: " 12 " passes, while "12.5" and an empty text do not.
bool isInteger(const QString &text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

bool isNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}
} // namespace

qPlaybackParams::qPlaybackParams()
    : QWidget(nullptr)
{
}

qPlaybackParams::~qPlaybackParams()
{
    file.close();
}

QString qPlaybackParams::openFile(QString fileName)
{
    // Cleared here as well as in slotLoadFile, because a cancelled dialog never gets that far and
    // must not leave an old message behind. Pairs from an earlier load survive a cancel.
    error.clear();
    QString name = fileName;
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        QString start = platform::readSetting(platform::setting::PlaybackParamsFolder).toString();
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
        name = Prompts::instance().openFileName(nullptr, QStringLiteral("Choose parameter file"), start,
                                                QStringLiteral("Parameter (*.kpf)"));
    }
    if (name.isEmpty())
        return QString();
    // Remembered before loading, so the next dialog starts in this folder even if the file is
    // refused.
    platform::writeSetting(platform::setting::PlaybackParamsFolder, QFileInfo(name).absolutePath());
    return slotLoadFile(name) ? name : QString();
}

// Every early return leaves the object without pairs and with a reason in `error`, since the old
// state is dropped before the first check.
bool qPlaybackParams::slotLoadFile(QString fileName)
{
    valid = false;
    pairs.clear();
    // QFile must be closed before it is given another name.
    file.close();
    error.clear();
    file.setFileName(fileName);
    if (fileName.isEmpty() || !file.exists()) {
        error = QStringLiteral("The file does not exist.");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // Tested before readAll, so an oversized file is not brought into memory.
    if (file.size() > kMaximumFileSize) {
        error = QStringLiteral("The file is too large for a parameter file.");
        file.close();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QXmlStreamReader xml(bytes);
    // Skips the XML declaration and any comments before the first element; a malformed start ends
    // the loop too and is caught below.
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (xml.hasError() || !xml.isStartElement() || xml.name() != QLatin1String("Root")) {
        error = QStringLiteral("The file is not a parameter file (its first element is not \"Root\").");
        return false;
    }
    const QXmlStreamAttributes rootAttributes = xml.attributes();
    // One of the three attributes is enough: a Root with only an "id" passes.
    if (!rootAttributes.hasAttribute(QLatin1String("date"))
        && !rootAttributes.hasAttribute(QLatin1String("paramsRecordingVersion"))
        && !rootAttributes.hasAttribute(QLatin1String("id"))) {
        error = QStringLiteral("The file is not a parameter file (\"Root\" has no date, id or version).");
        return false;
    }
    // Collected aside, so that `pairs` stays empty if the document breaks off halfway.
    QVector<QPair<QString, QString>> read;
    while (!xml.atEnd()) {
        xml.readNext();
        // "Parameter" elements count at any depth, and a missing attribute is read as an empty
        // text.
        if (xml.isStartElement() && xml.name() == QLatin1String("Parameter")) {
            const QXmlStreamAttributes a = xml.attributes();
            read.append(qMakePair(a.value(QLatin1String("paramID")).toString(),
                                  a.value(QLatin1String("paramValue")).toString()));
        }
    }
    // atEnd() is also true after a parse error, so only this test tells a truncated document from
    // a complete one.
    if (xml.hasError()) {
        error = QStringLiteral("The file is damaged: %1 (line %2).")
                    .arg(xml.errorString())
                    .arg(xml.lineNumber());
        return false;
    }
    pairs = read;
    valid = true;
    return true;
}

// Pairs come in file order, repeated names included.
QVector<QPair<QString, QString>> qPlaybackParams::parameters()
{
    return valid ? pairs : QVector<QPair<QString, QString>>();
}

// The first pair of a repeated name wins, as in applyToWidgets. An empty result can mean no valid
// load, an unknown name or an empty value.
QString qPlaybackParams::value(QString id)
{
    if (!valid)
        return QString();
    for (const auto &p : pairs)
        if (p.first == id)
            return p.second;
    return QString();
}

bool qPlaybackParams::applyToWidgets(QObject *root)
{
    if (!valid || !root)
        return false;
    error.clear();

    // The first pair of each name wins.
    const QVector<QPair<QString, QString>> copy = pairs;
    QHash<QString, QString> values;
    for (const auto &p : copy)
        if (!values.contains(p.first))
            values.insert(p.first, p.second);
    // Writes *v only when it returns true. An empty `allowed` set means no restriction.
    auto wanted = [&](QObject *w, QString *v) {
        const QString name = w->objectName();
        if (name.isEmpty() || !values.contains(name))
            return false;
        if (!allowed.isEmpty() && !allowed.contains(name))
            return false;
        *v = values.value(name);
        return true;
    };

    // The lists are gathered once and used through both passes, so these widgets must outlive the
    // call, whatever the receivers of the emitted signals do. The root itself is not among them.
    const QList<QSpinBox *> spins = root->findChildren<QSpinBox *>();
    const QList<QDoubleSpinBox *> doubles = root->findChildren<QDoubleSpinBox *>();
    const QList<QComboBox *> combos = root->findChildren<QComboBox *>();
    const QList<QRadioButton *> radios = root->findChildren<QRadioButton *>();
    const QList<QSlider *> sliders = root->findChildren<QSlider *>();
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    const QList<QCheckBox *> checks = root->findChildren<QCheckBox *>();
    const QList<QLineEdit *> edits = root->findChildren<QLineEdit *>();
    const QList<QGroupBox *> groups = root->findChildren<QGroupBox *>();

    // Check every value first: a file with one bad value changes nothing.
    QString v;
    // Quotes `v` as the last wanted() call filled it, so it has to be called right after the
    // failed test.
    auto refuse = [&](QObject *w) {
        error = QStringLiteral("The value \"%1\" of %2 is not valid.").arg(v, w->objectName());
        return false;
    };
    // The order within the condition matters: wanted() fetches the text that isInteger then reads.
    // Labels and line edits have no such loop, as they take any text.
    for (QSpinBox *w : spins)
        if (wanted(w, &v) && !isInteger(v))
            return refuse(w);
    for (QDoubleSpinBox *w : doubles)
        if (wanted(w, &v) && !isNumber(v))
            return refuse(w);
    for (QComboBox *w : combos)
        if (wanted(w, &v) && !isInteger(v))
            return refuse(w);
    for (QRadioButton *w : radios)
        if (wanted(w, &v) && !isInteger(v))
            return refuse(w);
    for (QSlider *w : sliders)
        if (wanted(w, &v) && !isInteger(v))
            return refuse(w);
    for (QCheckBox *w : checks)
        if (wanted(w, &v) && !isInteger(v))
            return refuse(w);
    for (QGroupBox *w : groups)
        if (wanted(w, &v) && !isInteger(v))
            return refuse(w);

    // Widgets are set kind by kind; what a receiver changes in a later kind is overwritten if the
    // file names that widget.
    for (QSpinBox *w : spins)
        if (wanted(w, &v)) {
            w->setValue(v.trimmed().toInt());
            emit w->editingFinished();
            // setValue is silent when the value stays the same, so the signal is sent explicitly
            // as well. It carries the value after clamping: with a range of 0 to 100, "250"
            // announces 100.
            emit w->valueChanged(w->value());
        }
    for (QDoubleSpinBox *w : doubles)
        if (wanted(w, &v)) {
            w->setValue(v.trimmed().toDouble());
            emit w->editingFinished();
            emit w->valueChanged(w->value());
        }
    for (QComboBox *w : combos)
        if (wanted(w, &v)) {
            w->setCurrentIndex(v.trimmed().toInt());
            emit w->currentTextChanged(w->currentText());
            emit w->currentIndexChanged(w->currentIndex());
// The text overload of currentIndexChanged is deprecated in Qt, but receivers may still be
// connected to it.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
            emit w->currentIndexChanged(w->currentText());
QT_WARNING_POP
        }
    for (QRadioButton *w : radios)
        if (wanted(w, &v)) {
            // Unchecking the checked button of an exclusive group has no effect in Qt; the group
            // switches when another button's "1" is applied.
            w->setChecked(v.trimmed().toInt() != 0);
            emit w->clicked(false);
        }
    for (QSlider *w : sliders)
        if (wanted(w, &v)) {
            w->setValue(v.trimmed().toInt());
            emit w->valueChanged(w->value());
            w->releaseMouse();
        }
    for (QLabel *w : labels)
        if (wanted(w, &v))
            w->setText(v);
    for (QCheckBox *w : checks)
        if (wanted(w, &v)) {
            w->setChecked(v.trimmed().toInt() != 0);
            // setChecked does not emit clicked, so receivers that listen for the user's click are
            // told here.
            emit w->clicked(w->checkState() != Qt::Unchecked);
            emit w->stateChanged(w->checkState());
        }
    // The editor inside a spin box carries this name; its text is set through the spin box.
    for (QLineEdit *w : edits)
        if (w->objectName() != QLatin1String("qt_spinbox_lineedit") && wanted(w, &v)) {
            w->setText(v);
            emit w->editingFinished();
        }
    for (QGroupBox *w : groups)
        if (wanted(w, &v)) {
            // Takes effect only on a checkable group box.
            w->setChecked(v.trimmed().toInt() != 0);
            emit w->clicked(w->isChecked());
        }
    // True means that no value was refused, even if no widget matched a name.
    return true;
}
