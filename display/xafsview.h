#pragma once

#include "core/fftbuffers.h"
#include "core/ondemand.h"
#include "core/spectrum.h"
#include "core/xafsspectrum.h"
#include "display/chcoord.h"
#include "display/drawtext.h"

#include <QFileDialog>
#include <QFrame>
#include <QPen>
#include <QVector>

#include <memory>

class MouseC;
class QPainter;
class Ui_XafsView;

// A vertical line with a label at an edge energy.
struct EdgeMarker {
    double energy = 0;
    QString label;
};

// The spectrum view: plots a target spectrum with its base lines, a standard and further spectra, marker
// lines and axes, measured or normalised, or the raw intensity curve and its Fourier magnitudes; the user
// zooms and pans its energy axis and saves the shown spectra.
class XafsView : public QFrame {
    Q_OBJECT
public:
    explicit XafsView(QWidget *parent = nullptr);
    ~XafsView() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_XafsView> ui;

    // Returns the target's edge energy minus the standard's.
    double setXafsSpectrum(const XafsSpectrum &s);
    void setSpectrum(const Spectrum &s);
    void initXRange();

    ChCoord cc;
    DrawText dt;
    MouseC *m = nullptr;
    Spectrum plainSpectrum;
    XafsSpectrum target;
    double xLow = 0;
    double initXLow = 0;
    double xHigh = 1;
    double initXHigh = 1;
    // While set, every new target sets the x range.
    bool autoXRange = true;
    // Written by owners directly; no repaint follows.
    XafsSpectrum standard;
    // Not owned; drawn while their use flag is set.
    QVector<XafsSpectrum *> others;
    // The entry of others that is the fit of the target (the analysis panel's), or -1: saved as the
    // target is, so a fit without points is a save refused, not a file left out quietly.
    int fitIndex = -1;
    // A vertical line is drawn here when above 0.
    double markerEnergy = -1.0;
    FFTBuffers fft;
    // Pen of further spectrum i when the list has an entry i.
    QVector<QPen> pens;
    OnDemand<QFileDialog> saveDialog{[this] { return makeSaveDialog(); }};
    // Written by the owner (the analysis panel, one per element row); no repaint follows.
    QVector<EdgeMarker> edgeMarkers;
    // Whether the real window of the transform was set from points; the axes are numbered only then.
    bool axesHaveData = false;

signals:
    void updated();

public slots:
    void draw(QPainter *p);
    void onMouseMoved();
    void onWheelMoved();
    void resetXScale();
    void update();
    void saveData(QString fname);
    void setNormalize(bool f);
    void setEnergyCorrection(bool f);

private:
    std::unique_ptr<QFileDialog> makeSaveDialog();
    // Sets the screen window from the plot's size; false when the plot has no area to convert through.
    bool setScreen();
    // The current x range, made usable by the transform.
    void setXRange();
    // The current x range with the target's y range (of its normalised curve when normalised).
    void setTargetWindow(bool normalized);
    // The target's y range (of its normalised curve when normalised), or 0 to 1 when it has no points.
    void setTargetYRange(bool normalized);
    void setYRangeOf(const Spectrum &s);
    void setAutoXRange();
    QPen penOf(int i) const;
    void drawSpectra(QPainter *p, bool normalized, bool eCorrect);
    // A standard or further spectrum in its own y range, with its two base lines dashed in basePen.
    void drawWithBaseLines(QPainter *p, const XafsSpectrum &s, const QPen &pen, const QPen &basePen);
    void drawFrameAndAxes(QPainter *p);
    void drawRaw(QPainter *p);
    // The inner window in widget pixels: the plot inside its frame.
    QRect plotArea() const;
    void drawVLine(QPainter *p, double x);
    void drawElemLabels(QPainter *p);
    int labelRowHeight() const;
    int nearestIndex(double x) const;
};
