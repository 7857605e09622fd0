/*
 * Draws a button's standard face, with its own text left empty, then draws its caption turned on
 * top. The caption and size hints come from the hidden textHolder button, which has no parent and
 * so is deleted here in the destructor.
 */
#include "display/vpushbutton.h"

#include "display/vlabel.h"

#include <algorithm>

VPushButton::VPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), textHolder(new QPushButton)
{
}

VPushButton::VPushButton(QWidget *parent) : QPushButton(parent), textHolder(new QPushButton)
{
    QPushButton::setText(QString());
}

VPushButton::~VPushButton()
{
    delete textHolder;
}

void VPushButton::setText(const QString &text)
{
    textHolder->setText(text);
    // Never shorter than its caption, whatever minimum its form gives: a layout short of room would cut it.
    setMinimumHeight(std::max(minimumHeight(), sizeHint().height()));
    updateGeometry();
    update();
}

QString VPushButton::text() const
{
    return textHolder->text();
}

void VPushButton::paintEvent(QPaintEvent *e)
{
    // The base painting goes first so the turned caption lands over the face rather than under it.
    QPushButton::paintEvent(e);
    drawVerticalText(this, textHolder->text());
}

QSize VPushButton::sizeHint() const
{
    return textHolder->sizeHint().transposed();
}

QSize VPushButton::minimumSizeHint() const
{
    return textHolder->minimumSizeHint().transposed();
}
