#pragma once

#include <QFrame>
#include <QImage>
#include <QVector>

#include <memory>

class TiffData;

// An image of doubles, row by row (column x of row y at y * width + x), with its value range.
struct ProcImage {
    QVector<double> data;
    int width = 0;
    int height = 0;
    double min = 1.7976931348623157e308;
    double max = 2.2250738585072014e-308; // the smallest positive normal double, as the range starts

    ProcImage(int w, int h) : data(w * h), width(w), height(h) {}
    double at(int x, int y) const { return data[y * width + x]; }
    void findRange();
};

class Ui_ImgProc;

// The tool window that aligns the images of a stack: edge image, binarisation by a threshold, a reference
// binary image, and a hill-climbing search for the shift of the current binary image that best matches
// the reference (the normalised inner product "S.P."). The shift found goes to the main window.
class ImgProc : public QFrame {
    Q_OBJECT
public:
    explicit ImgProc(QWidget *parent = nullptr);
    ~ImgProc() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_ImgProc> ui;

    void setSourceImage(TiffData *image);

    // Normalised inner product of the reference and the binary image shifted by (sx, sy); 0 without both.
    double innerProduct(int sx, int sy) const;

    const ProcImage *edgeImage() const { return edge.get(); }
    const ProcImage *binaryImage() const { return bin.get(); }
    const ProcImage *referenceImage() const { return ref.get(); }
    const QImage &picture() const { return disp; }
    const TiffData *sourceImage() const { return source; }

signals:
    void askGiveData();
    void askClearAllShifts();
    void updateImg();
    void imgShift(int sx, int sy);

public slots:
    void movedBinThVSlider(int);
    void newBinThV();
    void setBinThV();
    void setRefBin();
    void toggledEdgeDetect(bool f);
    void edgeDetect();
    void binarize();
    void drawOnImage();
    void shiftBinImg();
    void autoShiftBinImg();
    void autoShiftBinImg0();
    void setShift();
    void clearAllShifts();

private:
    void thresholdFromSlider();
    bool canCompare() const; // writes the debug line of what is missing
    void setShiftFields(int sx, int sy);
    void drawComparison();
    void drawPlain();

    TiffData *source = nullptr; // not owned
    int width = 0;
    int height = 0;
    // A fresh image of like's size in to, or false with the line of a shortage of memory (to is then empty).
    bool newProcImage(std::unique_ptr<ProcImage> &to, const ProcImage &like, const char *what);
    // disp made w x h, or false with that line (the view then shows nothing).
    bool newPicture(int w, int h);

    std::unique_ptr<ProcImage> edge;
    std::unique_ptr<ProcImage> bin;
    std::unique_ptr<ProcImage> ref;
    QImage disp;
    double lastSP = 0;
};
