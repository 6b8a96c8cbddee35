#pragma once
// qPlaybackParams: reads a parameter file (".kpf") and sets the widgets under
// a root widget whose object names it lists, emitting each widget's own
// signals as if the user had entered the value. The file is checked whole
// first (well-formed XML, root "Root" with "date", "id" or
// "paramsRecordingVersion", every value readable as its widget's number); on
// any fault lastError() says why and no widget changes.
// Thread contract: GUI thread only (openFile may show a dialog). No lock: a
// receiver of the emitted signals may call back in; applyToWidgets works on
// its own copy of the pairs, so a reload meanwhile cannot pull them away.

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
    // Limits the widgets a file may set.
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
