// Renders the analysis panel, its spectrum view and the image processor to PNG files, filled with a real
// scan and a synthetic image, so that a person can look at them as a user would.
//
//   render-panels OUTDIR [SCAN.dat] [-ja]
//
// SCAN.dat is a "9809" scan file (default: the shared Hg LIII scan); -ja installs the Japanese translation.

#include "analysis/analyzer.h"
#include "analysis/elemctrl.h"
#include "analysis/lcfreference.h"
#include "core/elements.h"
#include "core/palettes.h"
#include "core/resources.h"
#include "display/colorbar.h"
#include "display/imgproc.h"
#include "display/xafsview.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"
#include "mainwindow/metatypes.h"
#include "ui_ImgProc.h"
#include "ui_XafsView.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTranslator>

#include <cmath>
#include <cstdio>

namespace {

// Shows the widget and runs one pass of the event loop before grabbing it, so that pending layout
// and paint events are handled first; the PNG goes to dir/name, each file is reported as wrote or
// FAILED on standard output, and the result tells whether the save worked.
bool save(QWidget *w, const QString &dir, const QString &name)
{
    w->show();
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(name);
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Loads the scan as both LCF references and writes fixed numbers into the ratio, value and element
// result fields, among them negative and very small ones; every element control gets the same
// result.
void fillAnalyzer(Analyzer &a, const QString &scan)
{
    a.setLCFStd(0, true, 0, scan, "");
    a.setLCFStd(1, true, -2.08386, scan, "0");
    a.lcfrs[0]->showRatio(1.0);
    a.lcfrs[0]->showValue(1.30582);
    a.lcfrs[1]->showRatio(-0.004);
    a.lcfrs[1]->showValue(-0.000123456);
    a.setTargetElements("Se-K Tl-L3 Hg-L3 Cu");
    for (ElemCtrl *e : a.elems)
        e->showResult(1.22885, 1.22885, 2.5, 1.27115, -2.08386, -12.5, 0.000123456);
    a.noticedNewZ(0.00123456);
}

void renderView(XafsView &v, const XafsSpectrum &s, const QString &out, const QString &name, double zoom)
{
    v.resize(626, 452);
    v.autoXRange = true;
    v.setXafsSpectrum(s);
    // A zoom below 1 narrows the automatic range around the spectrum's midx: an auto range of 8900
    // to 9100 with zoom 0.2 gives half = 20, so the view runs from midx - 20 to midx + 20.
    if (zoom < 1) {
        const double mid = s.midx;
        const double half = (v.xHigh - v.xLow) * zoom / 2;
        v.xLow = mid - half;
        v.xHigh = mid + half;
    }
    save(&v, out, name);
}

void renderImgProc(const QString &out, const QString &tmp)
{
    const int w = 200, h = 150;
    // Values stay within 200 to 2397 (1000 ± 800, plus at most 3 × 199), inside uint16_t; the
    // image goes through a TIFF file in tmp and back through TiffData, and on failure no
    // imgproc.png is written.
    QVector<uint16_t> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = uint16_t(1000 + 800 * std::sin(x / 9.0) * std::cos(y / 13.0) + 3 * x);
    const QString file = QDir(tmp).filePath("synthetic.tif");
    TiffData image;
    if (!TiffWriter().write16(file, w, h, px.constData()) || !image.load(file, nullptr)) {
        std::printf("FAILED to make the synthetic image\n");
        return;
    }
    ImgProc p;
    // The panel asks for its image through askGiveData. image outlives p, because p is declared
    // later and is therefore destroyed first.
    QObject::connect(&p, &ImgProc::askGiveData, &p, [&p, &image] { p.setSourceImage(&image); });
    p.ui->Compare->setChecked(false);
    p.ui->BinaryImage->setChecked(false);
    p.ui->EdgeDetect->setChecked(true);
    save(&p, out, "imgproc.png");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setFont(QFont("DejaVu Sans", 9));
    registerMetaTypes();
    initResources();
    initColorTables();
    loadVictoreenTable();

    QStringList args = app.arguments().mid(1);
    QTranslator ja;
    // removeAll takes -ja from any position, so OUTDIR and SCAN keep their order; the translation
    // is installed only when it loads.
    if (args.removeAll("-ja") > 0 && ja.load(":/Quillomark_ja_JP"))
        app.installTranslator(&ja);
    if (args.isEmpty()) {
        std::printf("usage: render-panels OUTDIR [SCAN.dat] [-ja]\n");
        return 2;
    }
    const QString out = args.value(0);
    const QString scan = args.value(1, QStringLiteral(QMK_SHARED_DATA_DIR "/PFBL12C_2005.dat"));
    QDir().mkpath(out);
    QTemporaryDir tmp;

    XafsSpectrum s;
    if (!s.load(scan)) {
        std::printf("can not read %s\n", qPrintable(scan));
        return 1;
    }
    s.normalizeIfData(0);

    Analyzer a;
    fillAnalyzer(a, scan);
    save(&a, out, "analyzer.png");
    save(a.elems.value(0), out, "elemctrl.png");

    // One view serves every picture, and the settings made before one call stay in place for the
    // calls that follow, so both measured views come after setNormalize(false).
    XafsView &v = *a.xafsView;
    renderView(v, s, out, "view-normalized.png", 1);
    renderView(v, s, out, "view-normalized-zoom.png", 0.2);
    v.setNormalize(false);
    renderView(v, s, out, "view-measured.png", 1);
    renderView(v, s, out, "view-measured-zoom.png", 0.2);
    v.setSpectrum(s);
    v.ui->ShowRaw->setChecked(true);
    v.ui->ShowFFT->setChecked(true);
    renderView(v, s, out, "view-fft.png", 1);

    renderImgProc(out, tmp.path());
    return 0;
}
