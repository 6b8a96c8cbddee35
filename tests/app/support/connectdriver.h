// What the window tests share: a process kept away from the user's settings
// and folders, simulated sensors to connect to, and operators that answer
// the connect dialog and watch (or cancel) the progress dialog.
#pragma once

#include "composition.h"
#include "prompts.h"
#include "simulatedsensor.h"

#include <QObject>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace apptest {

// Points settings, standard paths and the application folder into `dir`, and
// switches the start-up update check off, for the whole test program.
void isolateApplication(const QTemporaryDir &dir);

// A simulated sensor on `address`, started; a failed start is a warning (the
// test's connect then fails with its own message).
std::unique_ptr<sim::SimulatedSensor> makeSensor(const char *address, uint32_t productCode = 6400,
                                                 uint32_t serial = 0, double rate = 20);

// The application as main() composes it (without the intro), once it has
// offered the recordings an earlier run left (`offered`, when given); null
// when it does not get that far within 60 s.
std::unique_ptr<ApplicationComposition> composeApplication(QStringList *offered = nullptr);

// Answers the next connect dialogs with an address ("" cancels), the way an
// operator would: boxes filled, then "Ok". Looks every 20 ms, in the GUI
// thread, for a visible connect dialog still waiting for its answer.
class ConnectDialogOperator : public QObject
{
public:
    QStringList answers;
    ConnectDialogOperator();

private:
    void tick();
    QTimer timer;
};

// Message boxes are scripted; the progress dialog with Cancel is the real
// one, so that a ProgressDialogOperator can see it and press its Cancel.
class RealProgressPrompts : public ScriptedPrompts
{
public:
    bool runCancellable(QWidget *parent, const QString &title, const QString &label,
                        const CancellableWork &work) override;
};

// Looks every 20 ms, in the GUI thread, for a visible progress dialog it has
// not seen yet: counts it, keeps its title, saves a picture of it as
// `shotName` in VERDANTA_SHOT_DIR when both are set (to look at by hand), and
// presses its Cancel when `cancel` is set.
class ProgressDialogOperator : public QObject
{
public:
    bool cancel = false;
    int sightings = 0;
    QString title;
    QString shotName;
    ProgressDialogOperator();

private:
    void tick();
    QTimer timer;
};

} // namespace apptest
