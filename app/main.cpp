// The program's entry: the application object, then the composition that
// builds and runs everything else.
#include <QApplication>

#include "composition.h"

int main(int argc, char *argv[])
{
    ApplicationComposition::ensureRuntimeDir();
    ApplicationComposition::sendRepaintsOverConnection();
    QApplication app(argc, argv);
    int code = 0;
    {
        ApplicationComposition composition;
        code = composition.run();
    }
    return code;
}
