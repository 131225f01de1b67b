/*
 * Paints the main window's pictures with QPainter at run time. button draws each Kind in a 40-unit
 * design space scaled to the requested pixel size. decoration draws a tree of coloured circles
 * joined by grey lines, with node positions given as fractions of the requested width and height
 * and radii in fixed pixels.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Pictures {

QPixmap button(Kind kind, int size)
{
    QPixmap pm(size, size);
    // The pixmap starts transparent, so only the drawn shapes show on the button.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The 40×40 design fills any size. For example, size 64 scales by 1.6, so the rectangle
    // (6,6,12,12) becomes (9.6,9.6,19.2,19.2).
    p.scale(size / 40.0, size / 40.0);
    const QColor red(0xC0, 0x50, 0x4D), blue(0x4F, 0x81, 0xBD), green(0x9B, 0xBB, 0x59);
    p.setPen(QPen(Qt::darkGray, 1.2));
    // Each of the six Kind values has a case. An int cast to any other value draws nothing and
    // returns the transparent pixmap.
    switch (kind) {
    case Clients:
        p.setBrush(blue);
        p.drawEllipse(QRectF(6, 6, 12, 12));
        p.drawRoundedRect(QRectF(3, 19, 18, 16), 6, 6);
        p.setBrush(red);
        p.drawEllipse(QRectF(21, 9, 11, 11));
        p.drawRoundedRect(QRectF(18, 21, 17, 14), 6, 6);
        break;
    case Warehouse:
        p.setBrush(QColor(0xD9, 0xA4, 0x41));
        p.drawRect(QRectF(4, 20, 15, 15));
        p.drawRect(QRectF(21, 20, 15, 15));
        p.drawRect(QRectF(12, 5, 15, 15));
        break;
    case Sale: {
        // No brush, so the open cart path is stroked in blue but not filled.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(blue, 2.5));
        QPainterPath cart;
        cart.moveTo(3, 8);
        cart.lineTo(9, 8);
        cart.lineTo(13, 26);
        cart.lineTo(32, 26);
        cart.lineTo(35, 13);
        cart.lineTo(11, 13);
        p.drawPath(cart);
        // The two wheels are filled red with no outline.
        p.setBrush(red);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(13, 29, 6, 6));
        p.drawEllipse(QRectF(27, 29, 6, 6));
        break;
    }
    case Operations:
        p.setBrush(green);
        p.drawRect(QRectF(5, 22, 7, 13));
        p.drawRect(QRectF(16, 14, 7, 21));
        p.drawRect(QRectF(27, 6, 7, 29));
        break;
    case Settings: {
        p.setBrush(Qt::gray);
        // Moving the origin to the centre (20,20) makes each rotate turn about the middle. Eight
        // teeth 45° apart make one full turn.
        p.translate(20, 20);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-3, -17, 6, 8));
            p.rotate(45);
        }
        // The gear body is drawn after the teeth, so it covers their inner ends; the white hub
        // then goes on top of the body.
        p.drawEllipse(QRectF(-11, -11, 22, 22));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(-4, -4, 8, 8));
        break;
    }
    case Exit:
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        p.drawRect(QRectF(6, 4, 18, 32));
        p.setPen(QPen(red, 3));
        p.drawLine(QPointF(16, 20), QPointF(36, 20));
        p.drawLine(QPointF(30, 14), QPointF(36, 20));
        p.drawLine(QPointF(30, 26), QPointF(36, 20));
        break;
    }
    return pm;
}

QPixmap decoration(const QSize &size)
{
    QPixmap pm(size);
    // The decoration fills its background with white, not transparency.
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A consultant tree: the business this program keeps.
    const QColor colors[] = {QColor(0xC0, 0x50, 0x4D), QColor(0x4F, 0x81, 0xBD),
                             QColor(0x9B, 0xBB, 0x59), QColor(0x80, 0x64, 0xA2)};
    const double w = size.width(), h = size.height();
    struct Node { double x, y; int parent; };
    // parent is an index into this array, and -1 marks the root. Every parent comes before its
    // children.
    const Node nodes[] = {{0.5, 0.15, -1}, {0.25, 0.42, 0}, {0.75, 0.42, 0}, {0.12, 0.7, 1},
                          {0.36, 0.7, 1},  {0.62, 0.7, 2},  {0.88, 0.7, 2},  {0.05, 0.9, 3},
                          {0.2, 0.9, 3},   {0.55, 0.9, 5},  {0.7, 0.9, 5},   {0.93, 0.9, 6}};
    p.setPen(QPen(QColor(0xBF, 0xBF, 0xBF), 2));
    // The lines are drawn first, so the circles painted afterwards cover the lines' ends.
    for (const auto &n : nodes)
        if (n.parent >= 0)
            p.drawLine(QPointF(n.x * w, n.y * h),
                       QPointF(nodes[n.parent].x * w, nodes[n.parent].y * h));
    int i = 0;
    for (const auto &n : nodes) {
        // Radii are pixels that do not grow with size: 22 for the root, 17 above y 0.5, 13 above y
        // 0.8 and 9 below. For example, node (0.36,0.7) gets 13.
        const double r = n.parent < 0 ? 22 : (n.y < 0.5 ? 17 : (n.y < 0.8 ? 13 : 9));
        p.setPen(Qt::NoPen);
        // Colours cycle by array position: node 4 takes colors[0] and node 5 takes colors[1].
        p.setBrush(colors[i++ % 4]);
        p.drawEllipse(QPointF(n.x * w, n.y * h), r, r);
    }
    return pm;
}

} // namespace Pictures
