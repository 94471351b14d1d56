#include "shell/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace vantrel::shell {

QImage programIconImage(int sizePixels) {
    QImage image(sizePixels, sizePixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-unit grid; larger sizes scale the shapes, not the pixels, so they stay sharp.
    painter.scale(sizePixels / 32.0, sizePixels / 32.0);
    painter.setPen(QPen(QColor(20, 20, 28), 1));
    painter.setBrush(QColor(48, 52, 64));
    painter.drawRoundedRect(QRectF(3.5, 1.5, 25, 29), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 236, 236));
    for (int row = 0; row < 6; ++row) {
        painter.drawRect(QRectF(5.5, 3.5 + row * 4.5, 3, 2.5));
        painter.drawRect(QRectF(23.5, 3.5 + row * 4.5, 3, 2.5));
    }
    painter.setBrush(QColor(232, 120, 24));
    painter.drawPolygon(QPolygonF({QPointF(12, 9), QPointF(22, 16), QPointF(12, 23)}));
    painter.end();
    return image;
}

QIcon programIcon() { return QIcon(QPixmap::fromImage(programIconImage(32))); }

QPixmap entryPicture() {
    QImage image(16, 15, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The sheet, with its top right corner folded.
    painter.setPen(QColor(96, 96, 96));
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygon({QPoint(1, 0), QPoint(8, 0), QPoint(11, 3), QPoint(11, 14), QPoint(1, 14)}));
    painter.drawPolyline(QPolygon({QPoint(8, 0), QPoint(8, 3), QPoint(11, 3)}));
    painter.setPen(QColor(160, 160, 160));
    for (int y = 5; y <= 11; y += 2) painter.drawLine(3, y, 8, y);
    // The pencil, lying across the sheet from the lower left to the upper right.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 80, 0), 1));
    painter.setBrush(QColor(250, 200, 40));
    painter.drawPolygon(QPolygonF({QPointF(13.5, 2.5), QPointF(15.5, 4.5), QPointF(8.5, 11.5), QPointF(6.5, 9.5)}));
    painter.setBrush(QColor(40, 40, 40));
    painter.drawPolygon(QPolygonF({QPointF(6.5, 9.5), QPointF(8.5, 11.5), QPointF(5.5, 12.5)}));
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace vantrel::shell
