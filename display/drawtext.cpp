/*
 * Fits text to rectangles by measuring it at 10 points and scaling the size by how far the
 * rectangle exceeds that measurement. fitSize holds the arithmetic; fittedFont, fittingPointSize
 * and fittedTextRect apply it with the painter's metrics. drawFittedText and drawRotatedText
 * normalise the rectangle and pass it to drawInBox, and the rotated form draws in a frame turned
 * by the angle, then turns it back. Lists and pairs of strings share one size from
 * commonPointSize, and the rectangle steps by (dx, dy) after each. drawnRects grows only through
 * addDrawnRect and is read by overlapsDrawn.
 */
#include "display/drawtext.h"

#include "core/numbers.h"
#include "display/chcoord.h"
#include "display/mousec.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

double DrawText::fitSize(double tw, double th, double w, double h, double maxSize)
{
    // Example: text measuring 50 x 12 at 10 pt in a 100 x 30 box gives sx 2 and sy 2.5, so 20 pt,
    // or 15 with maxSize 15. Text of zero size stays at 10.
    double size = 10;
    if (tw != 0 || th != 0) {
        const double sx = tw != 0 ? w / tw : 1;
        const double sy = th != 0 ? h / th : 1;
        size = 10 * std::min(sx, sy);
    }
    if (maxSize > 0)
        size = std::min(size, maxSize);
    return size;
}

void DrawText::normalizedRect(QRectF &r)
{
    r = r.normalized();
}

QRectF DrawText::drawInBox(QPainter *p, const QRectF &box, const QFont &font, int flags, int fit,
                           const QString &text, double maxSize, bool fillBackground, const QColor &background)
{
    // Any fit other than 1 draws in the given font unchanged and reports an empty rectangle.
    if (fit != 1) {
        p->setFont(font);
        if (fillBackground)
            p->fillRect(box, background);
        p->drawText(box, flags, text);
        return QRectF(0, 0, 0, 0);
    }
    p->setFont(fittedFont(p, box, font, flags, text, maxSize));
    // The bounds are measured from the box's corner in a large rectangle, so they give the text's
    // own extent, not clipped to the box.
    const QRectF result = p->boundingRect(QRectF(box.x(), box.y(), 1000, 1000), flags, text);
    if (fillBackground)
        p->fillRect(box, background);
    p->drawText(box, flags, text);
    // This leaves the painter in the given font rather than the fitted one.
    p->setFont(font);
    return result;
}

QFont DrawText::fittedFont(QPainter *p, const QRectF &box, const QFont &font, int flags, const QString &text,
                           double maxSize)
{
    QFont f(font);
    f.setPointSizeF(10);
    const QFont old = p->font();
    p->setFont(f);
    // The text is measured at 10 points in an area large enough not to wrap it, which is the
    // baseline fitSize scales from.
    const QRectF m = p->boundingRect(QRectF(0, 0, 5000, 5000), flags, text);
    p->setFont(old);
    const double size = fitSize(m.width(), m.height(), box.width(), box.height(), maxSize);
    // Qt refuses point sizes of zero or less; such a box draws nothing visible anyway.
    if (size > 0 && std::isfinite(size))
        f.setPointSizeF(size);
    return f;
}

QRectF DrawText::fittedTextBounds(QPainter *p, const QRectF &box, const QFont &font, int flags,
                                  const QString &text, double maxSize)
{
    const QFont old = p->font();
    p->setFont(fittedFont(p, box, font, flags, text, maxSize));
    const QRectF r = p->boundingRect(box.normalized(), flags, text);
    p->setFont(old);
    return r;
}

QRectF DrawText::drawFittedText(QPainter *p, QRectF &rect, QFont font, int flags, int fit, QString text,
                                double maxSize)
{
    normalizedRect(rect);
    return drawInBox(p, rect, font, flags, fit, text, maxSize, false, QColor());
}

QRectF DrawText::drawRotatedText(QPainter *p, double angle, QRectF rect, QFont font, int flags, int fit,
                                 QString text, double maxSize, bool fillBackground, QColor background)
{
    normalizedRect(rect);
    const double r = angle / 180 * 3.141592653;
    // The top-left corner expressed in the rotated frame, with the box centred on it.
    const double bx = std::cos(r) * rect.x() + std::sin(r) * rect.y() - rect.width() / 2;
    const double by = -std::sin(r) * rect.x() + std::cos(r) * rect.y() - rect.height() / 2;
    const QRectF box(bx, by, rect.width(), rect.height());
    // Turning back by -angle, rather than saving and restoring, leaves the rest of the painter
    // state as drawInBox left it.
    p->rotate(angle);
    const QRectF result = drawInBox(p, box, font, flags, fit, text, maxSize, fillBackground, background);
    p->rotate(-angle);
    return result;
}

QRectF DrawText::fittedTextRect(QPainter *p, QRectF &rect, QFont &font, int flags, int fit, QString text)
{
    const QFont old = p->font();
    QFont f(font);
    if (fit == 1) {
        p->setFont(f);
        const QRectF m = p->boundingRect(QRectF(0, 0, 5000, 5000), flags, text);
        const double size = fitSize(m.width(), m.height(), rect.width(), rect.height(), 0);
        // Unlike fittedFont, this scales the font's own size. A 12 pt measurement with room for
        // twice the text gives fitSize 20, then 20 * 12 / 10 = 24, truncated to whole points. A
        // result below 1 keeps the font's size.
        const int pt = truncToInt(size * f.pointSizeF() / 10);
        if (pt > 0)
            f.setPointSize(pt);
    }
    p->setFont(f);
    const QRectF result = p->boundingRect(rect, flags, text);
    p->setFont(old);
    return result;
}

double DrawText::fittingPointSize(QPainter *p, QRectF rect, QFont font, int flags, QString text)
{
    const QFont old = p->font();
    QFont f(font);
    f.setPointSizeF(10);
    p->setFont(f);
    const QRectF m = p->boundingRect(QRectF(rect.x(), rect.y(), 1000, 1000), flags, text);
    p->setFont(old);
    // Each ratio is the 10 pt text's extent over the box's, and the larger ratio limits. A text
    // twice as wide as the box and half as high gives 10 / 2 = 5 points. A zero box side counts as
    // ratio 1.
    const double rw = rect.width() != 0 ? m.width() / rect.width() : 1;
    const double rh = rect.height() != 0 ? m.height() / rect.height() : 1;
    // Empty text measures 0 by 0 and keeps 10 points.
    if (rw == 0 && rh == 0)
        return 10;
    return 10 / std::max(rw, rh);
}

void DrawText::drawCheckItem(QPainter *p, bool active, QString text, int x, int width, int bottom, int size)
{
    // The box is a size x size square whose lowest row is just above bottom. The label fills the
    // rest of width to its right and is 90% of size high.
    const QRect box(QPoint(x, bottom - size), QPoint(x + size - 1, bottom - 1));
    p->fillRect(box, active ? activeFill : inactiveFill);
    p->setPen(frameColor);
    p->drawRect(box);
    p->setPen(textColor);
    QRectF r(x + 1.2 * size, bottom - 0.95 * size, width - 1.2 * size, 0.9 * size);
    drawFittedText(p, r, p->font(), Qt::AlignLeft | Qt::AlignVCenter, 1, text, 0);
}

bool DrawText::isInBox(const QMouseEvent *e, int x, int y, int size)
{
    const QPoint pt = MouseC::roundedPos(e);
    // The comparisons are strict, so points on the square's edges do not count as inside.
    return x < pt.x() && pt.x() < x + size && y - size < pt.y() && pt.y() < y;
}

bool DrawText::overlapsDrawn(QRectF &rect)
{
    normalizedRect(rect);
    return std::any_of(drawnRects.cbegin(), drawnRects.cend(),
                       [&rect](const QRectF &r) { return r.intersects(rect); });
}

double DrawText::commonPointSize(QPainter *p, const QRectF &rect, const QFont &font, int flags,
                                 const QStringList &texts)
{
    // The search starts far above any real size, so the first text sets the result. The factor 0.9
    // leaves a margin below the tightest fit, and an empty list gives 90000.
    double smallest = 100000;
    for (const QString &t : texts)
        smallest = std::min(smallest, fittingPointSize(p, rect, font, flags, t));
    return 0.9 * smallest;
}

void DrawText::drawTextList(QPainter *p, QRectF &rect, double dx, double dy, QFont &font, int flags, int fit,
                            QStringList texts, double maxSize)
{
    // Only fit 0 uses the shared size, and each text is then drawn at it unfitted; fit 1 fits each
    // text on its own.
    if (fit == 0) {
        // The size is truncated to whole points, and a result below 1 leaves the font unchanged;
        // the font is changed in place, so the caller keeps the shared size.
        const int pt = truncToInt(commonPointSize(p, rect, font, flags, texts));
        if (pt > 0)
            font.setPointSize(pt);
    }
    for (const QString &t : texts) {
        drawFittedText(p, rect, font, flags, fit, t, maxSize);
        rect.translate(dx, dy);
    }
}

void DrawText::drawTextPairs(QPainter *p, QRectF &rect, double dx, double dy, QFont &font, QStringList left,
                             QStringList right, double maxSize)
{
    // Only as many rows as the shorter list are drawn. Each pair is measured joined, so its left
    // and right parts fit on one line together at the shared size, which is written back into the
    // caller's font.
    const int n = std::min(left.size(), right.size());
    QStringList joined;
    for (int i = 0; i < n; i++)
        joined << left[i] + right[i];
    const int pt = truncToInt(commonPointSize(p, rect, font, Qt::AlignLeft | Qt::AlignVCenter, joined));
    if (pt > 0)
        font.setPointSize(pt);
    for (int i = 0; i < n; i++) {
        // Both parts go in the same rectangle, the left text aligned left and the right text
        // aligned right.
        drawFittedText(p, rect, font, Qt::AlignLeft | Qt::AlignVCenter, 0, left[i], maxSize);
        drawFittedText(p, rect, font, Qt::AlignRight | Qt::AlignVCenter, 0, right[i], maxSize);
        rect.translate(dx, dy);
    }
}
