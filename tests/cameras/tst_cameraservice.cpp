// The platform's camera service is installed: a local camera can be made
// without any capture device attached (no device is opened here). Without
// the service no local camera could ever start and every start of the
// camera widget would report "The camera service is missing".

#include <QCamera>
#include <QtTest>

class tst_cameraservice : public QObject
{
    Q_OBJECT
private slots:
    void cameraServiceIsFound()
    {
        QCamera camera;
        QVERIFY2(camera.availability() != QMultimedia::ServiceMissing,
                 "no camera service: the multimedia plugins are not installed (scripts/deps.sh)");
        QVERIFY(camera.error() != QCamera::ServiceMissingError);
    }
};

QTEST_MAIN(tst_cameraservice)
#include "tst_cameraservice.moc"
