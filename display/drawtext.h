#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QVector>

class QMouseEvent;
class QPainter;

// Draws text into a rectangle at the largest font size that fits, optionally rotated: the labels of
// the colour bar and the spectrum view.
class DrawText : public QObject {
    Q_OBJECT
public:
    explicit DrawText(QObject *parent = nullptr) : QObject(parent) {}

    QRectF drawFittedText(QPainter *p, QRectF &rect, QFont font, int flags, int fit, QString text,
                          double maxSize);
    QRectF drawRotatedText(QPainter *p, double angle, QRectF rect, QFont font, int flags, int fit,
                           QString text, double maxSize, bool fillBackground = false,
                           QColor background = Qt::white);

    static void normalizedRect(QRectF &r);
    QRectF fittedTextRect(QPainter *p, QRectF &rect, QFont &font, int flags, int fit, QString text);
    double fittingPointSize(QPainter *p, QRectF rect, QFont font, int flags, QString text);
    void drawCheckItem(QPainter *p, bool active, QString text, int x, int width, int bottom, int size);
    static bool isInBox(const QMouseEvent *e, int x, int y, int size);
    void addDrawnRect(const QRectF &r) { drawnRects.append(r); }
    bool overlapsDrawn(QRectF &rect);
    void drawTextList(QPainter *p, QRectF &rect, double dx, double dy, QFont &font, int flags, int fit,
                      QStringList texts, double maxSize);
    void drawTextPairs(QPainter *p, QRectF &rect, double dx, double dy, QFont &font, QStringList left,
                       QStringList right, double maxSize);

    // Point size that makes a text of size (tw, th) at 10 points fill (w, h): a zero text side does
    // not constrain; maxSize > 0 caps the result.
    static double fitSize(double tw, double th, double w, double h, double maxSize);
    // The font drawFittedText draws text in box with (fitted, at most maxSize points when that is > 0),
    // and the rectangle the text then covers; neither draws anything.
    QFont fittedFont(QPainter *p, const QRectF &box, const QFont &font, int flags, const QString &text,
                     double maxSize);
    QRectF fittedTextBounds(QPainter *p, const QRectF &box, const QFont &font, int flags, const QString &text,
                            double maxSize);

    int index = -1;
    QVector<QRectF> drawnRects;
    QColor frameColor{0, 220, 220};
    QColor activeFill{170, 255, 170};
    QColor inactiveFill{140, 180, 140};
    QColor textColor{0, 0, 0};

private:
    // Draws text in box, fitted when fit is 1; returns the measured rectangle (empty when not fitting).
    QRectF drawInBox(QPainter *p, const QRectF &box, const QFont &font, int flags, int fit,
                     const QString &text, double maxSize, bool fillBackground, const QColor &background);
    double commonPointSize(QPainter *p, const QRectF &rect, const QFont &font, int flags,
                           const QStringList &texts);
};
