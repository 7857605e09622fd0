#pragma once

#include "core/colorcuts.h"
#include "display/dispa.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QTransform>
#include <QVector>

// The colour scale beside the image view and the converter of normalised values into display pixels:
// values below the lower cut take the first palette colour, above the upper cut the last. The user
// drags the cuts with the mouse.
class ColorBar : public DispA {
    Q_OBJECT
public:
    explicit ColorBar(QWidget *parent = nullptr);

    unsigned char *valueToPixel(double v, unsigned char *out) const { return cuts.valueToPixel(v, out); }
    QColor colorOf(double v) const { return cuts.colorOf(v); }
    // A copy of the cuts and format for colouring outside the GUI thread.
    ColorCuts snapshot() const { return cuts; }
    void setImageFormat(int format);
    int imageFormat() const { return cuts.format; }
    // The real values at the bottom and top of the bar, written as its labels.
    double dataMin() const { return m_dataMin; }
    double dataMax() const { return m_dataMax; }

    // The bar as a picture of its own, with its labels (saved beside an image); the widget draws the bare
    // scale stretched to its size and its labels at its own scale over it.
    QPixmap cbar;
    bool dragging = false;
    double *draggedCut;
    ColorCuts cuts; // lower and upper cut, display format

    static constexpr int kPicWidth = 20;
    static constexpr int kPicHeight = 600;

    // The bar is as wide as its picture: a layout never squeezes it out of sight, so its scale can be
    // read and its cuts dragged.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where each label's text, with its outline, lies on the widget: the data maximum, the data minimum and,
    // while a cut is dragged, the cut's value.
    QVector<QRectF> labelRects() const;

    // A bar picture of a scale of its own, as cbar would be on a bar 600 pixels high: the palette of cuts
    // from min at the bottom to max at the top, labelled with both. A map saved beside it is described by
    // the scale it was written with, whatever the bar on screen shows.
    static QImage picture(const ColorCuts &cuts, double min, double max);

protected:
    // The picture's rows are shaded for the widget's height, so a new height repaints it.
    void resizeEvent(QResizeEvent *e) override;

public slots:
    // The one way to change the labels: whoever changes what is shown sets the range of the new picture.
    void setDataRange(double min, double max);
    QColor colorOfH(int h) const;
    void paintCBar();
    void draw1(QPainter *p);
    void onMousePressed();
    void onMouseMoved();
    void onMouseReleased();

signals:
    void cBarUpdating();
    void cBarUpdated();
    // Emitted each time the range is set, also when it stays the same.
    void dataRangeSet(double min, double max);

private:
    double heightFraction(int y) const;
    // A label: its text on a dark backing box, in the frame its text reads downward in.
    struct Label {
        QString text;
        QFont font;
        QRectF box;
        QTransform toWidget;
    };
    // The labels on an area of the given size, which the bar's picture is stretched to.
    QVector<Label> labels(QSizeF area) const;
    // The labels of min and max, and of a dragged cut's value where there is one.
    static QVector<Label> labels(QSizeF area, double min, double max, const double *dragged);
    static void drawLabels(QPainter *p, const QVector<Label> &labels);
    // The palette's rows for a widget `height` pixels high and the two cut lines, on a picture of the bar's
    // size.
    static void paintScale(QPainter *p, const ColorCuts &cuts, int height);

    QPixmap m_scale; // the gradient and the cut lines, without labels

    double m_dataMin = 0.0;
    double m_dataMax = 1.0;
};
