#pragma once
// Recordings left by an earlier run of the program: a run that was killed,
// crashed or lost its power leaves its recording in its private temporary
// folder. At the next start they are found, offered for saving (the part of a
// record that was being written when the run ended is cut off), and the
// folders of ended runs are removed once nothing in them waits any more.
//
// Thread contract: findLeftRecordings() and saveWholeRecords() may run in any
// thread; offerLeftRecordings() asks through Prompts and runs in the GUI
// thread (the copy itself runs in a worker thread behind a progress prompt).

#include <QList>
#include <QString>

#include <functional>

namespace recording {

struct LeftRecording {
    QString folder;       // the ended run's private temporary folder
    QString file;         // the data file in it
    qint64 records = 0;   // whole records in it
    qint64 wholeBytes = 0; // header and whole records: what a save keeps
};

// Data files ("*_dataStream.bin") with a valid header in the private
// temporary folders of ended runs (platform::stalePrivateTempFolders()),
// and the folders of ended runs that hold none.
QList<LeftRecording> findLeftRecordings(QStringList *emptyFolders = nullptr);

// Copies the header and the whole records of `source` to `target` (through
// "<target>.part", flushed, then renamed over it). False with `error` set when
// it could not be written; `report` gets 0..100.
bool saveWholeRecords(const QString &source, qint64 wholeBytes, const QString &target, QString *error,
                      const std::function<void(int)> &report = nullptr);

// Offers each left recording for saving (a question, then the save dialog);
// a recording the operator declines is thrown away, one whose save dialog is
// cancelled stays for the next start. Folders with nothing left are removed.
// Returns the names the recordings were saved under.
QStringList offerLeftRecordings();

} // namespace recording
