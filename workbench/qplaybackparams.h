#pragma once
// qPlaybackParams: reads a parameter file (".kpf") and sets the widgets under
// a root widget whose object names it lists, emitting each widget's own
// signals so that the window reacts as if the user had entered the value.
//
// A file is checked whole before anything is set: it must be well-formed XML
// with the root "Root" carrying at least one of "date", "id" and
// "paramsRecordingVersion", and every value meant for a widget must read as
// that widget's kind of number. A file that fails any check is refused with
// lastError() saying why, and no widget changes: the parameters before a
// break in a truncated file would give a mix of old and new values that was
// never saved, and the load would look like a success. setAllowedNames limits
// the widgets a file may set.
//
// Thread contract: GUI thread only (a widget; openFile may show a file
// dialog, applyToWidgets sets widgets and emits their signals). No lock: a
// receiver of those signals may call back into the reader; applyToWidgets
// works on its own copy of the pairs, so a reload meanwhile cannot pull them
// from under it.

#include <QFile>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

class qPlaybackParams : public QWidget
{
    Q_OBJECT
public:
    qPlaybackParams();
    ~qPlaybackParams() override;

    // Loads fileName, or asks the user for a file when it is empty or does
    // not exist. Returns the name loaded, or an empty text (cancelled, or
    // refused: see lastError()).
    QString openFile(QString fileName);
    bool applyToWidgets(QObject *root);
    QVector<QPair<QString, QString>> parameters();
    QString value(QString id);
    void setAllowedNames(const QSet<QString> &names) { allowed = names; }
    QString lastError() const { return error; }
    bool isValid() const { return valid; }

public slots:
    bool slotLoadFile(QString fileName);

private:
    QVector<QPair<QString, QString>> pairs;
    QFile file;
    bool valid = false;
    QSet<QString> allowed;
    QString error;
};
