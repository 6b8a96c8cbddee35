/*
 * Keeps each new picture twice: as a full-size pixmap for rescaling in the GUI thread, and as an
 * RGB888 image handed to other threads under a lock.
 */
#include "videolabelclass.h"

#include <QMutexLocker>
#include <QResizeEvent>

videolabelclass::videolabelclass(QWidget *parent) : QLabel(parent) {}

void videolabelclass::setPicture(const QImage &picture)
{
    pixmap = QPixmap::fromImage(picture);
    // Converting before locking keeps a reader waiting only for one assignment.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    {
        QMutexLocker lock(&imageLock);
        image = rgb;
    }
    setPixmap(pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

QImage videolabelclass::currentImage() const
{
    QMutexLocker lock(&imageLock);
    return image;
}

void videolabelclass::resizeEvent(QResizeEvent *event)
{
    // Scaling starts from the full-size pixmap, so shrinking and enlarging again loses no detail.
    if (!QLabel::pixmap(Qt::ReturnByValue).isNull() && !pixmap.isNull())
        setPixmap(pixmap.scaled(event->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
    QLabel::resizeEvent(event);
}
