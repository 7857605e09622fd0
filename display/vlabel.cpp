/*
 * Paints a label's text turned by 90 degrees and swaps the width and height of its size hints, so
 * layouts give it a tall, narrow box.
 */
#include "display/vlabel.h"

#include <QPainter>

void drawVerticalText(QWidget *w, const QString &text)
{
    QPainter p(w);
    p.setPen(Qt::black);
    p.rotate(90);
    // After the turn, logical y from -width to 0 becomes device x, so this height-by-width
    // rectangle covers the widget exactly.
    p.drawText(QRect(0, -w->width(), w->height(), w->width()), Qt::AlignHCenter | Qt::AlignVCenter, text);
}

VLabel::VLabel(QWidget *parent, Qt::WindowFlags f) : QLabel(parent, f) {}

VLabel::VLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void VLabel::paintEvent(QPaintEvent *)
{
    drawVerticalText(this, text());
}

QSize VLabel::sizeHint() const
{
    return QLabel::sizeHint().transposed();
}

QSize VLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint().transposed();
}
