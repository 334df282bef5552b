/*
 * Paints each picture afresh into a transparent pixmap, without caching. The badge pictures share
 * one routine that scales a fixed outline to the requested size, so they differ only in size and
 * badge colour. Node images are painted separately at 16 by 16 from up to two layers, a disc and
 * an arrow.
 */
#include "app/window/Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace vz {

namespace {

// A telephone handset over a round badge: the product's mark.
void DrawMark(QPainter& p, int size, const QColor& badge) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(badge);
  // The one-pixel inset keeps the smoothed edge inside the pixmap: at size 16 the disc spans 1 to
  // 15.
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  QPainterPath handset;
  const qreal s = size;
  // Points are fractions of the size, so at 32 the outline starts at (8.96, 7.04).
  handset.moveTo(0.28 * s, 0.22 * s);
  handset.cubicTo(0.18 * s, 0.45 * s, 0.40 * s, 0.78 * s, 0.74 * s, 0.74 * s);
  handset.lineTo(0.78 * s, 0.62 * s);
  handset.lineTo(0.64 * s, 0.56 * s);
  handset.lineTo(0.58 * s, 0.62 * s);
  handset.cubicTo(0.48 * s, 0.58 * s, 0.40 * s, 0.50 * s, 0.37 * s, 0.40 * s);
  handset.lineTo(0.44 * s, 0.34 * s);
  handset.lineTo(0.38 * s, 0.20 * s);
  handset.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(handset);
}

QPixmap Mark(int size, const QColor& badge) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  DrawMark(p, size, badge);
  return pm;
}

}  // namespace

QPixmap ProductPicture(int size) { return Mark(size, QColor(0, 96, 160)); }

QIcon AppIcon(bool alert) {
  QIcon icon;
  // Several sizes let QIcon choose a close match instead of scaling a single picture.
  for (int size : {16, 32, 64}) icon.addPixmap(Mark(size, alert ? QColor(200, 0, 0) : QColor(0, 96, 160)));
  return icon;
}

QIcon NodeImage(TagNodeImage image) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // kImageBreakCurrent passes both tests, so the disc must be painted first for the arrow to lie
  // on top. kImagePlain passes neither and yields a fully transparent icon.
  if (image == kImageBreakpoint || image == kImageBreakCurrent) {
    p.setBrush(QColor(220, 0, 0));
    p.drawEllipse(QRectF(2, 2, 12, 12));
  }
  if (image == kImageCurrent || image == kImageBreakCurrent) {
    QPainterPath arrow;
    arrow.moveTo(3, 4);
    arrow.lineTo(13, 8);
    arrow.lineTo(3, 12);
    arrow.closeSubpath();
    p.setBrush(image == kImageCurrent ? QColor(0, 0, 230) : QColor(255, 255, 0));
    p.drawPath(arrow);
  }
  return QIcon(pm);
}

}  // namespace vz
