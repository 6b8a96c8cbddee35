#pragma once
// Recordings left by an earlier run of the program: a run that was killed,
// crashed or lost its power leaves its recording in its private temporary
// folder; one kept for the next start where that folder had no room waits
// in a folder of its run in the recordings folder. At the next start they are found, offered for saving (the part of a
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
    QString video;        // its camera video in the folder, or ""
    QString project;      // its project file in the folder (a recording kept on purpose), or ""
    // Lists it lost: by its records' frame counters, and those its loss
    // note says it lacks after its last record (noted, carried with it).
    uint32_t lostLists = 0;
    uint32_t noted = 0;
};

// The folders recordings of ended runs may wait in: their private temporary
// folders (platform::stalePrivateTempFolders()) and the folders a run kept
// a recording in where its temporary folder had no room
// (platform::staleOwnedFolders(recordingsFolder())).
QStringList leftFolders();

// Data files ("*_dataStream.bin") with a valid header in the leftFolders(),
// and the folders of ended runs that hold none.
QList<LeftRecording> findLeftRecordings(QStringList *emptyFolders = nullptr);

// Copies the header and the whole records of `source` to `target` (through a
// hidden name beside it, flushed, then renamed over it). False with `error` set when
// it could not be written; `report` gets 0..100.
bool saveWholeRecords(const QString &source, qint64 wholeBytes, const QString &target, QString *error,
                      const std::function<void(int)> &report = nullptr);

// Writes the video `source` (finished, or cut off by a kill: only the frames
// its frame index vouches for are read) as a finished video `target` of
// exactly `frames` frames, one per whole record, repeating the last picture
// where the video ends early; through a hidden name beside it. False with
// `error` set when no picture could be read or nothing could be written.
bool saveVideo(const QString &source, qint64 frames, const QString &target, QString *error);

// Finishes or undoes the saves an ended run left half done in `folder`, one
// per save marker (recording::saveMarkerFor) in it. The data not yet under
// the chosen name (still in the folder, and no whole copy of it there, by
// size and first and last bytes): the old video and project of the chosen
// name get their names back from their hidden ones and a companion placed at
// a free name goes (its original is still in the folder). The data under the
// chosen name: the save ended, and only the hidden old files go. Then the
// marker goes. Returns the names given back or removed.
QStringList repairInterruptedSaves(const QString &folder);

// First removes the hidden files that saves of ended runs left
// (platform::removeLeftPartFiles) and repairs their half-done saves
// (repairInterruptedSaves). Then offers each left recording for saving
// (a question, then the save dialog with the default suffix "bin"); its video
// and project file are saved beside it, as one save (recording::saveWithCompanions). A recording the operator declines is deleted only when
// a second question, saying so, is answered Yes; otherwise it stays for the
// next start, as one whose save dialog is cancelled. Folders with nothing
// left are removed. Returns the names the recordings were saved under.
QStringList offerLeftRecordings();

} // namespace recording
