/*
 * Records the mouse events of a drawing area in MouseC's fields: each move, press and release
 * moves pos into prevPos before it stores the rounded position, and button and modifiers always
 * hold the latest event's, while the press, release and double-click fields keep their own copies.
 * mode turns a button and the keys held into one code.
 */
#include "display/mousec.h"

#include "core/numbers.h"
#include "display/chcoord.h"

#include <QMouseEvent>

QPoint MouseC::roundedPos(const QMouseEvent *e)
{
    const QPointF p = e->localPos();
    // Halves round upward, as the toolkit's qRound does; clamped first so no value overflows.
    auto round = [](double v) { return truncToInt(std::floor(v + 0.5)); };
    return QPoint(round(p.x()), round(p.y()));
}

void MouseC::move(const QMouseEvent *e)
{
    prevPos = pos;
    pos = roundedPos(e);
    button = e->button();
    modifiers = e->modifiers();
}

void MouseC::press(const QMouseEvent *e)
{
    prevPos = pos;
    pos = pressPos = roundedPos(e);
    pressed = true;
    pressButton = button = e->button();
    pressModifiers = modifiers = e->modifiers();
}

void MouseC::release(const QMouseEvent *e)
{
    prevPos = pos;
    pos = releasePos = roundedPos(e);
    pressed = false;
    releaseButton = button = e->button();
    releaseModifiers = modifiers = e->modifiers();
}

void MouseC::doubleClick(const QMouseEvent *e)
{
    dClickPos = roundedPos(e);
    dClickButton = button = e->button();
    dClickModifiers = modifiers = e->modifiers();
}

int MouseC::mode(Qt::MouseButtons button, Qt::KeyboardModifiers modifiers)
{
    int base;
    if (button == Qt::LeftButton)
        base = 0;
    else if (button == Qt::RightButton)
        base = 8;
    else
        return 16;
    const bool s = modifiers & Qt::ShiftModifier;
    const bool c = modifiers & Qt::ControlModifier;
    const bool a = modifiers & Qt::AltModifier;
    // For example, the right button with Control and Alt gives 8 + codes[0][1][1] = 8 + 6 = 14.
    static const int codes[2][2][2] = {{{0, 3}, {2, 6}}, {{1, 5}, {4, 7}}}; // [shift][control][alt]
    return base + codes[s][c][a];
}
