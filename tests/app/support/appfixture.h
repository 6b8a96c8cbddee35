// The set-up every window test begins with: the process kept away from the
// user's settings and folders (all of it in `dir`), the operator's answers
// scripted (`prompts`, of type P), and, when asked, a ConnectDialogOperator
// (`op`) answering the connect dialog. A test class derives from it next to
// QObject and calls isolate() from initTestCase, release() from
// cleanupTestCase.
// Thread contract: GUI thread only, as Prompts and ConnectDialogOperator.
#pragma once

#include "connectdriver.h"
#include "platform.h"
#include "prompts.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace apptest {

template <class P = ScriptedPrompts> class AppFixture
{
public:
    enum class ConnectOperator { None, Started };

    QTemporaryDir dir;
    P prompts;
    std::unique_ptr<ConnectDialogOperator> op;

    AppFixture() = default;
    // `dir` from QTemporaryDir's pattern, e.g. next to the program to be on
    // the real disk rather than a tmpfs.
    explicit AppFixture(const QString &dirPattern)
        : dir(dirPattern)
    {
    }

    // Settings, standard paths and the application folder into `dir`, then
    // `prompts` installed, then the operator started when asked.
    void isolate(ConnectOperator connectOperator = ConnectOperator::None)
    {
        isolateApplication(dir);
        Prompts::install(&prompts);
        if (connectOperator == ConnectOperator::Started)
            op = std::make_unique<ConnectDialogOperator>();
    }

    // The operator stopped, the real prompts back, the application folder
    // unset: nothing of this test's folder is used after it is gone.
    void release()
    {
        op.reset();
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
};

} // namespace apptest
