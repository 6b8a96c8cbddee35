#pragma once
// The look chosen once at start-up from the marker file `oem.dat` in the
// application folder, and what belongs to it before any window exists: the
// version text of the title bars, the application icon and the intro
// animation.
//
// Thread contract: GUI thread (the intro and the icon); the pure functions
// may be called from any thread.

#include <QIcon>
#include <QString>

// Passed by value as the last constructor argument of every window that shows
// branding. Nothing changes it while the program runs.
enum BrandingVariant : int {
    brandingStandard = 0,  // the maker's own look
    brandingTessarine = 1, // the OEM look of Tessarine, brand Zal
    brandingPyr = 2,       // the OEM look of Pyr
};

namespace branding {

// The codes an OEM installation writes into the first line of `oem.dat`
// (25 characters each, matched case-sensitively as substrings).
extern const char tessarineCode[];
extern const char pyrCode[];

// The variant for the first line of `oem.dat`: the Pyr code wins over the
// Tessarine code; neither gives the maker's look.
int variantFromLine(const QString &firstLine);
// The variant for a marker file: missing, unreadable or empty gives
// brandingStandard; only the first line counts.
int variantFromFile(const QString &path);
// The variant for the application folder's `oem.dat`.
int currentVariant();

// The intro animation of a variant (":/intro/logo.gif", ":/intro/logo_pyr.gif"),
// empty for Tessarine, and its playing speed in percent.
QString introResource(int variant);
int introSpeed(int variant);
// Plays the variant's intro once in a frameless label centred on the primary
// screen, stepping the frames by hand; returns the number of frames shown
// (0 when there is no intro or it cannot be read).
int playIntro(int variant, const QString &resourceOverride = QString());

// The application's version: major 1, three digits of minor 85.
constexpr int versionMajor = 1;
constexpr int versionDigits = 3;
constexpr int versionMinor = 85;
// "1.085": a version triple written the way the program writes every version.
QString versionText(int major = versionMajor, int digits = versionDigits, int minor = versionMinor);
// "Verdanta SE v.1.085".
QString windowTitle();

// The icon of the main window and of most dialogs.
QIcon applicationIcon();

// Makes the compiled-in icons and animations of the shell available; safe to
// call more than once (the shell is a static library, so its resources are
// registered explicitly).
void initResources();

} // namespace branding
