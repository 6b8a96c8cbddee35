// The program's entry: branding, intro, outer window, event loop.
#include <QApplication>

#include "apilog.h"
#include "branding.h"
#include "mainwrapper.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installSensorApiLog(); // the sensor API's messages go to the application's log
    // There is no operating-system version to refuse here: every supported
    // Linux desktop runs the program.

    const int variant = branding::currentVariant();
    branding::playIntro(variant);

    auto *window = new mainwrapper(nullptr, 6400, variant);
    window->show();
    const int code = app.exec();
    delete window;
    return code;
}
