#pragma once

#include <QObject>
#include <QPoint>

class QMouseEvent;

// Mouse state of a drawing area: the positions and buttons of the last move, press, release and
// double click, in widget pixels.
class MouseC : public QObject {
    Q_OBJECT
public:
    explicit MouseC(QObject *parent = nullptr) : QObject(parent) {}

    void move(const QMouseEvent *e);
    void press(const QMouseEvent *e);
    void release(const QMouseEvent *e);
    void doubleClick(const QMouseEvent *e);

    // Interaction code: 0..7 for the left button and 8..15 for the right, by the Shift, Control and Alt
    // keys held; 16 for any other button.
    static int mode(Qt::MouseButtons button, Qt::KeyboardModifiers modifiers);
    int pressMode() const { return mode(pressButton, pressModifiers); }

    static QPoint roundedPos(const QMouseEvent *e);

    QPoint prevPos;
    QPoint pos;
    QPoint pressPos;
    QPoint releasePos;
    QPoint dClickPos;
    bool pressed = false;
    Qt::MouseButtons button = Qt::NoButton;
    Qt::MouseButtons pressButton = Qt::NoButton;
    Qt::MouseButtons releaseButton = Qt::NoButton;
    Qt::MouseButtons dClickButton = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::KeyboardModifiers pressModifiers = Qt::NoModifier;
    Qt::KeyboardModifiers releaseModifiers = Qt::NoModifier;
    Qt::KeyboardModifiers dClickModifiers = Qt::NoModifier;
};
