#include "tests/support/testsupport.h"

#include "core/diagnostics.h"
#include "core/memory.h"
#include "display/colorbar.h"
#include "display/imgproc.h"
#include "images/tiffdata.h"
#include "images/tiffwriter.h"
#include "ui_ImgProc.h"

#include <QMouseEvent>
#include <QSignalSpy>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using Pixel = std::function<int(int, int)>;

// A 16-bit image record of w x h pixels read from a TIFF written here.
std::unique_ptr<TiffData> image(const QString &name, int w, int h, const Pixel &f)
{
    QVector<uint16_t> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = uint16_t(f(x, y));
    auto d = std::make_unique<TiffData>();
    if (!TiffWriter().write16(name, w, h, px.constData()) || !d->load(name, nullptr))
        return nullptr;
    return d;
}

// A square pyramid centred at (cx, cy): its edge image is a filled square, so the overlap of two of them
// falls off steadily with their distance and the hill climb has a slope to follow.
Pixel pyramid(int cx, int cy)
{
    return [=](int x, int y) { return 100 * std::max(0, 12 - std::max(std::abs(x - cx), std::abs(y - cy))); };
}

QRgb rgbAt(const QImage &im, int x, int y)
{
    return im.pixel(x, y) & 0xffffff;
}

} // namespace

class TestImgProc : public qmk::test::TempDirTest {
    Q_OBJECT
private:
    // A processor whose requests for data are answered with *current, as the main window does.
    std::unique_ptr<ImgProc> processor(TiffData **current)
    {
        auto p = std::make_unique<ImgProc>();
        ImgProc *raw = p.get();
        connect(raw, &ImgProc::askGiveData, raw, [raw, current] { raw->setSourceImage(*current); });
        return p;
    }

    // A processor on *current whose reference is taken from it, drawing comparisons without a search.
    std::unique_ptr<ImgProc> referenced(TiffData **current)
    {
        auto p = processor(current);
        p->ui->AAutoShift->setChecked(false);
        p->ui->EdgeDetect->setChecked(true);
        p->setRefBin();
        return p;
    }

private slots:
    void fresh()
    {
        ImgProc p;
        QCOMPARE(p.windowTitle(), QString("Image Processor"));
        QVERIFY(!p.ui->EdgeDetect->isChecked());
        QVERIFY(p.ui->BinaryImage->isChecked() && p.ui->Compare->isChecked());
        QVERIFY(p.ui->AAutoShift->isChecked() && p.ui->ASetShift->isChecked());
        QCOMPARE(p.ui->BinThVSlider->value(), 100);
        QCOMPARE(p.ui->BinThVSlider->maximum(), 999);
        QCOMPARE(p.ui->MaxEdgeV->text(), QString("1"));
        QCOMPARE(p.ui->CBar->imageFormat(), 13);
    }

    // A step whose edge image, binary image or picture finds no memory ends on the one line that says so,
    // and the next step makes them all.
    void aStepWithoutMemoryEndsOnOneLine_data()
    {
        QTest::addColumn<int>("nth");
        QTest::addColumn<QString>("what");
        QTest::newRow("edge image") << 1 << "edge image 20 20";
        QTest::newRow("binary image") << 2 << "binary image 20 20";
        QTest::newRow("picture") << 3 << "processed picture 20 20";
    }
    void aStepWithoutMemoryEndsOnOneLine()
    {
        QFETCH(int, nth);
        QFETCH(QString, what);
        auto img = image("p.tif", 20, 20, pyramid(8, 10));
        TiffData *current = img.get();
        auto p = processor(&current);
        p->ui->Compare->setChecked(false);
        qmk::test::DebugCapture cap;
        qmk::failLargeAllocationForTests(nth);
        p->ui->EdgeDetect->setChecked(true);
        qmk::failLargeAllocationForTests(0);
        const QStringList lines = cap.lines().filter("Out of memory for");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("Out of memory for " + what + " \"p.tif\" "), qPrintable(lines[0]));
        p->setSourceImage(img.get());
        QVERIFY(p->edgeImage() && p->binaryImage());
        QCOMPARE(p->picture().size(), QSize(20, 20));
    }

    void idleProcessorIgnoresImagesAndForgetsOnNone()
    {
        auto img = image("a.tif", 10, 10, [](int, int) { return 5; });
        QVERIFY(img);
        TiffData *current = img.get();
        auto p = processor(&current);
        p->setSourceImage(img.get());
        QVERIFY(!p->sourceImage());
        QVERIFY(!p->edgeImage());

        p->ui->EdgeDetect->setChecked(true);
        QCOMPARE(p->sourceImage(), img.get());
        p->ui->EdgeDetect->setChecked(false);
        p->setSourceImage(nullptr);
        QVERIFY(!p->sourceImage());
        QVERIFY(p->edgeImage()); // the images outlive their source
    }

    void edgesOfAConstantImage()
    {
        auto img = image("c.tif", 10, 10, [](int, int) { return 5; });
        TiffData *current = img.get();
        auto p = processor(&current);
        p->ui->Compare->setChecked(false);
        p->ui->EdgeDetect->setChecked(true);
        const ProcImage *e = p->edgeImage();
        QVERIFY(e);
        QCOMPARE(e->at(5, 5), 0.0);
        QCOMPARE(e->at(0, 5), 15.0);
        QCOMPARE(e->at(5, 9), 15.0);
        QCOMPARE(e->at(0, 0), 10.0);
        QCOMPARE(e->at(9, 9), 10.0);
        QCOMPARE(p->ui->MinEdgeV->text(), QString("0"));
        QCOMPARE(p->ui->MaxEdgeV->text(), QString("15"));
        QCOMPARE(p->ui->BinThV->text(), QString("1.5"));
        const ProcImage *b = p->binaryImage();
        QCOMPARE(b->at(0, 3), 1.0);
        QCOMPARE(b->at(4, 4), 0.0);
        QCOMPARE(p->ui->CBar->dataMin(), 0.0);
        QCOMPARE(p->ui->CBar->dataMax(), 1.0);
        QCOMPARE(p->picture().size(), QSize(10, 10));

        // A threshold above the largest edge: an empty binary image and the slider at its end.
        p->ui->BinThV->setText("20");
        p->setBinThV();
        QCOMPARE(p->ui->BinThVSlider->value(), 999);
        for (double v : p->binaryImage()->data)
            QCOMPARE(v, 0.0);
    }

    void edgesOfAnAllZeroImage()
    {
        auto img = image("z.tif", 6, 4, [](int, int) { return 0; });
        TiffData *current = img.get();
        auto p = processor(&current);
        p->ui->Compare->setChecked(false);
        p->ui->EdgeDetect->setChecked(true);
        QCOMPARE(p->ui->MinEdgeV->text(), QString("0"));
        QCOMPARE(p->ui->MaxEdgeV->text(), QString("2.22507e-308"));
        for (double v : p->binaryImage()->data)
            QCOMPARE(v, 0.0);
        // Equal Min and Max texts leave no finite slider position.
        p->ui->MaxEdgeV->setText("0");
        p->ui->BinThV->setText("1");
        p->setBinThV();
        QCOMPARE(p->ui->BinThVSlider->value(), 0);
    }

    void comparisonDrawsAndMeasures()
    {
        auto img = image("p.tif", 40, 40, pyramid(18, 20));
        TiffData *current = img.get();
        auto p = processor(&current);
        p->ui->EdgeDetect->setChecked(true);
        qmk::test::DebugCapture cap;
        p->drawOnImage();
        QVERIFY(cap.contains("no ref bin image"));
        p->ui->AAutoShift->setChecked(false);
        p->setRefBin();
        QCOMPARE(p->innerProduct(0, 0), 1.0);
        QCOMPARE(p->ui->NormScolarP->text(), QString("1"));

        // Shifted by one column: column 0 has no binary pixel (blue); the square's left edge is red only.
        p->ui->ShiftX->setText("1");
        p->drawOnImage();
        const QImage &pic = p->picture();
        QVERIFY(p->ui->DispA->image == &pic);
        QCOMPARE(rgbAt(pic, 0, 20), QRgb(0x0000ff));
        QCOMPARE(rgbAt(pic, 1, 0), QRgb(0x000000));
        QCOMPARE(rgbAt(pic, 18, 21), QRgb(0xffff00));
        const double sp = p->innerProduct(1, 0);
        QVERIFY(sp > 0.8 && sp < 1);
        QCOMPARE(p->ui->NormScolarP->text(), QString::number(sp, 'g', 6).left(6));
    }

    void searchFindsTheShiftFromAStaleStart()
    {
        auto first = image("1.tif", 40, 40, pyramid(18, 20));
        auto moved = image("2.tif", 40, 40, pyramid(21, 18)); // the same scene 3 right and 2 up
        TiffData *current = first.get();
        auto p = processor(&current);
        QSignalSpy shifts(p.get(), &ImgProc::imgShift);
        p->ui->EdgeDetect->setChecked(true);
        p->setRefBin();
        QCOMPARE(p->ui->NormScolarP->text(), QString("1")); // the last figure drawn is the best there is

        current = moved.get();
        p->setSourceImage(moved.get());
        QCOMPARE(p->ui->ShiftX->text(), QString("-3"));
        QCOMPARE(p->ui->ShiftY->text(), QString("2"));
        QCOMPARE(p->ui->NormScolarP->text(), QString("1"));
        QVERIFY(!shifts.isEmpty());
        QCOMPARE(shifts.last().at(0).toInt(), -3);
        QCOMPARE(shifts.last().at(1).toInt(), 2);

        // The main window stores the shift in the image; handing it again finds the same absolute shift.
        moved->xShift = -3;
        moved->yShift = 2;
        p->ui->ShiftX->setText("0");
        p->ui->ShiftY->setText("0");
        p->setSourceImage(moved.get());
        QCOMPARE(shifts.last().at(0).toInt(), -3);
        QCOMPARE(shifts.last().at(1).toInt(), 2);
    }

    // The figure of the last drawing (1 here) belongs to another shift than the one typed since.
    void searchStartsFromTheFigureAtTheCurrentShift()
    {
        auto img = image("p.tif", 40, 40, pyramid(18, 20));
        TiffData *current = img.get();
        auto p = referenced(&current);
        QCOMPARE(p->ui->NormScolarP->text(), QString("1"));
        p->ui->ShiftX->setText("4");
        p->ui->ShiftY->setText("-3");
        QSignalSpy shifts(p.get(), &ImgProc::imgShift);
        p->ui->ShiftAuto->click();
        QCOMPARE(p->ui->ShiftX->text(), QString("0"));
        QCOMPARE(p->ui->ShiftY->text(), QString("0"));
        QCOMPARE(shifts.count(), 1);
    }

    // Images left from a source the main window has taken away (and may have deleted) measure nothing.
    void forgottenSourceTakesNoPartInTheSearch()
    {
        auto img = image("p.tif", 40, 40, pyramid(18, 20));
        TiffData *current = img.get();
        auto p = referenced(&current);
        p->setSourceImage(nullptr);
        QCOMPARE(p->innerProduct(0, 0), 0.0);
        p->ui->ShiftX->setText("3");
        QSignalSpy shifts(p.get(), &ImgProc::imgShift);
        p->ui->ShiftAuto->click();
        QCOMPARE(p->ui->ShiftX->text(), QString("3"));
        QCOMPARE(p->ui->NormScolarP->text(), QString("0"));
        QCOMPARE(shifts.count(), 1);
        QCOMPARE(shifts.last().at(0).toInt(), 3);
    }

    // Shifts typed at the ends of the int range, in the fields and stored in the image.
    void extremeShiftsDoNotOverflow()
    {
        auto img = image("p.tif", 12, 12, pyramid(6, 6));
        img->xShift = INT_MAX;
        img->yShift = INT_MIN;
        TiffData *current = img.get();
        auto p = referenced(&current);
        p->ui->ShiftX->setText("2147483647");
        p->ui->ShiftY->setText("-2147483648");
        p->ui->ShiftAuto->click();
        QCOMPARE(p->ui->ShiftX->text(), QString("2147483646"));
        QCOMPARE(p->ui->ShiftY->text(), QString("-2147483647"));
    }

    void searchOnAnEmptyBinaryImageKeepsTheShift()
    {
        auto img = image("z.tif", 8, 8, [](int, int) { return 0; });
        TiffData *current = img.get();
        auto p = referenced(&current);
        p->ui->ASetShift->setChecked(false);
        p->ui->ShiftX->setText("2");
        p->autoShiftBinImg();
        QCOMPARE(p->ui->ShiftX->text(), QString("2"));
        QCOMPARE(p->ui->ShiftY->text(), QString("0"));
        QCOMPARE(p->ui->NormScolarP->text(), QString("0"));
    }

    void sizeMismatchStopsTheComparison()
    {
        auto small = image("s.tif", 8, 8, pyramid(4, 4));
        auto large = image("l.tif", 12, 8, pyramid(4, 4));
        TiffData *current = small.get();
        auto p = processor(&current);
        p->ui->EdgeDetect->setChecked(true);
        p->setRefBin();
        const QImage before = p->picture();
        current = large.get();
        qmk::test::DebugCapture cap;
        p->setSourceImage(large.get());
        QVERIFY(cap.contains("size mis-match"));
        QCOMPARE(p->picture(), before);
        cap.clear();
        p->autoShiftBinImg0();
        QVERIFY(cap.contains("size mis-match"));
    }

    void searchNeedsBothImages()
    {
        ImgProc p;
        qmk::test::DebugCapture cap;
        p.autoShiftBinImg0();
        QVERIFY(cap.contains("no bin image"));
        QCOMPARE(p.innerProduct(0, 0), 0.0);
    }

    // The processor's waiting states are no errors: a comparison before its reference, a typed shift or
    // "Auto" before any image, a reference of another size than the image shown. Each says its line,
    // none is counted.
    void waitingStepsAreNoErrors_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("line");
        QTest::newRow("Edge Detect ticked before Set Ref.") << "edge"
                                                            << "no ref bin image";
        QTest::newRow("a shift typed before any image") << "typed"
                                                        << "no bin image";
        QTest::newRow("Auto before any image") << "auto"
                                               << "no bin image";
        QTest::newRow("a reference of another size") << "size"
                                                     << "size mis-match";
    }
    void waitingStepsAreNoErrors()
    {
        QFETCH(QString, step);
        QFETCH(QString, line);
        auto small = image("s.tif", 8, 8, pyramid(4, 4));
        auto large = image("l.tif", 12, 8, pyramid(4, 4));
        TiffData *current = step == "edge" || step == "size" ? small.get() : nullptr;
        auto p = processor(&current);
        if (step == "size") {
            p->ui->EdgeDetect->click();
            p->ui->SetRef->click();
            current = large.get();
        }
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        if (step == "edge") {
            p->ui->EdgeDetect->click();
        } else if (step == "typed") {
            QTest::keyClicks(p->ui->ShiftX, "3");
            QTest::keyClick(p->ui->ShiftX, Qt::Key_Return);
        } else if (step == "auto") {
            p->ui->ShiftAuto->click();
        } else {
            p->setSourceImage(current); // the main window shows the larger image
        }
        QVERIFY2(cap.contains(line), qPrintable(cap.lines().join('\n')));
        QCOMPARE(qmk::errorLineCount() - errors, 0);
    }

    void arrowsAndShiftRequests()
    {
        ImgProc p;
        p.ui->Compare->setChecked(false);
        p.ui->ShiftU->click();
        QCOMPARE(p.ui->ShiftY->text(), QString("-1"));
        p.ui->ShiftD->click();
        p.ui->ShiftD->click();
        QCOMPARE(p.ui->ShiftY->text(), QString("1"));
        p.ui->ShiftL->click();
        QCOMPARE(p.ui->ShiftX->text(), QString("-1"));
        p.ui->ShiftR->click();
        p.ui->ShiftR->click();
        QCOMPARE(p.ui->ShiftX->text(), QString("1"));
        p.ui->ShiftX->setText("2147483647");
        p.ui->ShiftR->click();
        QCOMPARE(p.ui->ShiftX->text(), QString("2147483647"));

        QSignalSpy shift(&p, &ImgProc::imgShift);
        QSignalSpy clear(&p, &ImgProc::askClearAllShifts);
        p.ui->ShiftX->setText("4");
        p.ui->ShiftY->setText("x");
        p.ui->SetShift->click();
        p.ui->ClearAllShifts->click();
        QCOMPARE(shift.count(), 1);
        QCOMPARE(shift.at(0).at(0).toInt(), 4);
        QCOMPARE(shift.at(0).at(1).toInt(), 0);
        QCOMPARE(clear.count(), 1);
    }

    // The window's own colour bar was laid out 0 px wide: no scale to read, no cut to drag.
    void colourBarCanBeSeenAndDragged()
    {
        ImgProc p;
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        ColorBar *bar = p.ui->CBar;
        QVERIFY(bar->width() >= ColorBar::kPicWidth);
        QVERIFY(bar->height() > 100);

        const QPointF top(bar->width() / 2.0, 2);
        const QPointF middle(bar->width() / 2.0, bar->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, top, top, top, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        bar->mousePressEvent(&press);
        QMouseEvent move(QEvent::MouseMove, middle, middle, middle, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        bar->mouseMoveEvent(&move);
        QVERIFY(std::abs(bar->cuts.upper - 0.5) < 0.02);
    }
};

QMK_TEST_MAIN(TestImgProc)
#include "tst_imgproc.moc"
