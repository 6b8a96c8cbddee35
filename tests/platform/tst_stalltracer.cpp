// The stall tracer: off without its variable; on, a blocked GUI thread is
// written down with its length, the context and a stack naming the function
// that blocked it.
#include "stalltracer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Keeps the GUI thread busy without an event loop, as slow work in a slot does.
__attribute__((noinline)) void holdTheGuiThreadFor(int ms)
{
    QElapsedTimer t;
    t.start();
    volatile unsigned spin = 0;
    while (t.elapsed() < ms)
        spin = spin + 1;
}

class tst_stalltracer : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // A run traced as a whole has its tracer before the first test.
        if (platform::StallTracer::current())
            QSKIP("VERDANTA_STALL_TRACE traces this whole run");
    }

    void offWithoutItsVariable()
    {
        qunsetenv("VERDANTA_STALL_TRACE");
        QVERIFY(!platform::installStallTracer());
        QVERIFY(!platform::StallTracer::current());
    }

    void stallWrittenWithItsStack()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("stalls.txt"));
        qputenv("VERDANTA_STALL_TRACE", file.toLocal8Bit());
        platform::StallTracer *tracer =
            platform::installStallTracer([] { return QStringLiteral("holding"); });
        QVERIFY(tracer);
        QCOMPARE(platform::installStallTracer(), tracer); // one per process

        QTest::qWait(50); // a few beats first
        holdTheGuiThreadFor(400);
        // The entry is written once the beats come back and the stack is named.
        QString text;
        QTRY_VERIFY_WITH_TIMEOUT((text = readAll(file)).contains(QStringLiteral("holdTheGuiThreadFor")), 30000);
        QRegularExpression head(QStringLiteral("=== stall (\\d+) ms \\| program tst_stalltracer \\| pid \\d+ \\| context holding"));
        const QRegularExpressionMatch m = head.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QVERIFY2(m.captured(1).toInt() >= 300, qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("--- sample 1 at ")));
        QVERIFY(text.contains(QStringLiteral("tst_stalltracer::stallWrittenWithItsStack")));

        // A GUI thread that keeps beating writes nothing more.
        const int entries = text.count(QStringLiteral("=== stall"));
        QTest::qWait(300);
        QCOMPARE(readAll(file).count(QStringLiteral("=== stall")), entries);

        delete tracer;
        QVERIFY(!platform::StallTracer::current());
        qunsetenv("VERDANTA_STALL_TRACE");
    }

private:
    static QString readAll(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

QTEST_MAIN(tst_stalltracer)
#include "tst_stalltracer.moc"
