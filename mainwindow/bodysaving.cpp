#include "mainwindow/body.h"

#include "analysis/analyzer.h"
#include "analysis/lcfreference.h"
#include "core/checkedfile.h"
#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/filenames.h"
#include "core/textfile.h"
#include "core/textwriter.h"
#include "display/colorbar.h"
#include "display/savedatacfg.h"
#include "images/tiffwriter.h"
#include "mainwindow/calibctrl.h"

#include "ui_Body.h"
#include "ui_CalibCtrl.h"
#include "ui_LCFReference.h"
#include "ui_SaveDataCfg.h"
#include "ui_XafsFileSelect.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <memory>

// Saving the shown image with its colour bar, the result maps, the spectra of all bins and the
// fixed-name flat and dark images.

namespace {

// The reason is given where no line of the writer has named it.
void cannotSave(const QString &fileName, const QString &reason = QString())
{
    if (reason.isEmpty())
        qCWarning(lcQmk) << "Can't save" << QFileInfo(fileName).absoluteFilePath();
    else
        qCWarning(lcQmk) << "Can't save" << QFileInfo(fileName).absoluteFilePath() << reason;
}

// A map save that writes nothing: the file and why, the map named as the panel names it.
void refuseMapSave(const QString &fileName, const QString &why)
{
    qCWarning(lcQmk).noquote()
        << QStringLiteral("Can't save \"%1\": %2").arg(QFileInfo(fileName).absoluteFilePath(), why);
}

// The map chosen in the analysis panel when it holds results to save under fileName; else null, with the
// line that says why nothing is written.
const Analyzed2DRes *mapToSave(const Body &b, const QString &fileName)
{
    if (!fileNameGiven(fileName))
        return nullptr;
    const Analyzed2DRes *map = b.analyzer->selectedMap();
    if (!map) {
        refuseMapSave(fileName, QStringLiteral("no map is chosen in the analysis panel"));
        return nullptr;
    }
    const QString why = b.analyzer->noResults(*map);
    if (!why.isEmpty()) {
        refuseMapSave(fileName, why);
        return nullptr;
    }
    return map;
}

// A saved map whose bins include some of no value says how many (they are written as a pixel no bin
// covers, or "nan").
void noteNoValueBins(const Body &b, const Analyzed2DRes &map, const QString &fileName)
{
    const qint64 none = map.noValueBins();
    if (none <= 0)
        return;
    const qint64 bins = qint64(map.cond.binsPerRow()) * map.cond.binRows();
    qCInfo(lcQmk).noquote() << QStringLiteral("Saved \"%1\": %2 of the %3 bins of %4 hold no value")
                                   .arg(QFileInfo(fileName).absoluteFilePath())
                                   .arg(none)
                                   .arg(bins)
                                   .arg(b.analyzer->mapTitle(map));
}

// DIR/BASE-EXT.SUFFIX of a map file: the suffix the format has, whatever the given name ends in.
QString mapFileName(const QString &fname, int ext, const char *suffix)
{
    // No name stays no name, as with fileNameWithTag.
    if (fname.isEmpty())
        return QString();
    const QFileInfo fi(fname);
    return fi.absolutePath() + QLatin1Char('/') +
           QStringLiteral("%1-%2.%3").arg(fi.completeBaseName()).arg(ext).arg(QLatin1String(suffix));
}

QImage colourBarImage(const Body &b)
{
    return b.ui->CBar->cbar.toImage();
}

enum class SpectraForm { Normalized, RawXafs, Raw };

// The spectra of every bin of the area, one line a bin, in one of the three forms.
void saveSpectra(Body &b, const QString &fname, SpectraForm form)
{
    if (saveNameRefused(fname) || !fileNameGiven(fname))
        return;
    const QString name = fileNameWithSuffix(fname, QStringLiteral("dat"));
    AnalyzeCond c;
    if (!b.setupAnalyzeCond(c)) {
        cannotSave(name, QStringLiteral("no image is loaded"));
        return;
    }
    // The first bin is always walked, and when its centre lies beyond the image (an area panned off it)
    // so do all others: every row would be a position without a spectrum.
    if (c.cx >= c.width || c.cy >= c.height) {
        cannotSave(name, QStringLiteral("the area holds no bin of the image"));
        return;
    }
    const SuggestElm sElm = b.getSuggestElm();
    CheckedFile file(name);
    if (!file.open("Can't open", QIODevice::WriteOnly | QIODevice::Text))
        return;
    const int hw = c.halfWidth;
    const int hh = c.halfHeight;
    TextWriter out(file.device());
    switch (form) {
    case SpectraForm::Normalized:
        out << "# Quillomark Save Normalized Xafs Spectra 1.0\n";
        break;
    case SpectraForm::RawXafs:
        out << "# Quillomark Save Raw Xafs Spectra 1.0\n";
        break;
    case SpectraForm::Raw:
        out << "# Quillomark Save Raw Spectra 1.0\n";
        break;
    }
    out << "# X-Range (x0, x1), steps : " << c.x0 << ' ' << c.x1 << ' ' << (c.x1 - c.x0 - hw - 1) / c.dx + 1
        << '\n';
    out << "# Y-Range (y0, y1), steps : " << c.y0 << ' ' << c.y1 << ' ' << (c.y1 - c.y0 - hh - 1) / c.dy + 1
        << '\n';
    out << "# Full Width, Height      : " << c.width << ' ' << c.height << '\n';
    out << "# Bin Half Width, Height  : " << hw << ' ' << hh << '\n';
    out << "# Step dX, dY             : " << c.dx << ' ' << c.dy << '\n';
    out << "# End of Header\n";

    const int fitLinear = b.calibCtrl->ui->TargetBGVictreen->isChecked() ? 0 : 1;
    b.spectraLines.restart();
    do {
        if (c.newRow)
            qCDebug(lcQmk) << "Save Xafs Spectra : Progress"
                           << double(c.cy - c.y0) / double(c.y1 - c.y0) * 100;
        out << c.cx << ' ' << c.cy;
        if (form == SpectraForm::Raw) {
            const Spectrum s = b.rawSpectrumAtBand(c.cx, c.cy, hw, hh);
            for (int i = 0; i < s.points.size(); ++i)
                out << ' ' << s.shiftedX(i) << ' ' << s.points[i].y();
            out << '\n';
            continue;
        }
        const double dE = b.eShiftMap.valueAt(b.eShiftMap.data.get(), c.cx, c.cy);
        out << ' ' << dE;
        // Without the memory for a spectrum the save ends, and no part of the file is put in place.
        bool built = true;
        const Spectrum s = b.spectrumAtBand(c.cx, c.cy, hw, hh, &built);
        if (!built)
            return;
        if (form == SpectraForm::RawXafs) {
            for (int i = 0; i < s.points.size(); ++i)
                out << ' ' << s.shiftedX(i) << ' ' << s.points[i].y();
        } else {
            const XafsSpectrum xs(s, QStringLiteral("Body-SaveEach"), fitLinear, dE, sElm);
            const QVector<QPointF> &norm = xs.dNormPostBaseCurve.points;
            for (int i = 0; i < xs.points.size(); ++i)
                out << ' ' << xs.shiftedX(i) << ' ' << (i < norm.size() ? norm[i].y() : 0.0);
        }
        out << '\n';
    } while (c.next());
    out.flush();
    file.commit();
}

// A TIFF picture goes through the project's own writer; other suffixes through the toolkit's.
bool isTiffSuffix(const QString &suffix)
{
    return suffix.compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("tiff"), Qt::CaseInsensitive) == 0;
}

// Why a picture cannot be saved under fileName, found before any file is touched; empty when nothing
// stands in the way that the writer would not name itself. noPicture tells why a null image is none.
QString pictureSaveProblem(const QImage &image, const QString &fileName, const QString &noPicture)
{
    // A save without a name is said by the writer, as every save's is.
    if (fileName.isEmpty())
        return QString();
    // The system makes no file of a name that ends in a slash either.
    if (fileName.endsWith(QLatin1Char('/')) || QFileInfo(fileName).isDir())
        return errnoText(EISDIR);
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return QStringLiteral("the name has no suffix to tell the picture format");
    if (!isTiffSuffix(suffix) && !QImageWriter::supportedImageFormats().contains(suffix.toLower().toLatin1()))
        return QStringLiteral("the suffix %1 names no picture format").arg(suffix);
    if (image.isNull())
        return noPicture;
    return QString();
}

// A picture in the format its suffix names. QImage::save trusts a device that takes the bytes into its
// buffer, so they go through the checked writer, which sees the disk refuse them. Every failure is said
// once, by the checked writer or here.
bool writePicture(const QImage &image, const QString &fileName)
{
    CheckedFile file(fileName);
    if (!file.open("Can't open"))
        return false;
    QImageWriter writer(&file.device(), QFileInfo(fileName).suffix().toLower().toLatin1());
    if (writer.write(image))
        return file.commit();
    // The disk's reason when it refused the bytes, else the format's.
    const QString failure = file.failure();
    qCWarning(lcQmk) << "Can't write" << fileName << (failure.isEmpty() ? writer.errorString() : failure);
    return false;
}

// The picture under fileName; false, said once with the name and the reason, when it is not written.
bool savePicture(const QImage &image, const QString &fileName, const QString &noPicture)
{
    if (saveNameRefused(fileName))
        return false;
    const QString problem = pictureSaveProblem(image, fileName, noPicture);
    if (!problem.isEmpty()) {
        cannotSave(fileName, problem);
        return false;
    }
    // The writers name the file and the reason of each of their failures.
    return isTiffSuffix(QFileInfo(fileName).suffix()) ? TiffWriter().writeImage(fileName, image)
                                                      : writePicture(image, fileName);
}

// The chosen map as DIR/BASE-EXT.tif; true when the file was put in place, with the map and the values its
// lowest and highest grey levels stand for.
bool writeMapTiff(Body &b, const QString &fname, int ext, const Analyzed2DRes *&map, double &lo, double &hi)
{
    const QString name = mapFileName(fname, ext, "tif");
    qCDebug(lcQmk) << "saveDataAsTiff";
    map = mapToSave(b, name);
    if (!map)
        return false;
    const Ui_SaveDataCfg &cfg = *b.saveDataCfg->ui;
    const bool fixed = cfg.TiffFixedScale->isChecked();
    const double scaleMin = fieldNumber(cfg.TiffScaleMin->text());
    const double scaleMax = fieldNumber(cfg.TiffScaleMax->text());
    // Over an empty or reversed scale every grey level would be the lowest or the highest.
    if (fixed && !(scaleMin < scaleMax)) {
        refuseMapSave(name, QStringLiteral("the fixed scale's Min %1 is not below its Max %2")
                                .arg(fieldText(scaleMin), fieldText(scaleMax)));
        return false;
    }
    const bool asAnalyzed = cfg.TiffAsAnalyzed->isChecked();
    const std::unique_ptr<quint16[]> grey(map->tiffDataForSave(fixed, scaleMin, scaleMax, asAnalyzed));
    if (!grey)
        return false;
    map->tiffRange(fixed, scaleMin, scaleMax, lo, hi);
    const AnalyzeCond &c = map->cond;
    int width = c.width;
    int height = c.height;
    if (asAnalyzed) {
        // One pixel per bin; the counts truncate toward zero as the program always wrote them.
        width = (c.x1 - c.x0 - c.halfWidth - 1) / std::max(c.dx, 1) + 1;
        height = (c.y1 - c.y0 - c.halfHeight - 1) / std::max(c.dy, 1) + 1;
    }
    // The grey buffer holds one value per image pixel; never read beyond it.
    if (qint64(width) * height > qint64(c.width) * c.height) {
        cannotSave(name, QStringLiteral("the analysed area of %1 x %2 bins is larger than the map")
                             .arg(width)
                             .arg(height));
        return false;
    }
    // The writer names the file and the reason of each of its failures.
    if (!TiffWriter().write16(name, width, height, grey.get()))
        return false;
    noteNoValueBins(b, *map, name);
    return true;
}

} // namespace

bool Body::saveImageFile(const QImage &image, const QString &fileName)
{
    return savePicture(image, fileName, QStringLiteral("there is no picture"));
}

void Body::saveImage(QString fname)
{
    const ImgDispA &view = *ui->dispA;
    const QString noPicture = view.currentImage() ? QStringLiteral("the view shows no part of the picture")
                                                  : QStringLiteral("there is no picture");
    // The bar labels the picture: without the picture it is not written either.
    if (savePicture(view.visibleImage(), fname, noPicture))
        saveImageFile(colourBarImage(*this), fileNameWithTag(fname, QStringLiteral("cBar")));
}

void Body::saveImageWNum(QString fname, QString num)
{
    if (!saveNameRefused(fname))
        saveImage(fileNameWithTag(fname, num));
}

void Body::saveAllImages(QString fname)
{
    if (saveNameRefused(fname))
        return;
    bool anyRow = false;
    for (int a = 0; a < 2; ++a) {
        for (int i = 0; i < analyzer->lcfrs.size(); ++i) {
            const LCFReference *row = analyzer->lcfrs[i];
            if (!row->ui->XFS->ui->Use->isChecked() || !row->ui->XFS->isSelected() || a >= row->maps.size())
                continue;
            anyRow = true;
            const QString name = fileNameWithTag(fname, QStringLiteral("%1-%2").arg(i).arg(a));
            Analyzed2DRes *map = row->maps[a];
            const QString why = analyzer->noResults(*map);
            if (!why.isEmpty()) {
                refuseMapSave(name, why);
                continue;
            }
            // A picture refused for memory before is made again now; refused again, its line said so.
            if (!map->img()) {
                map->retryPicture();
                map->genImg();
            }
            if (map->img() && saveImageFile(*map->img(), name))
                noteNoValueBins(*this, *map, name);
        }
    }
    if (!anyRow)
        refuseMapSave(fname, QStringLiteral("no reference row is in use, so no LCF map is saved"));
}

void Body::showSaveDataDialog()
{
    if (saveDataCfg->ui->SaveAsTiff->isChecked())
        dataSaveDialog->setNameFilters({tr("Tiff File (*.tif)"), tr("Any Files (* *.*)")});
    else
        dataSaveDialog->setNameFilters({tr("Data File (*.dat)"), tr("Any Files (* *.*)")});
    dataSaveDialog.show();
}

void Body::saveData(QString fname)
{
    if (saveNameRefused(fname))
        return;
    // Numbered by the reference row shown, whatever map is displayed.
    int ext = 0;
    for (int i = 0; i < analyzer->lcfrs.size(); ++i) {
        if (analyzer->lcfrs[i]->ui->Show->isChecked()) {
            ext = i;
            break;
        }
    }
    if (saveDataCfg->ui->SaveAsTiff->isChecked()) {
        qCDebug(lcQmk) << "selected tiff";
        const Analyzed2DRes *map = nullptr;
        double lo = 0, hi = 0;
        // The bar beside the file shows the scale it was written with, whatever the view shows.
        if (writeMapTiff(*this, fname, ext, map, lo, hi))
            saveImageFile(
                ColorBar::picture(ColorCuts{0.0, 1.0, map->imageFormat}, lo, hi),
                fileNameWithTag(fileNameWithTag(fname, QString::number(ext)), QStringLiteral("-cBar")));
    } else {
        qCDebug(lcQmk) << "selected text";
        saveDataAsText(fname, ext);
    }
}

void Body::saveDataAsTiff(QString fname, int ext)
{
    if (saveNameRefused(fname))
        return;
    const Analyzed2DRes *map = nullptr;
    double lo = 0, hi = 0;
    writeMapTiff(*this, fname, ext, map, lo, hi);
}

void Body::saveDataAsText(QString fname, int ext)
{
    if (saveNameRefused(fname))
        return;
    const QString name = mapFileName(fname, ext, "dat");
    const Analyzed2DRes *map = mapToSave(*this, name);
    if (map && map->saveAsText(QFileInfo(name), saveDataCfg->ui->DataCommaSeparated->isChecked(),
                               saveDataCfg->ui->DataXYVal->isChecked()))
        noteNoValueBins(*this, *map, name);
}

void Body::saveFlatDark()
{
    if (imgWidth <= 0 || imgHeight <= 0) {
        qCWarning(lcQmk) << "No image loaded: flat.dat and dark.dat are not written";
        return;
    }
    // The writer names the file and the reason of each of its failures.
    TiffWriter writer;
    writer.writeFlat(QStringLiteral("flat.dat"), imgWidth, imgHeight);
    writer.writeDark(QStringLiteral("dark.dat"), imgWidth, imgHeight);
}

void Body::saveEachSpectrum(QString fname)
{
    if (ui->SaveAsNormalizedXAFS->isChecked())
        saveEachNormalizedXafsSpectrum(fname);
    if (ui->SaveAsRawXAFS->isChecked())
        saveEachRawXafsSpectrum(fname);
    if (ui->SaveAsRaw->isChecked())
        saveEachRawSpectrum(fname);
}

void Body::saveEachNormalizedXafsSpectrum(QString fname)
{
    saveSpectra(*this, fname, SpectraForm::Normalized);
}

void Body::saveEachRawXafsSpectrum(QString fname)
{
    saveSpectra(*this, fname, SpectraForm::RawXafs);
}

void Body::saveEachRawSpectrum(QString fname)
{
    saveSpectra(*this, fname, SpectraForm::Raw);
}
