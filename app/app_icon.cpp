/*
 * Draws the icon with QPainter in a 128-unit square that is scaled to the requested pixel size.
 * QuilleryIcon renders that drawing at several sizes and collects them into one QIcon.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

QImage QuilleryIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // Pixels outside the shapes stay fully transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are in 0–128 units. At size 16 the factor is 0.125, so the card's left
  // edge at 10 falls at 1.25 px.
  p.scale(size / 128.0, size / 128.0);
  // The ledger card with its blue head and ruled lines.
  p.setPen(QPen(QColor(0x6b, 0x4f, 0x2a), 4));
  p.setBrush(QColor(0xf4, 0xec, 0xd8));
  p.drawRoundedRect(QRectF(10, 14, 92, 104), 8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2f, 0x5d, 0x8a));
  QPainterPath head;
  head.addRoundedRect(QRectF(10, 14, 92, 22), 8, 8);
  head.addRect(QRectF(10, 28, 92, 8));
  // The extra rectangle covers the rounded head's lower corners, so only the top is rounded;
  // simplified() merges both into one outline.
  p.drawPath(head.simplified());
  p.setPen(QPen(QColor(0x8a, 0x73, 0x50), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(22, 50, 78, 50);
  p.drawLine(22, 66, 70, 66);
  p.drawLine(22, 82, 74, 82);
  p.drawLine(22, 98, 60, 98);
  // The quill.
  QPainterPath feather;
  feather.moveTo(118, 8);
  feather.cubicTo(92, 16, 70, 40, 56, 74);
  feather.lineTo(50, 92);
  feather.lineTo(62, 80);
  feather.cubicTo(84, 66, 104, 42, 118, 8);
  p.setPen(QPen(QColor(0x3b, 0x3b, 0x3b), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xfd, 0xfd, 0xfb));
  p.drawPath(feather);
  QPainterPath shaft;
  shaft.moveTo(112, 16);
  shaft.cubicTo(92, 32, 72, 56, 54, 88);
  p.setPen(QPen(QColor(0x3b, 0x3b, 0x3b), 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shaft);
  p.setPen(QPen(QColor(0x1d, 0x1d, 0x1d), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(50, 92, 44, 112);
  return image;
}

QIcon QuilleryIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(QuilleryIconImage(size)));
  return icon;
}

}  // namespace qv
