#pragma once
// qRecordParams: writes a parameter file (".kpf"): the values of the input
// widgets under a root widget, keyed by object name, in a small XML document
// (root "Root" with "date", "id" and "paramsRecordingVersion"; one
// "Parameter" element with "paramID" and "paramValue" per widget, sorted by
// upper-cased id), in one go through QSaveFile, so a failed save leaves no
// partial file and touches no other file.
// Thread contract: GUI thread only (save() may ask for a file name in a
// dialog). No lock: nothing runs beside it.

#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

class qRecordParams : public QWidget
{
    Q_OBJECT
public:
    // Bits of collectParameters' kind mask.
    enum Kind : int {
        SpinBox = 0x1, DoubleSpinBox = 0x2, ComboBox = 0x4, CheckBox = 0x8, Slider = 0x10,
        Label = 0x20, RadioButton = 0x40, LineEdit = 0x80, GroupBox = 0x100
    };

    explicit qRecordParams(QString id);
    ~qRecordParams() override;

    bool isRecordingActive() const { return active; }
    void setRecordingActive(bool state) { active = state; }
    bool addParameter(QString id, QString value);
    bool addParameters(const QVector<QPair<QString, QString>> &pairs);
    bool collectParameters(QWidget *root, int kindMask);

    // Writes the file. An empty fileName asks the user (the suggested name is
    // suggestedFileName() in the last folder used). Returns the name written,
    // or an empty text when nothing was written: cancelled (lastError() is
    // empty) or failed (lastError() says why).
    QString save(QString fileName);

    QString suggestedFileName() const { return suggestedName; }
    QString lastError() const { return error; }
    // The document as save() writes it (tests).
    QByteArray document();

private:
    QByteArray buildDocument();

    QString suggestedName;
    QVector<QPair<QString, QString>> pairs;
    QString id;
    QString date;
    bool active = true;
    QString error;
};
