// The outer window: the start size from resolution.cfg, the edge test of the
// frameless looks, the title bar per look and the mouse handling of resizing
// and dragging.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>

#include "appfixture.h"
#include "mainwindow.h"
#include "usersettings.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "resolutionfile.h"
#include "ui_mainwrapper.h"
#include "testdeadline.h"

// Builds real outer windows and checks their size, look and mouse behaviour; two tests instead
// call the line parser and the edge test directly, without a window. The window tests share the
// file at resolutionfile::path(), which a window takes into account while it is constructed, so a
// test has to write or remove that file before creating its window. Mouse tests press, move and
// release in global coordinates through sendMouse, which delivers each event to the window
// synchronously, so geometry can be compared right after each step.
class tst_mainwrapper : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checked before isolate(), so a fixture without a valid directory stops the run before
        // any window is built.
        QVERIFY(dir.isValid());
        isolate(); // its start-up update check is off
    }
    void cleanupTestCase() { release(); }

    void resolutionLine_data()
    {
        // These rows also drive startSize(), so a new row must make sense both as a parser input
        // and as the content of the file. The size counts only where valid is true.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x1024") << "1280x1024" << true << QSize(1280, 1024);
        QTest::newRow("1920x1080") << "1920x1080" << true << QSize(1920, 1080);
        // Only a lower-case x separates the two numbers.
        QTest::newRow("upper-case X") << "1280X1024" << false << QSize();
        QTest::newRow("one empty part") << "1280x" << false << QSize();
        QTest::newRow("three parts") << "1280x1024x5" << false << QSize();
        // Splits into two parts like a good line, so the row fails on the number and not on the
        // count of parts.
        QTest::newRow("not a number") << "wide x 1024" << false << QSize();
        QTest::newRow("empty") << "" << false << QSize();
        QTest::newRow("blanks around numbers") << "1280 x 1024" << true << QSize(1280, 1024);
    }
    void resolutionLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QSize, size);
        QSize parsed;
        QCOMPARE(resolutionfile::parseLine(line, &parsed), valid);
        // The size is compared for accepted lines only; what a rejected line leaves in parsed is
        // not pinned down.
        if (valid)
            QCOMPARE(parsed, size);
    }

    // The window opens at the stored size for a valid file and maximised for
    // anything else.
    void startSize_data() { resolutionLine_data(); }
    void startSize()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QSize, size);
        const QString path = resolutionfile::path();
        {
            // The inner block destroys the QFile and thereby flushes and closes it before the
            // window is constructed. The "empty" row leaves an existing file of zero bytes, a
            // different case from having no file at all.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(line.toLatin1());
        }
        mainwrapper window(nullptr, 6400, brandingStandard);
        // Checked without show(): the choice between stored size and maximised is already made in
        // the constructor.
        QCOMPARE(window.usesStoredSize(), valid);
        if (valid)
            QCOMPARE(window.size(), size);
        else
            QVERIFY(window.windowState() & Qt::WindowMaximized);
        QFile::remove(path);
    }
    void noResolutionFileOpensMaximised()
    {
        QFile::remove(resolutionfile::path());
        mainwrapper window(nullptr, 6400, brandingPyr);
        QVERIFY(!window.usesStoredSize());
        QVERIFY(window.windowState() & Qt::WindowMaximized);
    }

    void edgeAtPoint_data()
    {
        QTest::addColumn<QPoint>("point");
        // The edge travels as a plain int, so ResizeEdge needs no metatype registration for the
        // data table.
        QTest::addColumn<int>("edge");
        // Frame at L=100, T=50, 400 x 300: R=500, B=350, border 5.
        QTest::newRow("3 px inside left, halfway") << QPoint(103, 200) << int(mainwrapper::edgeLeft);
        // The left band runs from L-5 to L+5: x = 95 still counts, 94 does not.
        QTest::newRow("left band reaches outside") << QPoint(95, 200) << int(mainwrapper::edgeLeft);
        QTest::newRow("6 px outside left") << QPoint(94, 200) << int(mainwrapper::edgeNone);
        QTest::newRow("3 px inside top, middle") << QPoint(300, 53) << int(mainwrapper::edgeTop);
        QTest::newRow("3 px inside top and left") << QPoint(103, 53) << int(mainwrapper::edgeTopLeft);
        // A corner is narrower than the crossing of its two bands: (103, 53) is top left, but
        // (105, 55), exactly 5 px in on both axes, falls back to a single edge.
        QTest::newRow("L+5,T+5 in left and top: left wins") << QPoint(105, 55) << int(mainwrapper::edgeLeft);
        QTest::newRow("R-5,B-5 gives right") << QPoint(495, 345) << int(mainwrapper::edgeRight);
        // R is left + width = 500, whereas QRect::right() would give 499, the last column inside
        // the frame.
        QTest::newRow("right band ends one past") << QPoint(500, 200) << int(mainwrapper::edgeRight);
        QTest::newRow("past right") << QPoint(501, 200) << int(mainwrapper::edgeNone);
        QTest::newRow("bottom") << QPoint(300, 348) << int(mainwrapper::edgeBottom);
        QTest::newRow("top right corner") << QPoint(498, 52) << int(mainwrapper::edgeTopRight);
        QTest::newRow("bottom left corner") << QPoint(101, 348) << int(mainwrapper::edgeBottomLeft);
        QTest::newRow("bottom right corner") << QPoint(499, 349) << int(mainwrapper::edgeBottomRight);
        QTest::newRow("inside") << QPoint(300, 200) << int(mainwrapper::edgeNone);
        QTest::newRow("above the top") << QPoint(300, 49) << int(mainwrapper::edgeNone);
    }
    void edgeAtPoint()
    {
        QFETCH(QPoint, point);
        QFETCH(int, edge);
        // Starts with a value that only the bottom right row expects, so a call that never writes
        // its result fails in every other row.
        mainwrapper::ResizeEdge found = mainwrapper::edgeBottomRight;
        mainwrapper::edgeAtPoint(point, QRect(100, 50, 400, 300), 5, &found);
        QCOMPARE(int(found), edge);
    }

    void titleBarPerLook_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("frameless");
        QTest::newRow("standard") << int(brandingStandard) << false;
        QTest::newRow("tessarine") << int(brandingTessarine) << true;
        QTest::newRow("pyr") << int(brandingPyr) << true;
    }
    void titleBarPerLook()
    {
        QFETCH(int, variant);
        QFETCH(bool, frameless);
        mainwrapper window(nullptr, 6400, variant);
        // Needed for the isVisible() checks below, because a child widget counts as visible only
        // once its window is shown.
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Verdanta SE v.1.085"));
        QCOMPARE(window.form()->labelTitle->text(), QStringLiteral("   Verdanta SE v.1.085"));
        QCOMPARE(bool(window.windowFlags() & Qt::FramelessWindowHint), frameless);
        QCOMPARE(window.form()->labelTitle->isVisible(), frameless);
        QCOMPARE(window.form()->labelClose->isVisible(), frameless);
        // pixmap() is null when none was set, so the pointer is tested before isNull(). The
        // standard look must end up with no picture on the logo.
        QCOMPARE(window.form()->labelZalLogo->pixmap() != nullptr && !window.form()->labelZalLogo->pixmap()->isNull(),
                 frameless);
        QVERIFY(window.hostedWindow());
        QCOMPARE(window.hostedWindow()->parentWidget(), window.centralWidget());

        // Hover colours of the close button: red in every look, back to the
        // look's colour when the mouse leaves.
        QEvent enter(QEvent::Enter);
        // Emitting the label's signal stands in for a real pointer. The handler has run when emit
        // returns, so the event may live on the stack.
        emit window.form()->labelClose->signalMouseEnterEvent(&enter);
        QVERIFY(window.form()->labelClose->styleSheet().contains(QStringLiteral("rgb(232, 17, 35)")));
    }

    // Dragging the left edge of a frameless window resizes it; dragging it
    // inwards past the minimum width leaves the left edge where it was.
    void resizeByLeftEdge()
    {
        QFile::remove(resolutionfile::path());
        // A stored size keeps the window from opening maximised, a state in which dragging an edge
        // does nothing.
        resolutionfile::write(resolutionfile::path(), 800, 600);
        mainwrapper window(nullptr, 6400, brandingTessarine);
        window.setMinimumSize(300, 200);
        window.show();
        window.setGeometry(200, 100, 800, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&window, loadScaledMs(5000)));
        const QRect frame = window.frameGeometry();
        // Three pixels inside the left edge at half height, clear of both corners, so only the
        // left edge is grabbed.
        const QPoint press(frame.left() + 3, frame.top() + frame.height() / 2);
        sendMouse(&window, QEvent::MouseButtonPress, press, Qt::LeftButton);
        sendMouse(&window, QEvent::MouseMove, press + QPoint(-50, 0), Qt::NoButton, Qt::LeftButton);
        // The edge jumps to the pointer and does not keep the 3 px grab offset: with the frame at
        // 200 the press is at 203, and the move puts the left edge at 153, not 150.
        QCOMPARE(window.frameGeometry().left(), press.x() - 50);
        QCOMPARE(window.frameGeometry().right(), frame.right());
        const int left = window.frameGeometry().left();
        // With the right edge at 999 the pointer goes to 899, which would leave about 100 px,
        // below the minimum width of 300.
        sendMouse(&window, QEvent::MouseMove, QPoint(frame.right() - 100, press.y()), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(window.frameGeometry().left(), left);
        sendMouse(&window, QEvent::MouseButtonRelease, press, Qt::LeftButton);
        QFile::remove(resolutionfile::path());
    }

    // Any button on the title starts dragging; a maximised window neither
    // moves nor resizes.
    void dragByTitle()
    {
        resolutionfile::write(resolutionfile::path(), 800, 600);
        mainwrapper window(nullptr, 6400, brandingPyr);
        window.show();
        window.move(100, 100);
        QVERIFY(QTest::qWaitForWindowExposed(&window, loadScaledMs(5000)));
        QLabel *title = window.form()->labelTitle;
        const QPoint local = title->mapTo(&window, title->rect().center());
        const QPoint start = window.pos();
        // The right button shows that dragging is not tied to the left one.
        sendMouse(&window, QEvent::MouseButtonPress, window.mapToGlobal(local), Qt::RightButton);
        sendMouse(&window, QEvent::MouseMove, window.mapToGlobal(local + QPoint(30, 20)), Qt::NoButton, Qt::RightButton);
        QCOMPARE(window.pos(), start + QPoint(30, 20));
        sendMouse(&window, QEvent::MouseButtonRelease, window.mapToGlobal(local), Qt::RightButton);

        window.showMaximized();
        const QRect maximised = window.geometry();
        // Mapped again because maximising changes the title's size and so its centre.
        const QPoint l2 = title->mapTo(&window, title->rect().center());
        sendMouse(&window, QEvent::MouseButtonPress, window.mapToGlobal(l2), Qt::LeftButton);
        sendMouse(&window, QEvent::MouseMove, window.mapToGlobal(l2 + QPoint(40, 40)), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(window.geometry(), maximised);
        sendMouse(&window, QEvent::MouseButtonRelease, window.mapToGlobal(l2), Qt::LeftButton);

        // A double click on the logo toggles maximised like one on the title.
        QLabel *logo = window.form()->labelZalLogo;
        const QPoint lp = logo->mapTo(&window, logo->rect().center());
        sendMouse(&window, QEvent::MouseButtonDblClick, window.mapToGlobal(lp), Qt::LeftButton);
        // The window was still maximised from the step above, so one toggle must bring it back to
        // normal.
        QVERIFY(!(window.windowState() & Qt::WindowMaximized));
        QFile::remove(resolutionfile::path());
    }

    // Closing the outer window through the system frame closes every other
    // window of the application too.
    void closeClosesAllWindows()
    {
        // Has no parent, so nothing but the outer window's close handling can hide it.
        QWidget other;
        other.show();
        mainwrapper window(nullptr, 6400, brandingStandard);
        window.show();
        QVERIFY(other.isVisible());
        QVERIFY(window.close());
        QVERIFY(!other.isVisible());
    }

    // The own close button ends the event loop at once.
    void closeButtonEndsEventLoop()
    {
        mainwrapper window(nullptr, 6400, brandingTessarine);
        window.show();
        // Fires only once exec() is running; an exit requested before the loop starts would have
        // no effect.
        QTimer::singleShot(0, &window, [&window]() {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            emit window.form()->labelClose->signalMousePressed(&press);
        });
        // Guards against a hang: if the button does not end the loop, it returns 99 after 10 s and
        // the comparison fails.
        QTimer::singleShot(10000, qApp, []() { QCoreApplication::exit(99); });
        QCOMPARE(qApp->exec(), 0);
        // The loop ended without the window being closed first.
        QVERIFY(window.isVisible());
    }

private:
    // The local position is derived from the global one, so both agree even after the window has
    // moved. For a move, pass NoButton as button and the held one in buttons; a press adds its own
    // button to the held ones by itself.
    static void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                          Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF local = w->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, button, buttons | button, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
};

QTEST_MAIN(tst_mainwrapper)
#include "tst_mainwrapper.moc"
