// test-options: SENSOR STOCKDRAW ASAN
// The main window's event-message display: counting by zone and class, the
// presence-zone replacement, the conversion error, the pause, the lists'
// length, the event log, the TCP/IP switch, the format dialog, and one line
// all the way from a simulated sensor to the counting table.

#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QItemSelectionModel>
#include <QListView>
#include <QStyle>
#include <QTableView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QElapsedTimer>
#include <memory>

#include "appfixture.h"
#include "eventlinemodel.h"
#include "usersettings.h"
#include "eventmessageformat.h"
#include "eventmessagepanel.h"
#include "eventmessagesender.h"
#include "eventmessageworker.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "messageinfo.h"
#include "platform.h"
#include "prompts.h"
#include "ui_mainwindow.h"
#include "ui_messageinfo.h"
#include "testdeadline.h"

namespace {

// The six rows of zone `zone` (1-based) in a counting model.
QList<QVariant> column(CountingTableModel *model, int zone)
{
    QList<QVariant> v;
    for (int row = 0; row < 6; ++row)
        v << model->data(model->index(row, zone - 1));
    return v;
}

QList<QVariant> counts(int ped, int car, int small, int big, double queue, int msgs)
{
    return {ped, car, small, big, float(queue), msgs};
}

// What a list view shows: its rows, a row's line and where the row is drawn.
int rows(const QListView *list)
{
    return list->model()->rowCount();
}

QString lineAt(const QListView *list, int row)
{
    return list->model()->index(row, 0).data().toString();
}

QRect rowRect(const QListView *list, int row)
{
    return list->visualRect(list->model()->index(row, 0));
}

QStringList items(const QListView *list)
{
    QStringList out;
    for (int i = 0; i < rows(list); ++i)
        out << lineAt(list, i);
    return out;
}

tt_event_message_t trackerMessage(const QByteArray &text)
{
    tt_event_message_t m;
    std::memset(&m, 0, sizeof m);
    m.valid = 1;
    std::memcpy(m.text, text.constData(), size_t(qMin(text.size(), int(sizeof m.text))));
    m.length = int16_t(text.size());
    return m;
}

} // namespace

class tst_EventMessageDisplay : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    MainWindow &w() { return *m_window; }
    // A list as it stands once the lines that have arrived are shown.
    QListView *shown(int sensor)
    {
        m_window->flushEventMessageLists();
        return sensor == 0 ? probe(*m_window).ui()->listEventMessages1 : probe(*m_window).ui()->listEventMessages2;
    }
    QString status() const { return probe(*m_window).statusLabelMessage()->text(); }
    // A zone's column as the table shows it once the counted lines are shown.
    QList<QVariant> shownColumn(CountingTableModel *model, int zone)
    {
        m_window->flushEventMessageLists();
        return column(model, zone);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        m_window = std::make_unique<MainWindow>(nullptr, 6400, 0);
    }
    void cleanup()
    {
        m_window.reset();
    }

    // The tables start at zero, 6 rows by 64 zones, and the workers exist.
    void initialState()
    {
        QVERIFY(probe(w()).appData1() && probe(w()).appData2());
        QCOMPARE(probe(w()).countingList1().size(), 64);
        QCOMPARE(probe(w()).countingList2().size(), 64);
        QCOMPARE(probe(w()).countingModel1()->rowCount(), 6);
        QCOMPARE(probe(w()).countingModel1()->columnCount(), 64);
        QCOMPARE(shownColumn(probe(w()).countingModel1(), 64), counts(0, 0, 0, 0, 0, 0));
        QCOMPARE(probe(w()).ui()->pushPauseResume->text(), QStringLiteral("Pause"));
        QVERIFY(!probe(w()).ui()->pushButtonLogEvents->isChecked());
    }

    void counting_data()
    {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("zone");
        QTest::addColumn<QList<QVariant>>("expect");
        QTest::addColumn<bool>("error");

        const QString ts = QStringLiteral("2024.01.02_03.04.05.678");
        auto mz = [&](const QString &zone, const QString &cls) {
            return QStringLiteral("MZ;%1;%2;45.10;%3;1;0;1;2;4711;0.00;4.50").arg(ts, zone, cls);
        };
        auto pz = [&](const QString &zone, const QString &queue, const QString &c) {
            return QStringLiteral("PZ;%1;%2;%3;02;0;1;2;%4").arg(ts, zone, queue, c);
        };
        QTest::newRow("car class 30") << 0 << QStringList{mz("03", "30")} << 3
                                      << counts(0, 1, 0, 0, 0, 1) << false;
        QTest::newRow("unknown class counts the message only")
            << 0 << QStringList{mz("03", "05")} << 3 << counts(0, 0, 0, 0, 0, 1) << false;
        QTest::newRow("every known class")
            << 0
            << QStringList{mz("07", "10"), mz("07", "12"), mz("07", "02"), mz("07", "30"),
                           mz("07", "60"), mz("07", "70"), mz("07", "70")}
            << 7 << counts(2, 2, 1, 2, 0, 7) << false;
        QTest::newRow("zone 64 is the last column")
            << 0 << QStringList{mz("64", "60")} << 64 << counts(0, 0, 1, 0, 0, 1) << false;
        QTest::newRow("prefix in front of the zone digits")
            << 0 << QStringList{mz("A09", "2")} << 9 << counts(0, 1, 0, 0, 0, 1) << false;
        QTest::newRow("zone 65 rejected") << 0 << QStringList{mz("65", "30")} << 64
                                          << counts(0, 0, 0, 0, 0, 0) << true;
        QTest::newRow("zone 0 rejected") << 0 << QStringList{mz("00", "30")} << 1
                                         << counts(0, 0, 0, 0, 0, 0) << true;
        QTest::newRow("class not a number") << 0 << QStringList{mz("03", "x")} << 3
                                            << counts(0, 0, 0, 0, 0, 0) << true;
        QTest::newRow("presence replaces, full counts kept")
            << 0 << QStringList{pz("05", "012", "01;03;00;00"), pz("05", "7.5", "02;300;01;04")}
            << 5 << counts(2, 300, 1, 4, 7.5, 2) << false;
        QTest::newRow("presence after motion replaces the class counts")
            << 0 << QStringList{mz("05", "30"), mz("05", "30"), pz("05", "000", "00;01;00;00")}
            << 5 << counts(0, 1, 0, 0, 0, 3) << false;
        QTest::newRow("presence with an empty count rejected")
            << 0 << QStringList{pz("05", "012", "01;;00;00")} << 5 << counts(0, 0, 0, 0, 0, 0)
            << true;
        QTest::newRow("short presence line rejected")
            << 0 << QStringList{QStringLiteral("PZ;%1;05;012;02;0;1").arg(ts)} << 5
            << counts(0, 0, 0, 0, 0, 0) << true;
        QTest::newRow("loop zone and heartbeat not counted")
            << 0
            << QStringList{QStringLiteral("LZ;%1;00000005;0;CC").arg(ts),
                           QStringLiteral("HB;1;2;3;4;5")}
            << 1 << counts(0, 0, 0, 0, 0, 0) << false;
        QTest::newRow("fewer than five fields ignored")
            << 0 << QStringList{QStringLiteral("MZ;x;03;99")} << 3 << counts(0, 0, 0, 0, 0, 0)
            << false;
        QTest::newRow("sensor 2 has its own table")
            << 1 << QStringList{mz("03", "70")} << 3 << counts(0, 0, 0, 1, 0, 1) << false;
    }
    void counting()
    {
        QFETCH(int, sensor);
        QFETCH(QStringList, lines);
        QFETCH(int, zone);
        QFETCH(QList<QVariant>, expect);
        QFETCH(bool, error);
        for (const QString &l : lines)
            w().slotDataMessageProcessing(uint8_it(sensor), l);
        CountingTableModel *model = sensor == 0 ? probe(w()).countingModel1() : probe(w()).countingModel2();
        CountingTableModel *other = sensor == 0 ? probe(w()).countingModel2() : probe(w()).countingModel1();
        QCOMPARE(shownColumn(model, zone), expect);
        QCOMPARE(shownColumn(other, zone), counts(0, 0, 0, 0, 0, 0));
        QCOMPARE(status(), error ? QStringLiteral("ERROR: Type Conversion Data Message Processing")
                                 : QString());
        // Every line is listed, counted or not.
        QListView *list = shown(sensor);
        QCOMPARE(items(list), lines);
    }

    // While paused, lines are listed but not counted; resuming counts again.
    void pause()
    {
        const QString line = QStringLiteral("MZ;t;02;1.00;30;1;0;1;2;1;0.00;4.50");
        probe(w()).ui()->pushPauseResume->click();
        QCOMPARE(probe(w()).ui()->pushPauseResume->text(), QStringLiteral("Resume"));
        QVERIFY(probe(w()).countingPaused());
        w().slotDataMessageProcessing(0, line);
        QCOMPARE(shownColumn(probe(w()).countingModel1(), 2), counts(0, 0, 0, 0, 0, 0));
        QCOMPARE(rows(shown(0)), 1);
        probe(w()).ui()->pushPauseResume->click();
        QCOMPARE(probe(w()).ui()->pushPauseResume->text(), QStringLiteral("Pause"));
        w().slotDataMessageProcessing(0, line);
        QCOMPARE(shownColumn(probe(w()).countingModel1(), 2), counts(0, 1, 0, 0, 0, 1));
    }

    // Each list keeps the last 11 lines; both are trimmed on every line.
    void listLength()
    {
        for (int i = 1; i <= 12; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;%1").arg(i));
        QStringList expect;
        for (int i = 2; i <= 12; ++i)
            expect << QStringLiteral("HB;%1").arg(i);
        QCOMPARE(items(shown(0)), expect);
        QCOMPARE(rows(shown(1)), 0);
        w().slotDataMessageProcessing(1, QStringLiteral("HB;s2"));
        QCOMPARE(rows(shown(0)), 10);
        QCOMPARE(items(shown(1)), QStringList{"HB;s2"});
        // A number other than 0 or 1 lists nothing.
        w().slotDataMessageProcessing(7, QStringLiteral("HB;x"));
        QCOMPARE(rows(shown(0)), 10);
        QCOMPARE(rows(shown(1)), 1);
    }

    // A counted line touches only the cells it changes: its class and the
    // message count for a motion line, the changed fields for a presence line.
    void onlyChangedCellsAreTouched_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("car") << "MZ;t;09;1;30;1;0;1;2;1;0;4" << QList<int>{1, 5};
        QTest::newRow("unknown class") << "MZ;t;09;1;05;1;0;1;2;1;0;4" << QList<int>{5};
        // Zone 9 holds one car and one message before the line.
        QTest::newRow("presence, car count unchanged")
            << "PZ;t;09;7.5;0;0;1;2;02;01;00;03" << QList<int>{0, 3, 4, 5};
        QTest::newRow("heartbeat") << "HB;1;2;3;4" << QList<int>{};
    }
    void onlyChangedCellsAreTouched()
    {
        QFETCH(QString, line);
        QFETCH(QList<int>, rows);
        w().slotDataMessageProcessing(0, QStringLiteral("MZ;t;09;1;30;1;0;1;2;1;0;4"));
        w().flushEventMessageLists();
        QList<int> touched;
        connect(probe(w()).countingModel1(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &a, const QModelIndex &b) {
                    QCOMPARE(a, b);
                    QCOMPARE(a.column(), 8);
                    touched << a.row();
                });
        QSignalSpy other(probe(w()).countingModel2(), &QAbstractItemModel::dataChanged);
        w().slotDataMessageProcessing(0, line);
        QVERIFY(touched.isEmpty());  // on screen with the lists, not before
        w().flushEventMessageLists();
        QCOMPARE(touched, rows);
        QCOMPARE(other.count(), 0);
    }

    // A figure that grows past its column's width while lines are counted
    // widens the column, so that it is shown whole, not elided: a message
    // count reaching 100, a presence count of five digits, a queue length
    // with decimals.
    void countingColumnWidensForLongerFigure_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("figure");
        QStringList hundred;
        for (int i = 0; i < 100; ++i)
            hundred << QStringLiteral("MZ;t;09;1;05;1;0;1;2;1;0;4");
        QTest::newRow("message count") << hundred << 5 << "100";
        QTest::newRow("presence count")
            << QStringList{"PZ;t;09;0;0;0;1;2;00;12345;00;00"} << 1 << "12345";
        QTest::newRow("queue length") << QStringList{"PZ;t;09;17.25;0;0;1;2;00;00;00;00"} << 4
                                      << "17.25";
    }
    void countingColumnWidensForLongerFigure()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, row);
        QFETCH(QString, figure);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        QTableView *view = probe(w()).ui()->tableViewTrafficCounting1;
        const int before = view->columnWidth(8);
        for (const QString &l : lines)
            w().slotDataMessageProcessing(0, l);
        w().flushEventMessageLists();
        QCOMPARE(view->model()->index(row, 8).data().toString(), figure);
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int needed = view->fontMetrics().horizontalAdvance(figure) + 2 * margin;
        QVERIFY2(view->columnWidth(8) >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(view->columnWidth(8)).arg(needed)));
        QVERIFY(view->columnWidth(8) >= before);
        // The other columns keep their width.
        QCOMPARE(view->columnWidth(7), before);
    }

    // A burst of lines in one turn of the event loop ends as the lines one by
    // one would leave the lists: the last 11, trimmed on every line of either
    // sensor, over what the lists already showed.
    void burstInOneTurn()
    {
        for (int i = 1; i <= 5; ++i)
            w().slotDataMessageProcessing(1, QStringLiteral("HB;b%1").arg(i));
        for (int i = 1; i <= 8; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;a%1").arg(i));
        QCOMPARE(rows(shown(1)), 5);
        QCOMPARE(rows(shown(0)), 8);
        // One turn: 30 lines of sensor 1, then one of sensor 2.
        for (int i = 1; i <= 30; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;c%1").arg(i));
        w().slotDataMessageProcessing(1, QStringLiteral("HB;b6"));
        QStringList expect1;
        for (int i = 21; i <= 30; ++i)
            expect1 << QStringLiteral("HB;c%1").arg(i);
        QCOMPARE(items(shown(0)), expect1);
        QCOMPARE(items(shown(1)), (QStringList{"HB;b1", "HB;b2", "HB;b3", "HB;b4", "HB;b5", "HB;b6"}));
        // The timer shows them without being asked, too.
        w().slotDataMessageProcessing(1, QStringLiteral("HB;b7"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(probe(w()).ui()->listEventMessages2), 7, loadScaledMs(5000));
    }

    // Turn after turn, a full list takes its new lines into the rows it has
    // (its items are not replaced): what it shows must still be what taking
    // out the oldest and appending, line by line, leaves. Each row is a run
    // of turns; "0x3,1x2" is a turn of three lines of sensor 1, then two of
    // sensor 2.
    void turnsKeepEveryLineInOrder_data()
    {
        QTest::addColumn<QString>("turns");
        QTest::newRow("one line per turn past full") << "0x11|0x1|0x1|0x1";
        QTest::newRow("datagrams of 12 alternating") << "0x12|0x12|1x12|0x12|1x12|0x12";
        QTest::newRow("both sensors in one turn") << "0x11,1x11|0x3,1x2|1x4,0x1|0x2";
        QTest::newRow("shrinking by the other sensor") << "0x11|1x3|1x1,0x2|1x5";
        QTest::newRow("burst longer than the list") << "0x6|0x40|0x1";
        // Mixed turns whose last line leaves a full list one row shorter or
        // longer than the turn found it (each line trims both lists).
        QTest::newRow("mixed turns swinging the count") << "0x11|0x2,1x1|1x1,0x2,1x1|0x1,1x2,0x1|1x1,0x1,1x1";
    }
    void turnsKeepEveryLineInOrder()
    {
        QFETCH(QString, turns);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        QStringList expect[2];
        int serial = 0;
        for (const QString &turn : turns.split(QLatin1Char('|'))) {
            for (const QString &part : turn.split(QLatin1Char(','))) {
                const int sensor = part.section(QLatin1Char('x'), 0, 0).toInt();
                const int n = part.section(QLatin1Char('x'), 1, 1).toInt();
                for (int i = 0; i < n; ++i) {
                    // Lines of different lengths, so the rows' width moves too.
                    ++serial;
                    const QString line = QStringLiteral("HB;%1;%2").arg(serial).arg(
                        QString(serial % 7, QLatin1Char('x')));
                    w().slotDataMessageProcessing(uint8_it(sensor), line);
                    for (QStringList &l : expect) {
                        if (l.size() > 10)
                            l.removeFirst();
                    }
                    expect[sensor] << line;
                }
            }
            QCOMPARE(items(shown(0)), expect[0]);
            QCOMPARE(items(shown(1)), expect[1]);
            QCoreApplication::processEvents();
        }
        // The visible list ends at its newest line.
        QListView *list = shown(0);
        QCoreApplication::processEvents();
        QVERIFY(list->viewport()->rect().intersects(rowRect(list, rows(list) - 1)));
    }

    // What a list shows on screen at the end of each turn (the window's
    // backing store, with the turn's repaints done but no timer run) is what
    // drawing the list afresh shows once everything has settled: the rows
    // that only moved up, the new rows, the space below the last row and
    // both scroll bars, whether a turn adds lines, only trims the list for
    // the other sensor, changes its row count or widens its rows. Each row
    // is a run of turns, as in turnsKeepEveryLineInOrder; "0w" is one line
    // of sensor 1 wider than the list; "c" clears the shown list (and lets
    // it settle); "s" switches the window to the other size, so the list's
    // viewport changes height between turns. In the smaller window the
    // event dock is shorter than its contents and scrolls: the dock is
    // scrolled to the list first, as its user would, since pixels of the
    // list that the dock hides cannot be compared.
    void listOnScreenIsListDrawnAfresh_data()
    {
        QTest::addColumn<QString>("turns");
        QTest::addColumn<QSize>("size");
        const QSize large(1920, 1080), small(1366, 768);
        QTest::newRow("datagrams of 12, one sensor in three") << "0x12|0x12|1x12|0x12|0x12|1x12|0x12" << large;
        QTest::newRow("single lines alternating") << "0x11|1x1|0x1|1x1|1x1|0x1|1x1|0x1" << large;
        QTest::newRow("single lines alternating, smaller window") << "0x11|1x1|0x1|1x1|1x1|0x1|1x1" << small;
        QTest::newRow("both sensors in one turn") << "0x11,1x11|0x3,1x2|1x4,0x1|0x2|1x3" << large;
        QTest::newRow("mixed turns swinging the count")
            << "0x11,1x11|0x2,1x1|1x1,0x2,1x1|0x1,1x2,0x1|1x1,0x1,1x1|0x5,1x1|1x1,0x5" << large;
        QTest::newRow("mixed turns swinging the count, smaller window")
            << "0x11,1x11|0x2,1x1|0x1,1x2,0x1|0w,1x1|0x1,1x2,0x1|1x1,0x1,1x1" << small;
        QTest::newRow("shrinking below a screenful and growing") << "0x11|c|0x3|1x1|0x2|1x5|0x12|1x1" << large;
        QTest::newRow("a wider line, then the other sensor") << "0x11|0w|1x1|0x1|1x2" << small;
        QTest::newRow("window shrinks and grows between turns") << "0x11|0x1|s|0x1|1x1|s|0x2|1x1|0x1" << large;
        QTest::newRow("window grows between turns") << "0x11|s|0x1|1x1|0w|s|0x1" << small;
    }
    void listOnScreenIsListDrawnAfresh()
    {
        QFETCH(QString, turns);
        QFETCH(QSize, size);
        const QSize sizes[2] = {QSize(1920, 1080), QSize(1366, 768)};
        m_window->resize(size);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(0);
        QListView *list = probe(w()).ui()->listEventMessages1;
        // The docks are fitted to the window over a few turns after it is
        // shown or resized: wait until the list's place has stayed the same
        // through a few polls, then bring the whole list into its dock's view.
        const auto settle = [&]() -> bool {
            QRect last;
            int still = 0;
            QElapsedTimer deadline;
            deadline.start();
            while (still < 3 && deadline.elapsed() < 5000) {
                QTest::qWait(20);
                const QRect now(list->mapTo(m_window.get(), QPoint()), list->size());
                still = now == last ? still + 1 : 0;
                last = now;
            }
            if (still < 3)
                return false;
            for (QWidget *p = list->parentWidget(); p; p = p->parentWidget()) {
                if (auto *area = qobject_cast<QScrollArea *>(p)) {
                    area->ensureWidgetVisible(list, 0, 0);
                    break;
                }
            }
            QCoreApplication::processEvents();
            return list->visibleRegion().boundingRect() == list->rect();
        };
        QVERIFY2(settle(), "the list does not come to rest wholly in view");
        int serial = 0;
        int turnNumber = 0;
        for (const QString &turn : turns.split(QLatin1Char('|'))) {
            ++turnNumber;
            if (turn == QLatin1String("s")) {
                // Not a turn of lines: the window takes the other size.
                m_window->resize(m_window->size() == sizes[0] ? sizes[1] : sizes[0]);
                QVERIFY2(settle(), qPrintable(QStringLiteral("turn %1: the list does not come to rest "
                                                             "wholly in view").arg(turnNumber)));
                continue;
            }
            if (turn == QLatin1String("c")) {
                // Not a turn of lines: the list is emptied and settles.
                probe(w()).ui()->pushButtonClearList->click();
                for (int i = 0; i < 3; ++i)
                    QCoreApplication::processEvents();
                continue;
            } else {
                for (const QString &part : turn.split(QLatin1Char(','))) {
                    const int sensor = part.left(1).toInt();
                    const bool wide = part.mid(1) == QLatin1String("w");
                    const int n = wide ? 1 : part.mid(2).toInt();
                    for (int i = 0; i < n; ++i) {
                        ++serial;
                        const QString line =
                            wide ? QStringLiteral("HB;%1;").arg(serial) + QString(150, QLatin1Char('7'))
                                 : QStringLiteral("MZ;2024.01.02_03.04.%1;%2;45.10;30;1;0;1;2;%3;0.00;4.50")
                                       .arg(serial % 60, 2, 10, QLatin1Char('0'))
                                       .arg(serial % 64 + 1)
                                       .arg(4711 + serial);
                        w().slotDataMessageProcessing(uint8_it(sensor), line);
                    }
                }
            }
            // The turn: the lists take the lines, and what that asked to
            // be repainted is painted.
            w().flushEventMessageLists();
            QCoreApplication::sendPostedEvents();
            const QRect at(list->mapTo(m_window.get(), QPoint()), list->size());
            const QImage onScreen = QGuiApplication::primaryScreen()
                                        ->grabWindow(m_window->winId(), at.x(), at.y(),
                                                     at.width(), at.height())
                                        .toImage()
                                        .convertToFormat(QImage::Format_RGB32);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const QImage afresh = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(onScreen == afresh,
                     qPrintable(QStringLiteral("turn %1 (%2) of %3 rows").arg(turnNumber).arg(turn).arg(rows(list))));
        }
    }

    // Lines that arrive turn after turn fill the shown list at display rate:
    // a fill at most every kFlushMs (so the list repaints at most about 33
    // times a second, however fast lines come), and the newest line shown
    // without being asked.
    void listsFilledAtDisplayRate()
    {
        m_window->resize(1366, 768);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(0);
        QListView *list = probe(w()).ui()->listEventMessages1;
        QCoreApplication::processEvents();
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        list->viewport()->installEventFilter(&counter);
        // One line every 2 ms from each sensor in turn, each in a turn of its own.
        constexpr int kLines = 150;
        int sent = 0;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        connect(&feeder, &QTimer::timeout, this, [&] {
            if (sent < kLines) {
                w().slotDataMessageProcessing(uint8_it(sent % 2), QStringLiteral("HB;%1").arg(sent));
                ++sent;
            }
        });
        QElapsedTimer clock;
        clock.start();
        feeder.start(2);
        QTRY_VERIFY_WITH_TIMEOUT(sent == kLines, 20000);
        feeder.stop();
        const QString last = QStringLiteral("HB;%1").arg(kLines - 2);  // the first sensor's newest
        QTRY_COMPARE_WITH_TIMEOUT(lineAt(list, rows(list) - 1), last, loadScaledMs(5000));
        QCoreApplication::processEvents();
        const qint64 elapsed = clock.elapsed();
        list->viewport()->removeEventFilter(&counter);
        QVERIFY(counter.paints > 0);
        QVERIFY2(counter.paints <= elapsed / EventMessagePanel::kFlushMs + 3,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsed)));
    }

    // One batch reaches the window as one call per sensor; when the second
    // comes after the first was filled but before that fill was painted, it
    // is filled at once and painted with it (not a fill time later, in a
    // paint of its own), and the list holds what the line-by-line rule says.
    void secondSensorJoinsThePendingPaint()
    {
        m_window->resize(1366, 768);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(0);
        QListView *list = probe(w()).ui()->listEventMessages1;
        QListView *list2 = probe(w()).ui()->listEventMessages2;
        QTest::qWait(2 * EventMessagePanel::kFlushMs);  // the last fill long past
        QCoreApplication::processEvents();
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        list->viewport()->installEventFilter(&counter);
        auto lines = [](const char *prefix, int from, int n) {
            QStringList out;
            for (int i = from; i < from + n; ++i)
                out << QStringLiteral("HB;%1%2").arg(QLatin1String(prefix)).arg(i);
            return out;
        };
        // The first sensor's part, filled at the end of its turn.
        emit probe(w()).appData1()->signalDataMessagesReceived(0, lines("a", 0, 12));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(lineAt(list, rows(list) - 1), QStringLiteral("HB;a11"));
        QCOMPARE(counter.paints, 0);
        // The rest of the batch, before the window has painted.
        emit probe(w()).appData2()->signalDataMessagesReceived(1, lines("b", 0, 3));
        emit probe(w()).appData1()->signalDataMessagesReceived(0, lines("a", 12, 2));
        // Filled already: both sensors' lists by the rule (both trimmed on
        // every line, to 10 before each is appended).
        QStringList want1 = lines("a", 3, 9) + lines("a", 12, 2);
        want1 = want1.mid(want1.size() - 11);
        QStringList shown1;
        for (int i = 0; i < rows(list); ++i)
            shown1 << lineAt(list, i);
        QCOMPARE(shown1, want1);
        QCOMPARE(lineAt(list2, rows(list2) - 1), QStringLiteral("HB;b2"));
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
        // Nothing waits for a later fill.
        QTest::qWait(2 * EventMessagePanel::kFlushMs);
        QCoreApplication::processEvents();
        list->viewport()->removeEventFilter(&counter);
        QCOMPARE(counter.paints, 1);
    }

    // A worker's batch comes on the readers' beat and is filled at the end
    // of its turn, even right after the other sensor's batch was filled and
    // painted: it never waits out the pace that single lines keep.
    void batchFilledInItsTurnAfterAFill()
    {
        m_window->resize(1366, 768);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(0);
        QListView *list = probe(w()).ui()->listEventMessages1;
        emit probe(w()).appData2()->signalDataMessagesReceived(1, {QStringLiteral("HB;b0")});
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();  // filled and painted
        QCOMPARE(lineAt(probe(w()).ui()->listEventMessages2, 0), QStringLiteral("HB;b0"));
        // No timer runs from here on: only what is posted.
        emit probe(w()).appData1()->signalDataMessagesReceived(0, {QStringLiteral("HB;a0")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(items(list), QStringList{QStringLiteral("HB;a0")});
        // A single line after it keeps the pace (filled by the timer).
        w().slotDataMessageProcessing(0, QStringLiteral("HB;a1"));
        QTRY_COMPARE_WITH_TIMEOUT(items(list), (QStringList{QStringLiteral("HB;a0"), QStringLiteral("HB;a1")}), loadScaledMs(5000));
    }

    // A selected line keeps its selection while it moves up the list, and
    // goes with it when it is dropped, as in any list.
    void selectedLineMovesWithItsItem()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        for (int i = 1; i <= 11; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;%1").arg(i));
        QListView *list = shown(0);
        list->selectionModel()->select(list->model()->index(5, 0), QItemSelectionModel::Select);
        w().slotDataMessageProcessing(0, QStringLiteral("HB;12"));
        const QModelIndexList selected = shown(0)->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data().toString(), QStringLiteral("HB;6"));
        QCOMPARE(selected.first().row(), 4);
        for (int i = 13; i <= 17; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;%1").arg(i));
        QCOMPARE(shown(0)->selectionModel()->selectedIndexes().size(), 0);
        QCOMPARE(lineAt(list, 10), QStringLiteral("HB;17"));
    }

    // A batch reaches the list as one removal of its oldest rows and one
    // insertion of its newest, each announced by the list's own model (no
    // reset, no layout change, nothing changed behind the view's back), and
    // the list then holds what the line-by-line rule says.
    void batchAnnouncedOnce()
    {
        for (int i = 1; i <= 11; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;%1").arg(i));
        QListView *list = shown(0);
        auto *model = qobject_cast<const EventLineModel *>(list->model());
        QVERIFY(model);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
        for (int i = 12; i <= 16; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;%1").arg(i));
        w().slotDataMessageProcessing(1, QStringLiteral("HB;b"));
        shown(0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 0);
        QCOMPARE(removed.first().at(2).toInt(), 5);  // 6 taken out: 5 for sensor 1, 1 for sensor 2
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 5);
        QCOMPARE(inserted.first().at(2).toInt(), 9);
        QCOMPARE(changed.count() + reset.count() + layout.count(), 0);
        QStringList want;
        for (int i = 7; i <= 16; ++i)
            want << QStringLiteral("HB;%1").arg(i);
        QCOMPARE(items(list), want);
        QCOMPARE(model->lines(), want);
    }

    // A list that took lines while hidden behind its tab is at its newest
    // line once shown.
    void hiddenListShownAtItsNewestLine()
    {
        m_window->resize(1366, 768);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(0);
        QListView *list = probe(w()).ui()->listEventMessages2;
        // Room for three rows, so that eleven scroll.
        list->setFixedHeight(3 * list->fontMetrics().height() + 2 * list->frameWidth());
        QVERIFY(!list->isVisible());
        for (int i = 0; i < 11; ++i)
            w().slotDataMessageProcessing(1, QStringLiteral("HB;%1").arg(i));
        w().flushEventMessageLists();
        QCoreApplication::processEvents();
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->maximum() > 0, loadScaledMs(5000));
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        QVERIFY(list->viewport()->rect().intersects(rowRect(list, 10)));
    }

    // A longer line that arrives while the list is full widens the rows, so
    // the list scrolls sideways to its end; "Clear List" starts the width
    // again.
    void longerLineWidensRows()
    {
        m_window->resize(1366, 768);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), loadScaledMs(5000)));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(0);
        for (int i = 1; i <= 11; ++i)
            w().slotDataMessageProcessing(0, QStringLiteral("HB;%1").arg(i));
        QListView *list = shown(0);
        QCoreApplication::processEvents();
        // Short lines fit: the rows are as wide as the list.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        const QString longLine = QStringLiteral("HB;") + QString(300, QLatin1Char('9'));
        w().slotDataMessageProcessing(0, longLine);
        shown(0);
        QCoreApplication::processEvents();
        QCOMPARE(rows(list), 11);
        QCOMPARE(lineAt(list, 10), longLine);
        const int wide = rowRect(list, 10).width();
        QVERIFY2(wide >= list->fontMetrics().horizontalAdvance(longLine),
                 qPrintable(QStringLiteral("%1 < %2").arg(wide).arg(
                     list->fontMetrics().horizontalAdvance(longLine))));
        QVERIFY(list->horizontalScrollBar()->maximum() > 0);
        // Short lines after it keep the width while it is listed and after.
        w().slotDataMessageProcessing(0, QStringLiteral("HB;s"));
        shown(0);
        QCoreApplication::processEvents();
        QCOMPARE(rowRect(list, 10).width(), wide);

        probe(w()).ui()->pushButtonClearList->click();
        w().slotDataMessageProcessing(0, QStringLiteral("HB;1"));
        shown(0);
        QCoreApplication::processEvents();
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    void clearAndReset()
    {
        w().slotDataMessageProcessing(0, QStringLiteral("MZ;t;04;1;30;1;0;1;2;1;0;4"));
        w().slotDataMessageProcessing(1, QStringLiteral("MZ;t;04;1;30;1;0;1;2;1;0;4"));
        probe(w()).ui()->tabWidgetEventmessages->setCurrentIndex(1);
        probe(w()).ui()->pushButtonClearList->click();
        QCOMPARE(rows(shown(0)), 1);
        QCOMPARE(rows(shown(1)), 0);
        probe(w()).ui()->tabWidgetTrafficCounting->setCurrentIndex(0);
        probe(w()).ui()->pushReset->click();
        QCOMPARE(shownColumn(probe(w()).countingModel1(), 4), counts(0, 0, 0, 0, 0, 0));
        QCOMPARE(shownColumn(probe(w()).countingModel2(), 4), counts(0, 1, 0, 0, 0, 1));

        w().slotDataMessageProcessing(1, QStringLiteral("PZ;t;04;033;0;0;1;2;0;0;0;0"));
        w().slotResetQueueLength(1, 3);
        QCOMPARE(shownColumn(probe(w()).countingModel2(), 4), counts(0, 0, 0, 0, 0, 2));
        w().slotResetQueueLength(1, 64);  // beyond the list: nothing
    }

    // The local tracker's lines count for sensor 1, without their line feed.
    void localTrackerLines()
    {
        QList<tt_event_message_t> list{trackerMessage("MZ;t;06;1.00;12;1;0;1;2;1;0.00;1.00\n"),
                                       trackerMessage(""),
                                       trackerMessage("HB;tracker\n")};
        w().slotReceiveEventMessageList(list);
        QCOMPARE(items(shown(0)),
                 (QStringList{"MZ;t;06;1.00;12;1;0;1;2;1;0.00;1.00", "HB;tracker"}));
        QCOMPARE(shownColumn(probe(w()).countingModel1(), 6), counts(1, 0, 0, 0, 0, 1));
    }

    void eventLog()
    {
        const QString path = dir.filePath(QStringLiteral("events.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier\n");
        }
        prompts.enqueue(path);
        prompts.enqueue(int(QMessageBox::Yes)); // the dialog's question about the existing file
        probe(w()).ui()->pushButtonLogEvents->click();
        QVERIFY(probe(w()).ui()->pushButtonLogEvents->isChecked());
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.records.first().title, QStringLiteral("Save Messages to file"));
        w().slotDataMessageProcessing(0, QStringLiteral("MZ;a;01;1;30;1;0;1;2;1;0;4"));
        w().slotDataMessageProcessing(1, QStringLiteral("HB;b"));
        w().slotReceiveEventMessageList({trackerMessage("LZ;c;00000001;0;AA\n")});
        probe(w()).ui()->pushButtonLogEvents->click();  // off
        QVERIFY(!probe(w()).eventLogFile());
        w().slotDataMessageProcessing(0, QStringLiteral("HB;not logged"));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier\nSensor0;MZ;a;01;1;30;1;0;1;2;1;0;4\n"
                                         "Sensor1;HB;b\nSensor0;LZ;c;00000001;0;AA\n"));
    }

    // The log is written once per turn of the event loop: every line of the
    // turn is on file, in order, when the turn ends, while the log stays open.
    void eventLogHoldsTurnAtItsEnd()
    {
        const QString path = dir.filePath(QStringLiteral("turn.log"));
        QFile::remove(path);
        prompts.enqueue(path);
        probe(w()).ui()->pushButtonLogEvents->click();
        QVERIFY(probe(w()).eventLogFile());
        QByteArray expect;
        for (int i = 0; i < 40; ++i) {
            const QString line = QStringLiteral("HB;%1").arg(i);
            w().slotDataMessageProcessing(uint8_it(i % 2), line);
            expect += "Sensor" + QByteArray::number(i % 2) + ';' + line.toLatin1() + '\n';
        }
        auto onFile = [&path] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(onFile(), expect, loadScaledMs(5000));
        QVERIFY(probe(w()).eventLogFile() && probe(w()).eventLogFile()->isOpen());
        probe(w()).ui()->pushButtonLogEvents->click();  // off
    }

    void eventLogChoices()
    {
        // Cancelled: the button goes back.
        prompts.enqueue(QVariant());
        probe(w()).ui()->pushButtonLogEvents->click();
        QVERIFY(!probe(w()).ui()->pushButtonLogEvents->isChecked());
        QVERIFY(!probe(w()).eventLogFile());

        // A file that cannot be opened: the message with the file and why,
        // logging off, unchecked.
        const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.log"));
        prompts.enqueue(missing);
        probe(w()).ui()->pushButtonLogEvents->click();
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QCOMPARE(prompts.lastText(),
                 QStringLiteral("Error! Can\u00B4t open File!\n%1: No such file or directory").arg(missing));
        QVERIFY(!probe(w()).ui()->pushButtonLogEvents->isChecked());
        QVERIFY(!probe(w()).eventLogFile() && !probe(w()).eventLogStream());

        // A name without a suffix gets ".log".
        prompts.enqueue(dir.filePath(QStringLiteral("plain")));
        probe(w()).ui()->pushButtonLogEvents->click();
        QVERIFY(probe(w()).eventLogFile());
        QCOMPARE(probe(w()).eventLogFile()->fileName(), dir.filePath(QStringLiteral("plain.log")));
        probe(w()).ui()->pushButtonLogEvents->click();
    }

    // The check box drives only the workers of connected sensors: sensor 1
    // connected for real, sensor 2 not.
    void tcpSwitch()
    {
        QCheckBox *box = probe(w()).ui()->checkBoxTCPIPmessages;
        QVERIFY(!box->isChecked());
        {
            QSignalSpy any1(&w(), &MainWindow::signalInitTCPSocket_Sensor1);
            QSignalSpy any2(&w(), &MainWindow::signalInitTCPSocket_Sensor2);
            box->click();
            box->click();
            QCOMPARE(any1.count() + any2.count(), 0);
        }
        const auto sensor = apptest::makeSensor("127.0.0.2");
        apptest::ConnectDialogOperator connectOperator;
        connectOperator.answers << QStringLiteral("127.0.0.2");
        probe(w()).ui()->actionConnect1->trigger();
        QVERIFY(probe(w()).handle1());
        QVERIFY(!probe(w()).handle2());

        QSignalSpy tcp1(&w(), &MainWindow::signalInitTCPSocket_Sensor1);
        QSignalSpy close1(&w(), &MainWindow::signalCloseSocket_Sensor1);
        QSignalSpy closeTcp1(&w(), &MainWindow::signalCloseTCPSocket_Sensor1);
        QSignalSpy udp1(&w(), &MainWindow::signalInitUDPSocket_Sensor1);
        QSignalSpy tcp2(&w(), &MainWindow::signalInitTCPSocket_Sensor2);
        QSignalSpy udp2(&w(), &MainWindow::signalInitUDPSocket_Sensor2);

        box->click();
        QCOMPARE(close1.count(), 1);
        QCOMPARE(tcp1.count(), 1);
        QCOMPARE(tcp1.at(0).at(0).toInt(), 0);
        box->click();
        QCOMPARE(closeTcp1.count(), 1);
        QCOMPARE(udp1.count(), 1);
        // The sensor's stored settings: port 62200, not multicast.
        QCOMPARE(udp1.at(0).at(0).toInt(), 0);
        QVERIFY(udp1.at(0).at(1).toInt() != 1);
        QCOMPARE(udp1.at(0).at(2).toInt(), 62200);
        QCOMPARE(tcp2.count() + udp2.count(), 0);
        probe(w()).ui()->actionConnect1->trigger(); // disconnect
        QVERIFY(!probe(w()).handle1());
    }

    void messageInfoDialog()
    {
        messageinfo d(nullptr);
        // The formats may wrap after a ';' at an invisible break.
        const QChar kMayBreak(0x200B);
        QCOMPARE(d.windowTitle(), QStringLiteral("Event Message Info"));
        QCOMPARE(d.form()->label_2->text().remove(kMayBreak),
                 QStringLiteral("MZ;Timestamp;Zone;Speed;Class;Direction;Systemstate;Outputnumber;"
                                "Phasenumber;ObjectID;ETA;ObjectLength"));
        QCOMPARE(d.form()->label_5->text().remove(kMayBreak),
                 QStringLiteral("PZ;Timestamp;Zone;Queuelength;NrOfStaticObjects;Systemstate;"
                                "Outputnumber;Phasenumber;NrOfPedestrians/Bikes;NrOfCars;"
                                "NrOfSmallTrucks;NrOfBigTrucks"));
        QCOMPARE(d.form()->label_7->text().remove(kMayBreak), QStringLiteral("LZ;Timestamp;Loopstate;Systemstate;CRC8"));
        QVERIFY(d.form()->label->font().bold());
        QCOMPARE(d.form()->label->font().pointSize(), 10);

        // Opened modally by the button and closed by "Close"; nothing stays.
        for (int round = 0; round < 2; ++round) {
            bool seen = false;
            QTimer::singleShot(0, this, [&seen]() {
                auto *dlg = qobject_cast<messageinfo *>(QApplication::activeModalWidget());
                if (!dlg)
                    return;
                seen = true;
                dlg->form()->pushButtonClose->click();
            });
            probe(w()).ui()->pushButtonMessageInfo->click();
            QVERIFY(seen);
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::topLevelWidgets().count() > 0, loadScaledMs(5000));
            int left = 0;
            for (QWidget *tw : QApplication::topLevelWidgets())
                left += qobject_cast<messageinfo *>(tw) && tw != &d ? 1 : 0;
            QCOMPARE(left, 0);
        }
    }

    // A sensor's line over UDP reaches the list and the table through the
    // window's own worker; the _Sensor2 signals drive only the second worker.
    void linesFromSensors()
    {
        EventMessageSender sensor1{QHostAddress(QStringLiteral("127.0.0.2"))};
        EventMessageSender sensor2{QHostAddress(QStringLiteral("127.0.0.3"))};
        QString error;
        QVERIFY2(sensor1.start(&error), qPrintable(error));
        QVERIFY2(sensor2.start(&error), qPrintable(error));
        // Connecting tells both workers every sensor's address.
        for (int n = 0; n < 2; ++n) {
            const QString a = n == 0 ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.3");
            emit w().signalSetConnectedAddress_Sensor1(uint8_it(n), a);
            emit w().signalSetConnectedAddress_Sensor2(uint8_it(n), a);
        }
        emit w().signalInitUDPSocket_Sensor1(0, 0, 0, 0, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe(w()).appData1()->udpPort(), quint16(62200), loadScaledMs(5000));
        QCOMPARE(probe(w()).appData2()->udpPort(), quint16(0));
        emit w().signalInitUDPSocket_Sensor2(1, 0, 0, 0, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe(w()).appData2()->udpPort(), quint16(62200), loadScaledMs(5000));

        const QDateTime t = QDateTime::currentDateTime();
        sensor1.sendLine(simevents::motionZoneLine(t, 12, 50.0, simevents::SmallTruck, 1, 0, 1, 1, 9, 0, 8.0));
        sensor1.sendLine(simevents::loopZoneLine(t, 0x5, 0));
        sensor2.sendLine(simevents::presenceZoneLine(t, 3, 20, 2, 0, 1, 1, 0, 2, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(rows(shown(0)), 2, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(rows(shown(1)), 1, loadScaledMs(5000));
        QCOMPARE(shownColumn(probe(w()).countingModel1(), 12), counts(0, 0, 1, 0, 0, 1));
        QCOMPARE(shownColumn(probe(w()).countingModel2(), 3), counts(0, 2, 0, 0, 20, 1));
        QVERIFY(lineAt(shown(0), 1).startsWith(QLatin1String("LZ;")));

        emit w().signalCloseSocket_Sensor2();
        QTRY_COMPARE_WITH_TIMEOUT(probe(w()).appData2()->udpPort(), quint16(0), loadScaledMs(5000));
        QCOMPARE(probe(w()).appData1()->udpPort(), quint16(62200));
        emit w().signalCloseSocket_Sensor1();
        QTRY_COMPARE_WITH_TIMEOUT(probe(w()).appData1()->udpPort(), quint16(0), loadScaledMs(5000));
    }
};

QTEST_MAIN(tst_EventMessageDisplay)
#include "tst_eventmessagedisplay.moc"
