/*
 * Paints the program's icon in code, once per size, so no image file has to be loaded. QPixmap
 * needs the Qt application object, which must exist before ProbeIcon is called.
 */
#include "vlmprobe/ProbeResources.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap ProbeImage(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes below use a 32 by 32 grid. For side 16 the scale is 0.5, so the 22 wide envelope
    // becomes 11 pixels wide.
    painter.scale(side / 32.0, side / 32.0);
    const QRectF envelope(2, 6, 22, 16);
    painter.setPen(QPen(QColor(40, 60, 110), 1.5));
    painter.setBrush(QColor(250, 250, 240));
    painter.drawRect(envelope);
    QPainterPath flap;
    flap.moveTo(envelope.topLeft());
    flap.lineTo(envelope.center().x(), 15);
    flap.lineTo(envelope.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    painter.setPen(QPen(QColor(0, 96, 176), 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(QColor(180, 215, 245, 200));
    painter.drawEllipse(QPointF(20, 19), 6.5, 6.5);
    painter.drawLine(QPointF(24.8, 23.8), QPointF(29.5, 28.5));
    return pixmap;
}

} // namespace

QIcon ProbeIcon() {
    QIcon icon;
    icon.addPixmap(ProbeImage(32));
    icon.addPixmap(ProbeImage(16));
    return icon;
}
