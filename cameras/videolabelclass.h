#pragma once
// A label that keeps the latest picture and rescales it when resized.
//
// Thread contract: the GUI thread writes the picture (setPicture or the
// fields); image() may be read from any thread (the acquisition thread
// encodes it) and returns a copy taken under imageLock.

#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPixmap>

class videolabelclass : public QLabel
{
    Q_OBJECT
public:
    explicit videolabelclass(QWidget *parent = nullptr);

    // Sets both the shown pixmap and the RGB888 image from one picture.
    void setPicture(const QImage &picture);
    QImage currentImage() const;

    QPixmap pixmap;   // the latest picture at full size (GUI thread only)
    QImage image;     // the latest picture, RGB888; guarded by imageLock

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable QMutex imageLock;
};
