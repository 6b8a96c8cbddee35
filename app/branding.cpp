/*
 * Turns the first line of a marker file into a branding variant, and derives the intro animation,
 * its speed, the version text and the icon. The variant is not stored here: currentVariant() reads
 * the file on each call, and the caller passes the result on. The intro and the icon both register
 * the compiled-in resources before they use a ":/" path.
 */
#include "branding.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QTextStream>
#include <QThread>

#include "platform.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// `branding` would be looked up under the wrong name and fail to link.
static void initShellResources()
{
    Q_INIT_RESOURCE(app);
}

namespace branding {

const char tessarineCode[] = "ZAL-TSR-OEM-5C7E-19B4-A2F";
const char pyrCode[] = "PYR-OEM-BRAND-83D1-6F0A-E";
// 26 is the 25 characters plus the terminating null.
static_assert(sizeof(tessarineCode) == 26 && sizeof(pyrCode) == 26, "codes are 25 characters");

int variantFromLine(const QString &firstLine)
{
    if (firstLine.contains(QLatin1String(pyrCode), Qt::CaseSensitive))
        return brandingPyr;
    if (firstLine.contains(QLatin1String(tessarineCode), Qt::CaseSensitive))
        return brandingTessarine;
    return brandingStandard;
}

int variantFromFile(const QString &path)
{
    if (!QFile::exists(path))
        return brandingStandard;
    QString line;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        line = in.readLine();
        file.close();
    }
    // A file that could not be opened leaves `line` empty, which matches no code and so gives
    // brandingStandard.
    return variantFromLine(line);
}

int currentVariant()
{
    return variantFromFile(platform::applicationFile(QStringLiteral("oem.dat")));
}

QString introResource(int variant)
{
    switch (variant) {
    case brandingTessarine: return QString();
    case brandingPyr: return QStringLiteral(":/intro/logo_pyr.gif");
    default: return QStringLiteral(":/intro/logo.gif");
    }
}

int introSpeed(int variant)
{
    // Percent of the file's own speed: a 100 ms frame lasts 66 ms at 150 and 29 ms at 340.
    return variant == brandingPyr ? 150 : 340;
}

int playIntro(int variant, const QString &resourceOverride)
{
    // Comes before the override is looked at, so this variant plays nothing even when a resource
    // is given.
    if (variant == brandingTessarine)
        return 0;
    initResources();
    const QString resource = resourceOverride.isEmpty() ? introResource(variant) : resourceOverride;

    auto *label = new QLabel();
    auto *movie = new QMovie();
    movie->setFileName(resource);
    int shown = 0;
    if (movie->isValid()) {
        label->setAlignment(Qt::AlignCenter);
        label->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        label->setMovie(movie);
        label->setScaledContents(true);
        movie->setSpeed(introSpeed(variant));
        // Loads the first frame, whose pixmap gives the label its size below; the centring needs
        // that size.
        movie->jumpToFrame(0);
        shown = 1;
        QCoreApplication::processEvents();
        label->show();
        label->resize(movie->currentPixmap().size());
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QSize s = screen->size();
            // A 400 pixel wide label on a 1920 pixel screen goes to x = 959 - 199 = 760.
            label->move(int((s.width() - 1) / 2) - int((label->width() - 1) / 2),
                        int((s.height() - 1) / 2) - int((label->height() - 1) / 2));
        }
        // Stepped by hand so that the animation plays exactly once, whatever
        // loop count the file asks for.
        while (movie->currentFrameNumber() < movie->frameCount() - 1) {
            if (!movie->jumpToNextFrame())
                break;
            ++shown;
            // The sleep below blocks this thread, so the new frame must be painted here.
            QCoreApplication::processEvents();
            const int delay = movie->nextFrameDelay();
            if (delay > 0)
                QThread::msleep(static_cast<unsigned long>(delay));
        }
        label->close();
    }
    // setMovie() does not pass ownership to the label, so both are deleted.
    delete movie;
    delete label;
    return shown;
}

QString versionText(int major, int digits, int minor)
{
    // Pads but never cuts: minor 85 with 3 digits gives "085", 1234 stays "1234".
    return QString::number(major) + QLatin1Char('.')
           + QStringLiteral("%1").arg(minor, digits, 10, QLatin1Char('0'));
}

QString windowTitle()
{
    return QStringLiteral("Verdanta SE v.") + versionText();
}

QIcon applicationIcon()
{
    initResources();
    return QIcon(QStringLiteral(":/icons/verdanta.png"));
}

void initResources()
{
    static bool done = false;
    if (!done) {
        initShellResources();
        done = true;
    }
}

} // namespace branding
