// Parameter files (.kpf): what the editor saves (65 sorted elements, ten
// decimals, the root's attributes), a save and load round trip through the
// tracker, the name rule, a failed or cancelled save, and files that are
// refused whole (foreign, damaged, with a bad value) or accepted with their
// oddities (only an id on the root, a name twice, a value beyond a widget's
// range, names that are no parameter).
// test-options: ASAN

#include <QMutex>
#include <QtTest>

#include <QCommandLinkButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "ktl_parameter.h"
#include "ktl_parametertable.h"
#include "prompts.h"
#include "qplaybackparams.h"
#include "qrecordparams.h"
#include "tt_parameters.h"
#include "tt_tracker.h"
#include "wbtesthelpers.h"
#include "usersettings.h"

namespace {

// Every parameter the editor shows, as the tracker holds it.
QList<double> snapshot(tt_tracker &t)
{
    // Entries follow the order of the widget table, so two snapshots can be compared index by
    // index. A table entry of another type adds nothing, which shifts both lists alike. Integers
    // and floats widen to double without loss.
    QList<double> values;
    int count = 0;
    const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
    for (int i = 0; i < count; ++i) {
        const ktl_parameterWidget &p = table[i];
        if (p.type == ktl_valueType::F32) {
            float v = 0;
            t.getParameterF32(p.id, &v);
            values << double(v);
        } else if (p.type == ktl_valueType::UI16) {
            uint16_t v = 0;
            t.getParameterUI16(p.id, &v);
            values << double(v);
        } else if (p.type == ktl_valueType::SI16) {
            int16_t v = 0;
            t.getParameterSI16(p.id, &v);
            values << double(v);
        }
    }
    return values;
}

// Reads the file with a bare XML reader instead of qPlaybackParams, so what was saved is judged
// independently of the program's own loader. Pairs keep file order and repeated names. A file that
// can't be opened gives an empty list, and `root` is then left as it was.
QList<QPair<QString, QString>> readPairs(const QString &path, QXmlStreamAttributes *root = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&f);
    QList<QPair<QString, QString>> pairs;
    // atEnd() also turns true on an XML error, so a damaged file ends the loop and yields the
    // pairs read up to that point.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Root") && root)
            *root = xml.attributes();
        if (xml.isStartElement() && xml.name() == QLatin1String("Parameter"))
            pairs << qMakePair(xml.attributes().value("paramID").toString(),
                               xml.attributes().value("paramValue").toString());
    }
    return pairs;
}

// The folder comes from the environment. With the variable unset the path starts at "/" and the
// fixtures aren't found.
QString fixture(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("VERDANTA_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

// Each test gets its own tracker and editor from init() and drives the editor by its buttons.
// Dialogs are answered from the queue in `prompts`, so a test must queue its answers before the
// click that needs them.
class TestKpfFile : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    ScriptedPrompts prompts;
    // The editor is given plain pointers to the tracker and the lock. It is declared after both,
    // so it is also destroyed before them.
    std::unique_ptr<tt_tracker> tracker;
    QMutex trackerLock;
    std::unique_ptr<ktl_parameter> editor;

    // `button` is the object name of a command link button in the editor. The result of the search
    // is used unchecked, so the name must exist. The click's handlers run before click() returns,
    // and callers can check results at once.
    void click(const char *button)
    {
        editor->findChild<QCommandLinkButton *>(QLatin1String(button))->click();
    }
    // Returns the path as typed, not the path written: the suffix may be added or changed on the
    // way.
    QString save(const QString &answer)
    {
        prompts.enqueue(answer);
        click("commandLinkButton_SaveParameterFile");
        return answer;
    }
    void load(const QString &path)
    {
        prompts.enqueue(path);
        click("commandLinkButton_LoadParameterFile");
    }

private slots:
    // Settings are redirected before the first editor exists, because saving and loading store
    // their folders there.
    void initTestCase()
    {
        wbtest::isolateSettings(settingsDir);
        Prompts::install(&prompts);
    }
    // The installed pointer refers to a member of this object, so it is withdrawn before the
    // object goes.
    void cleanupTestCase() { Prompts::install(nullptr); }

    void init()
    {
        prompts.clear();
        tracker.reset(new tt_tracker);
        // This 0.05 s cycle time is the value that savedFileHoldsEveryWidgetSorted() later expects
        // in the file.
        QCOMPARE(tracker->init(0.05f), 0);
        QCOMPARE(tracker->setDefaultParameters(7320, 0), 0);
        editor.reset(new ktl_parameter(tracker.get(), &trackerLock));
        // Brings the widgets in line with the tracker's values, so that a save right after init()
        // has defined contents.
        QCOMPARE(editor->refreshParameters(), 0);
    }
    void cleanup()
    {
        // The editor goes first, since it still holds a pointer to the tracker.
        editor.reset();
        tracker.reset();
    }

    void savedFileHoldsEveryWidgetSorted()
    {
        QTemporaryDir dir;
        save(dir.filePath("site"));
        const QString path = dir.filePath("site.kpf");  // the suffix is added
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QXmlStreamAttributes root;
        const auto pairs = readPairs(path, &root);
        QCOMPARE(pairs.size(), 65);
        QCOMPARE(root.value("id").toString(), QString("Qarn-7320_TrafficTracker"));
        QCOMPARE(root.value("paramsRecordingVersion").toString(), QString("1.000"));
        // Only the shape of the stamp is checked, as its value depends on when the test runs.
        QVERIFY(QRegularExpression("^\\d{4}_\\d\\d_\\d\\d_\\d\\d:\\d\\d:\\d\\d$").match(root.value("date").toString()).hasMatch());
        QStringList ids;
        for (const auto &p : pairs)
            ids << p.first;
        QStringList sorted = ids;
        // The order ignores case: a plain comparison would put every capital before the small
        // letters. The stable sort leaves names that differ only in case in the order of the file.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString &a, const QString &b) { return a.toUpper() < b.toUpper(); });
        QCOMPARE(ids, sorted);
        // The four groups add up to the total: 43 + 16 + 2 + 4 = 65, so no saved name has any
        // other prefix.
        QCOMPARE(ids.filter(QRegularExpression("^doubleSpinBox_")).size(), 43);
        QCOMPARE(ids.filter(QRegularExpression("^spinBox_")).size(), 16);
        QCOMPARE(ids.filter(QRegularExpression("^checkBox_")).size(), 2);
        QCOMPARE(ids.filter(QRegularExpression("^groupBox_")).size(), 4);
        // The neighbours show the case-blind order: "clustering..." comes before "CycleTime" (CL
        // before CY), and "gates..." after it. Sorted by character code, "CycleTime" would come
        // before "clustering...".
        const int cycle = ids.indexOf("doubleSpinBox_CycleTime");
        QCOMPARE(ids.at(cycle - 1), QString("doubleSpinBox_clusteringEpsilonVelocityMinDistDbScan"));
        QCOMPARE(ids.at(cycle + 1), QString("doubleSpinBox_gatesDistanceMax"));
        // The float 0.05f written out to ten decimals would read 0.0500000007, so this text also
        // shows that the number is not simply the tracker's float widened to double.
        QCOMPARE(pairs.at(cycle).second, QString("0.0500000000"));
        // Flushed first, so that the settings object opened next sees the folder that the save has
        // just stored.
        platform::flushSettings(10000);
        QSettings settings = platform::openSettings(platform::SettingsStore::RecordingFolder);
        QCOMPARE(settings.value("recording params dir").toString(), dir.path());
    }

    void roundTripThroughTheTracker()
    {
        // Values the user typed, distances with decimals among them.
        QCOMPARE(tracker->setParameterF32(TT_PARAMETER_F32_RELEASE_N_MIN_DIST, 12.7f), 0);
        // 6.25 has an exact binary form and 12.7 has none, so the trip covers both kinds of
        // figure.
        QCOMPARE(tracker->setParameterF32(TT_PARAMETER_F32_INSTALLATION_HEIGHT, 6.25f), 0);
        QCOMPARE(tracker->setParameterUI16(TT_PARAMETER_UI16_WIND_FILTER_ACTIVE, 0), 0);
        // The values above were set in the tracker behind the editor's back. Without this refresh
        // the widgets, and so the file, would hold the older ones.
        QCOMPARE(editor->refreshParameters(), 0);
        const QList<double> before = snapshot(*tracker);
        QTemporaryDir dir;
        save(dir.filePath("round.kpf"));

        // Back to the internal defaults, then load.
        QCOMPARE(tracker->init(0.05f), 0);
        // The widgets must leave the saved values too: a spin box set to the value it already
        // shows emits no valueChanged.
        QCOMPARE(editor->refreshParameters(), 0);
        // Guards the test itself: if the defaults equalled the saved values, a load that did
        // nothing would pass.
        QVERIFY(snapshot(*tracker) != before);
        load(dir.filePath("round.kpf"));
        QVERIFY2(prompts.count(Prompts::Kind::Warning) == 0, qPrintable(prompts.lastTitle() + ": " + prompts.lastText()));
        const QList<double> after = snapshot(*tracker);
        QCOMPARE(after.size(), before.size());
        // The values went from float to decimal text and back, so they are compared with a
        // tolerance instead of exactly.
        for (int i = 0; i < after.size(); ++i)
            QVERIFY2(std::fabs(after[i] - before[i]) < 1e-4,
                     qPrintable(QString("entry %1: %2 != %3").arg(i).arg(after[i]).arg(before[i])));
        platform::flushSettings(10000);
        QSettings settings = platform::openSettings(platform::SettingsStore::RecordingFolder);
        // Loading remembers its folder under a key of its own, apart from the "recording params
        // dir" that saving sets.
        QCOMPARE(settings.value("playback params dir").toString(), dir.path());
    }

    // Uses the writer directly, without the editor and its dialogs.
    void nameRule()
    {
        QTemporaryDir dir;
        qRecordParams writer("X_TrafficTracker");
        writer.addParameter("spinBox_a", "1");
        // The last suffix gives way: the rest of the name is the operator's.
        QCOMPARE(writer.save(dir.filePath("set.old.txt")), dir.filePath("set.old.kpf"));
        QVERIFY(QFileInfo::exists(dir.filePath("set.old.kpf")));
        // A successful save ends the recording, which is why the second save below returns an
        // empty name.
        QVERIFY(!writer.isRecordingActive());
        QCOMPARE(writer.save(dir.filePath("again")), QString());  // finished once
    }

    // Typed names with dots: the file always ends in ".kpf" and keeps the
    // whole typed name.
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("run") << "run" << "run.kpf";
        QTest::newRow("run.v2") << "run.v2" << "run.v2.kpf";
        QTest::newRow("trial.1") << "trial.1" << "trial.1.kpf";
        QTest::newRow("a.b.c") << "a.b.c" << "a.b.c.kpf";
        QTest::newRow("run.kpf") << "run.kpf" << "run.kpf";
        // The suffix is recognised in any case and written in small letters, rather than giving
        // "run.KPF.kpf".
        QTest::newRow("run.KPF") << "run.KPF" << "run.kpf";
    }
    // Goes through the editor, unlike nameRule(). There the writer replaced a last suffix by
    // itself; here "run.v2" must keep its ".v2", so the name has to be completed before the writer
    // could cut it.
    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir dir;
        save(dir.filePath(typed));
        // The whole folder is listed, so a second file or a leftover temporary one fails the test
        // as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
        // The folder is new and empty, so there is nothing to ask about replacing.
        QCOMPARE(prompts.count(Prompts::Kind::Warning) + prompts.count(Prompts::Kind::Question), 0);
    }

    void failedSaveIsReportedAndLeavesNothing()
    {
        QTemporaryDir dir;
        save(dir.filePath("missing/folder/site.kpf"));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QVERIFY(prompts.lastText().startsWith("The parameter file could not be written"));
        // The missing folders must not be created on the way to the failure.
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    }

    void cancelledSaveWritesNothing()
    {
        QTemporaryDir dir;
        // Temporary files would land in this folder too, on systems where TMPDIR names the place
        // for them, and the listing below would show them.
        qputenv("TMPDIR", dir.path().toUtf8());
        // An empty QVariant stands for a file dialog closed without a choice.
        prompts.enqueue(QVariant());
        click("commandLinkButton_SaveParameterFile");
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
        // The folder is deleted at the end of this test, so later tests must not inherit the
        // setting.
        qunsetenv("TMPDIR");
    }

    // A name typed without ".kpf" is asked about with it, before anything
    // is written; a confirmed file is replaced whole.
    void existingFileIsReplacedWhole_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replace") << true;
        QTest::newRow("keep") << false;
    }
    void existingFileIsReplacedWhole()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        const QString path = dir.filePath("old.kpf");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Much longer than a saved file of 65 parameters. Writing over it without cutting it off
        // would leave a tail of x's, which the size check below would notice.
        old.write(QByteArray(100000, 'x'));
        old.close();
        prompts.enqueue(dir.filePath("old"));
        // The second answer is for the question about replacing, asked after the file dialog has
        // taken the first.
        prompts.enqueue(int(replace ? QMessageBox::Yes : QMessageBox::No));
        click("commandLinkButton_SaveParameterFile"); // after "No" the next answer cancels
        // The question is itself recorded as a warning, so the count is one for either answer. In
        // the records it stands at index 1, behind the file dialog at 0.
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.records.at(1).text, QString("old.kpf already exists.\nDo you want to replace it?"));
        if (replace) {
            QCOMPARE(readPairs(path).size(), 65);
            QVERIFY(QFileInfo(path).size() < 100000);
        } else {
            // After "No" the old content keeps its size, and no file named "old" without the
            // suffix appears beside it.
            QCOMPARE(QFileInfo(path).size(), qint64(100000));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.kpf"});
        }
    }

    void refusedFilesChangeNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("root is not Root") << "not_root.kpf" << "not a parameter file";
        QTest::newRow("Root without attributes") << "root_without_attributes.kpf" << "not a parameter file";
        QTest::newRow("truncated") << "truncated.kpf" << "damaged";
        // For a bad value the expected text is the name of the parameter, so the message must say
        // which entry was at fault.
        QTest::newRow("spin box value not whole") << "bad_value.kpf" << "spinBox_initializationCount";
        QTest::newRow("double not a number") << "bad_double.kpf" << "doubleSpinBox_InstallationHeight";
        QTest::newRow("empty") << "empty.kpf" << "not a parameter file";
        QTest::newRow("binary") << "foreign_binary.kpf" << "not a parameter file";
        QTest::newRow("missing") << "no_such_file.kpf" << "";
    }
    void refusedFilesChangeNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // Both sides are noted before the load, the tracker's values and two of the widgets, since
        // a widget could change without the tracker following.
        const QList<double> before = snapshot(*tracker);
        auto *cycle = qobject_cast<QDoubleSpinBox *>(editor->parameterWidget("doubleSpinBox_CycleTime"));
        auto *count = qobject_cast<QSpinBox *>(editor->parameterWidget("spinBox_initializationCount"));
        const double cycleShown = cycle->value();
        const int countShown = count->value();
        const QString path = fixture(file.toLatin1().constData());
        if (!QFileInfo::exists(path)) {
            // A name that does not exist makes the reader ask; cancel.
            load(path);
            prompts.enqueue(QVariant());
        } else {
            load(path);
        }
        // An empty reason, as in the "missing" row, skips the check of the message; only the
        // unchanged values are tested then.
        if (!reason.isEmpty()) {
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
            QCOMPARE(prompts.lastTitle(), QString("Load Parameter File"));
            QVERIFY2(prompts.lastText().contains(reason), qPrintable(prompts.lastText()));
        }
        // Compared exactly, without the tolerance of the round trip: nothing may have been written
        // at all.
        QCOMPARE(snapshot(*tracker), before);
        QCOMPARE(cycle->value(), cycleShown);
        QCOMPARE(count->value(), countShown);
    }

    void acceptedFileOddities()
    {
        load(fixture("only_id.kpf"));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        float height = 0;
        QCOMPARE(tracker->getParameterF32(TT_PARAMETER_F32_INSTALLATION_HEIGHT, &height), 0);
        QCOMPARE(height, 7.5f);  // the first of two entries
        float angleMax = 0;
        QCOMPARE(tracker->getParameterF32(TT_PARAMETER_F32_TARGET_LIMIT_ANGLE_MAX, &angleMax), 0);
        QCOMPARE(angleMax, 90.0f);  // limited by the widget first
        // Starts at 1, the opposite of the expected 0, so a read that stored nothing would not
        // pass.
        uint16_t nm = 1;
        QCOMPARE(tracker->getParameterUI16(TT_PARAMETER_UI16_NM_TERMINATION_ACTIVE, &nm), 0);
        QCOMPARE(int(nm), 0);
        QVERIFY(!editor->findChild<QGroupBox *>("groupBox_NMtermination")->isChecked());
        // Set, but sent nowhere; and names that are no parameter are ignored.
        QCOMPARE(qobject_cast<QSpinBox *>(editor->parameterWidget("spinBox_removeTrack"))->value(), 77);
        QCOMPARE(editor->findChild<QLabel *>("label_ProductCode")->text(), QString("Qarn-7320"));
    }

    // A widget's receiver may ask the reader back, and even load another
    // file, while the reader sets the widgets: no lock is held across the
    // emits, and the widgets get the values of the file being applied.
    void receiversMayCallBackDuringApply()
    {
        QTemporaryDir dir;
        // Both entries of a file get the same value, so a widget's figure tells which file it came
        // from: 11 for the first, 22 for the second. The QFile closes when the lambda returns, so
        // the text is on disk before the path is used.
        auto write = [&](const char *name, const char *value) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray("<Root id=\"x\"><Parameter paramID=\"spinA\" paramValue=\"") + value
                    + "\"/><Parameter paramID=\"spinB\" paramValue=\"" + value + "\"/></Root>");
            return path;
        };
        const QString first = write("first.kpf", "11");
        const QString second = write("second.kpf", "22");
        QWidget root;
        // A new QSpinBox shows 0 and allows 0 to 99, so 11 is a real change that emits
        // valueChanged, and neither value is cut off.
        auto *a = new QSpinBox(&root);
        a->setObjectName("spinA");
        auto *b = new QSpinBox(&root);
        b->setObjectName("spinB");
        qPlaybackParams reader;
        QVERIFY(reader.slotLoadFile(first));
        QString asked;
        // Sender and receiver share a thread, so this runs inside the reader's setting of the
        // widget. The check of `asked` limits the second load to the first change.
        connect(a, QOverload<int>::of(&QSpinBox::valueChanged), this, [&](int) {
            if (asked.isEmpty()) {
                asked = reader.value("spinA");
                reader.slotLoadFile(second);
            }
        });
        QVERIFY(reader.applyToWidgets(&root));
        QCOMPARE(asked, QString("11"));
        QCOMPARE(a->value(), 11);
        // The second file was loaded while the first was being applied. Both widgets still show
        // 11, while the reader already answers with 22 for the next application.
        QCOMPARE(b->value(), 11);
        QCOMPARE(reader.value("spinB"), QString("22"));
    }
};

// Provides the QApplication that the editor and the spin boxes need.
QTEST_MAIN(TestKpfFile)
#include "tst_kpffile.moc"
