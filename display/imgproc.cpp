#include "display/imgproc.h"

#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/memory.h"
#include "images/fieldtext.h"
#include "display/colorbar.h"
#include "display/procdispa.h"
#include "images/tiffdata.h"
#include "ui_ImgProc.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Largest image the processor works on (pixels); its buffers hold several doubles per pixel.
constexpr qint64 kMaxPixels = qint64(1) << 28;

int fieldShift(const QLineEdit *e)
{
    return fieldInt(e->text());
}

} // namespace

void ProcImage::findRange()
{
    for (double v : data) {
        if (min > v)
            min = v;
        if (max < v)
            max = v;
    }
}

ImgProc::ImgProc(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_ImgProc>())
{
    ui->setupUi(this);
    // Edge values of a 16-bit image reach 3 x 65535; six significant digits with a decimal point.
    for (QLineEdit *e : {ui->BinThV, ui->MinEdgeV, ui->MaxEdgeV})
        reserveFieldWidth(e, QStringLiteral("19660.5"));
    reserveFieldWidth(ui->NormScolarP, QStringLiteral("0.1234"));
    ui->CBar->setImageFormat(13);
    lastSP = fieldNumber(ui->NormScolarP->text());

    connect(ui->CBar, &ColorBar::cBarUpdating, this, &ImgProc::drawOnImage);
    connect(ui->BinThVSlider, &QSlider::sliderMoved, this, &ImgProc::movedBinThVSlider);
    connect(ui->BinThV, &QLineEdit::editingFinished, this, &ImgProc::setBinThV);
    connect(ui->SetRef, &QPushButton::clicked, this, &ImgProc::setRefBin);
    for (QCheckBox *b : {ui->EdgeDetect, ui->BinaryImage, ui->Compare})
        connect(b, &QCheckBox::toggled, this, &ImgProc::toggledEdgeDetect);
    connect(ui->ShiftX, &QLineEdit::editingFinished, this, &ImgProc::drawOnImage);
    connect(ui->ShiftY, &QLineEdit::editingFinished, this, &ImgProc::drawOnImage);
    for (QToolButton *b : {ui->ShiftU, ui->ShiftD, ui->ShiftL, ui->ShiftR})
        connect(b, &QToolButton::clicked, this, &ImgProc::shiftBinImg);
    connect(ui->ShiftAuto, &QPushButton::clicked, this, &ImgProc::autoShiftBinImg);
    connect(ui->AAutoShift, &QCheckBox::toggled, this, &ImgProc::drawOnImage);
    connect(this, &ImgProc::updateImg, this, &ImgProc::drawOnImage);
    connect(ui->SetShift, &QPushButton::clicked, this, &ImgProc::setShift);
    connect(ui->ClearAllShifts, &QPushButton::clicked, this, &ImgProc::clearAllShifts);
}

ImgProc::~ImgProc()
{
    ui->DispA->setImage(nullptr);
}

void ImgProc::setSourceImage(TiffData *image)
{
    if (!image) {
        // Forgotten even while idle: the main window may delete the image it no longer hands over.
        source = nullptr;
        width = height = 0;
        return;
    }
    if (!ui->EdgeDetect->isChecked())
        return;
    if (qint64(image->width) * image->height > kMaxPixels || image->width < 0 || image->height < 0) {
        qCWarning(lcQmk) << "Image too large for the image processor :" << image->width << "x"
                         << image->height;
        return;
    }
    source = image;
    width = image->width;
    height = image->height;
    edgeDetect();
    if (ui->BinaryImage->isChecked())
        binarize();
    drawOnImage();
}

void ImgProc::edgeDetect()
{
    if (!source)
        return;
    // The stored pixels, without the alignment shift the image already carries, so every search measures
    // the absolute shift; one pixel of zeros around them stands for the positions beyond the border.
    const int pw = width + 2;
    QVector<double> p;
    const qint64 cells = qint64(pw) * (height + 2) + qint64(width) * height;
    if (!qmk::allocateLarge({"edge image", width, height, source->fileName, cells * qint64(sizeof(double))},
                            [&] {
                                p.fill(0.0, pw * (height + 2));
                                edge = std::make_unique<ProcImage>(width, height);
                                return true;
                            })) {
        edge.reset();
        bin.reset();
        return;
    }
    const qint64 xs = source->xShift;
    const qint64 ys = source->yShift;
    // A shift typed beyond the int range of the image's coordinates leaves the pixels it moves out at 0.
    const int xFrom = int(std::clamp<qint64>(INT_MIN - xs, 0, width));
    const int xTo = int(std::clamp<qint64>(qint64(INT_MAX) - xs + 1, 0, width));
    for (int y = 0; y < height; ++y) {
        const qint64 sy = y + ys;
        if (sy < INT_MIN || sy > INT_MAX)
            continue;
        for (int x = xFrom; x < xTo; ++x)
            p[(y + 1) * pw + x + 1] = source->pixelAt(int(x + xs), int(sy));
    }

    for (int y = 0; y < height; ++y) {
        const double *up = p.constData() + y * pw;
        const double *mid = up + pw;
        const double *down = mid + pw;
        double *out = edge->data.data() + qint64(y) * width;
        for (int x = 0; x < width; ++x) {
            // Column x of the image is column x + 1 of the padded rows.
            const double gx = up[x + 2] + mid[x + 2] + down[x + 2] - up[x] - mid[x] - down[x];
            const double gy = down[x] + down[x + 1] + down[x + 2] - up[x] - up[x + 1] - up[x + 2];
            out[x] = std::max(std::fabs(gx), std::fabs(gy));
        }
    }
    edge->findRange();
    setFieldNumber(ui->MinEdgeV, edge->min);
    setFieldNumber(ui->MaxEdgeV, edge->max);
    thresholdFromSlider();
    binarize();
    drawOnImage();
}

void ImgProc::thresholdFromSlider()
{
    // The position, not the value: while the handle is dragged the value follows only after the move
    // has been reported, so it would lag one step behind.
    const double mn = fieldNumber(ui->MinEdgeV->text());
    const double mx = fieldNumber(ui->MaxEdgeV->text());
    setFieldNumber(ui->BinThV, ui->BinThVSlider->sliderPosition() / 1000.0 * (mx - mn) + mn);
}

void ImgProc::movedBinThVSlider(int)
{
    thresholdFromSlider();
    binarize();
    drawOnImage();
}

void ImgProc::newBinThV()
{
    movedBinThVSlider(ui->BinThVSlider->sliderPosition());
}

void ImgProc::setBinThV()
{
    const double mn = fieldNumber(ui->MinEdgeV->text());
    const double mx = fieldNumber(ui->MaxEdgeV->text());
    const double q = (fieldNumber(ui->BinThV->text()) - mn) / (mx - mn) * 1000;
    const bool usable = std::isfinite(q) && q > double(INT_MIN) && q < double(INT_MAX);
    const QSignalBlocker quiet(ui->BinThVSlider); // a position set from the text is no slider move
    ui->BinThVSlider->setValue(usable ? int(q) : 0);
    binarize();
    drawOnImage();
}

bool ImgProc::newProcImage(std::unique_ptr<ProcImage> &to, const ProcImage &like, const char *what)
{
    const QString name = source ? source->fileName : QString();
    const qint64 bytes = qint64(like.width) * like.height * qint64(sizeof(double));
    if (qmk::allocateLarge({what, like.width, like.height, name, bytes}, [&] {
            to = std::make_unique<ProcImage>(like.width, like.height);
            return true;
        }))
        return true;
    to.reset();
    return false;
}

bool ImgProc::newPicture(int w, int h)
{
    const QString name = source ? source->fileName : QString();
    // A QImage without its memory is a null one.
    if (qmk::allocateLarge({"processed picture", w, h, name, qint64(w) * h * 3}, [&] {
            disp = QImage(w, h, QImage::Format_RGB888);
            return !disp.isNull() || w <= 0 || h <= 0;
        }))
        return true;
    disp = QImage();
    ui->DispA->setImage(nullptr);
    ui->DispA->update();
    return false;
}

void ImgProc::binarize()
{
    if (!source || !edge)
        return;
    const double t = fieldNumber(ui->BinThV->text());
    if (!newProcImage(bin, *edge, "binary image"))
        return;
    const int n = edge->data.size();
    for (int k = 0; k < n; ++k)
        bin->data[k] = edge->data[k] > t ? 1.0 : 0.0;
    bin->findRange();
}

void ImgProc::setRefBin()
{
    if (!bin)
        return;
    if (!newProcImage(ref, *bin, "reference image"))
        return;
    ref->data = bin->data;
    ref->findRange();
    drawOnImage();
}

void ImgProc::toggledEdgeDetect(bool)
{
    emit askGiveData();
}

double ImgProc::innerProduct(int sx, int sy) const
{
    // Without a source (height 0) the images left from an earlier one take no part.
    if (!bin || !ref || height == 0 || ref->height == 0)
        return 0;
    // Only the reference pixels whose shifted binary pixel exists take part: x - sx in [0, bin width).
    const qint64 x0 = std::max<qint64>(0, qint64(sx));
    const qint64 x1 = std::min<qint64>(ref->width, qint64(bin->width) + sx);
    const qint64 y0 = std::max<qint64>(0, qint64(sy));
    const qint64 y1 = std::min<qint64>(ref->height, qint64(bin->height) + sy);
    double srr = 0, sbb = 0, srb = 0;
    for (qint64 y = y0; y < y1; ++y) {
        const double *r = ref->data.constData() + y * ref->width;
        const double *b = bin->data.constData() + (y - sy) * bin->width - sx;
        for (qint64 x = x0; x < x1; ++x) {
            srr += r[x] * r[x];
            sbb += b[x] * b[x];
            srb += r[x] * b[x];
        }
    }
    return srr * sbb > 0 ? srb / std::sqrt(srr * sbb) : 0;
}

bool ImgProc::canCompare() const
{
    // No error among these: the processor waits for its images (a comparison is drawn with every image
    // shown and every shift typed), and a reference of another size is worth knowing but refuses nothing
    // anybody asked for; the picture shows that no comparison is drawn.
    if (!bin) {
        qCDebug(lcQmk) << "no bin image";
        return false;
    }
    if (!ref) {
        qCDebug(lcQmk) << "no ref bin image";
        return false;
    }
    if (bin->width != ref->width || bin->height != ref->height) {
        qCInfo(lcQmk) << "size mis-match";
        return false;
    }
    return true;
}

void ImgProc::setShiftFields(int sx, int sy)
{
    ui->ShiftX->setText(QString::number(sx));
    ui->ShiftY->setText(QString::number(sy));
}

void ImgProc::autoShiftBinImg0()
{
    if (!canCompare())
        return;
    static const int DX[8] = {1, 1, 1, 0, -1, -1, -1, 0};
    static const int DY[8] = {1, 0, -1, -1, -1, 0, 1, 1};
    // One step inside the int range, so a neighbour of a typed extreme shift does not overflow.
    int x0 = std::clamp(fieldShift(ui->ShiftX), INT_MIN + 1, INT_MAX - 1);
    int y0 = std::clamp(fieldShift(ui->ShiftY), INT_MIN + 1, INT_MAX - 1);
    // The figure at the start is measured now: the last one drawn may belong to another image or shift.
    // The candidates are measured by value; only the shift found goes to the fields.
    double best = innerProduct(x0, y0);
    for (;;) {
        int found = -1;
        for (int k = 0; k < 8; ++k) {
            const int sx = x0 + DX[k];
            const int sy = y0 + DY[k];
            const double c = innerProduct(sx, sy);
            if (c > best) {
                best = c;
                found = k;
            }
        }
        if (found < 0)
            break;
        x0 += DX[found];
        y0 += DY[found];
    }
    setShiftFields(x0, y0);
    if (ui->ASetShift->isChecked())
        setShift();
}

void ImgProc::autoShiftBinImg()
{
    autoShiftBinImg0();
    drawOnImage();
}

void ImgProc::shiftBinImg()
{
    const QObject *s = sender();
    const auto step = [](const QLineEdit *e, int d) {
        return int(std::clamp<qint64>(qint64(fieldShift(e)) + d, INT_MIN, INT_MAX));
    };
    int sx = fieldShift(ui->ShiftX);
    int sy = fieldShift(ui->ShiftY);
    if (s == ui->ShiftU)
        sy = step(ui->ShiftY, -1);
    else if (s == ui->ShiftD)
        sy = step(ui->ShiftY, 1);
    else if (s == ui->ShiftR)
        sx = step(ui->ShiftX, 1);
    else if (s == ui->ShiftL)
        sx = step(ui->ShiftX, -1);
    setShiftFields(sx, sy);
    drawOnImage();
}

void ImgProc::setShift()
{
    emit imgShift(fieldShift(ui->ShiftX), fieldShift(ui->ShiftY));
}

void ImgProc::clearAllShifts()
{
    emit askClearAllShifts();
}

void ImgProc::drawOnImage()
{
    if (ui->Compare->isChecked())
        drawComparison();
    else
        drawPlain();
}

void ImgProc::drawComparison()
{
    if (!canCompare())
        return;
    if (ui->AAutoShift->isChecked())
        autoShiftBinImg0();
    if (!newPicture(width, height))
        return;
    const int sx = fieldShift(ui->ShiftX);
    const int sy = fieldShift(ui->ShiftY);
    for (int y = 0; y < height; ++y) {
        uchar *line = disp.scanLine(y);
        const qint64 i = qint64(y) - sy;
        for (int x = 0; x < width; ++x) {
            const qint64 j = qint64(x) - sx;
            uchar *px = line + 3 * x;
            const bool inside =
                j >= 0 && j < bin->width && i >= 0 && i < bin->height && x < ref->width && y < ref->height;
            if (inside) {
                px[0] = uchar(255 * ref->at(x, y));
                px[1] = uchar(255 * bin->at(int(j), int(i)));
                px[2] = 0;
            } else {
                px[0] = px[1] = 0;
                px[2] = 255;
            }
        }
    }
    lastSP = innerProduct(sx, sy);
    setFieldNumberCut(ui->NormScolarP, lastSP, 6);
    ui->DispA->setImage(&disp);
    update();
    ui->DispA->update();
}

void ImgProc::drawPlain()
{
    const ProcImage *im = ui->BinaryImage->isChecked() ? bin.get() : edge.get();
    if (!im)
        return;
    if (!newPicture(im->width, im->height))
        return;
    ui->CBar->setDataRange(im->min, im->max);
    const double range = im->max - im->min;
    const ColorCuts cuts = ui->CBar->snapshot();
    for (int y = 0; y < im->height; ++y) {
        uchar *px = disp.scanLine(y);
        for (int x = 0; x < im->width; ++x, px += 3) {
            // A grey format writes one byte: spread it over the three of the picture.
            if (cuts.valueToPixel(range > 0 ? (im->at(x, y) - im->min) / range : 0.0, px) == px + 1)
                px[1] = px[2] = px[0];
        }
    }
    ui->DispA->setImage(&disp);
    update();
    ui->DispA->update();
}
