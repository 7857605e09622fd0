#include "analysis/lcfreference.h"

#include "core/diagnostics.h"
#include "tests/analysis/synthspectra.h"
#include "tests/core/spectrumfixture.h"
#include "tests/support/testsupport.h"
#include "ui_LCFReference.h"
#include "ui_XafsFileSelect.h"

#include <QFile>
#include <QSignalSpy>
#include <QTextStream>

#include <cmath>

using namespace synth;

namespace {

// Writes reference r as a plain two-column file whose energies are the true ones plus `axis` eV.
QString writeRef(const QString &name, const Ref &r, double axis = 0)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream out(&f);
    out.setRealNumberPrecision(17);
    for (double e = 8800; e <= 9200; e += 1)
        out << e + axis << " " << r.mu(e) << "\n";
    return name;
}

// The sample w A + (1 - w) B on the true axis, normalised as the main window's bins are.
XafsSpectrum sample(double w)
{
    Spectrum raw;
    for (double e = 8850; e <= 9150; e += 1)
        raw.addPoint(e, w * kA.mu(e) + (1 - w) * kB.mu(e));
    return XafsSpectrum(raw, "sample", 1, 0, SuggestElm());
}

// The LCF coefficients of the sample 0.3 A + 0.7 B against the rows' snapshots, as the worker fits them.
QVector<double> fit(LCFReference &a, LCFReference &b)
{
    qmk::LcfSampleArrays arrays;
    lcfSampleOf(sample(0.3), arrays);
    const LcfRequest req;
    qmk::LcfEngine engine;
    qmk::LcfOutcome out;
    engine.run(qmk::LcfMethod::Lcf, arrays, LCFReference::snapshots({&a, &b}), req.sE0, req.eE0, out);
    return out.coefs;
}

bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void setDeltaE(LCFReference &row, const QString &text)
{
    row.ui->DeltaE->setText(text);
    emit row.ui->DeltaE->editingFinished();
}

} // namespace

class TestLCFReference : public qmk::test::TempDirTest {
    Q_OBJECT

private slots:
    void newRow();
    void readOuts_data();
    void readOuts();
    void loadsAndTakesPart();
    void deltaEAppliedOnce_data();
    void deltaEAppliedOnce();
    void failedKeepsTheReferenceInUse_data();
    void failedKeepsTheReferenceInUse();
    void failedOrClearedTakesNoPart();
    void refusedSetStdChangesNothing_data();
    void refusedSetStdChangesNothing();
    void switchingEdgeLinesIsChecked();
    void setStdVictoreen_data();
    void setStdVictoreen();
    void setStdLoadsAndShifts();
    void resultsGoToTheirRows();
};

void TestLCFReference::newRow()
{
    LCFReference row;
    QCOMPARE(row.windowTitle(), QString("LCFReference"));
    QCOMPARE(row.ui->label_4->text(), QString("  dE [eV]"));
    QCOMPARE(row.ui->label_3->text(), QString("[eV]  "));
    QCOMPARE(row.ui->IsVictreen->text(), QString("Victreen"));
    QVERIFY(!row.ui->IsVictreen->isChecked());
    QCOMPARE(row.ui->DeltaE->text(), QString("0"));
    // The form's widths, or wider where a field's longest value needs more.
    QVERIFY(row.ui->DeltaE->maximumWidth() >= 60);
    QVERIFY(row.ui->T->maximumWidth() >= 80);
    QCOMPARE(row.ui->DMut->styleSheet(), QString("background-color: rgb(240, 240, 240);"));
    QCOMPARE(row.ui->R->styleSheet(), QString("background-color: rgb(255, 254, 210);"));
    QVERIFY(!row.ui->XFS->ui->Use->isHidden());
    QVERIFY(row.useShift);
    QCOMPARE(row.shift, 0.0);
    QCOMPARE(row.dE, 0.0);
    QCOMPARE(row.fraction, 0.0);
    QCOMPARE(row.name, QString("No Name"));
    QCOMPARE(row.maps.size(), 2);
    QCOMPARE(row.maps[0]->name, QString("LCF Ref 1"));
    QCOMPARE(row.maps[1]->name, QString("LCF Ref 2"));
    // The row is its own spectrum: a cast by either class name reaches it.
    QCOMPARE(row.qt_metacast("XafsSpectrum"), static_cast<void *>(static_cast<XafsSpectrum *>(&row)));
    QCOMPARE(row.qt_metacast("LCFReference"), static_cast<void *>(&row));
    QVERIFY(!row.takesPart()); // no file yet
    // Toggling the edge lines before any file changes nothing.
    row.ui->IsVictreen->setChecked(true);
    QVERIFY(row.points.isEmpty());
    QVERIFY(row.ui->DMut->text().isEmpty());
}

void TestLCFReference::readOuts_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<QString>("value");
    QTest::newRow("5 %") << 0.05 << " 5.00"
                         << "0.05";
    QTest::newRow("50 %") << 0.5 << "50.00"
                          << "0.5";
    QTest::newRow("above 100 %") << 1.23456 << "123.46"
                                 << "1.23456";
    QTest::newRow("small negative") << -0.004 << "-0.40"
                                    << "-0.004";
    QTest::newRow("tiny value") << 0.000012345 << " 0.00"
                                << "1.2345e-05";
    QTest::newRow("integer") << 2.0 << "200.00"
                             << "2";
}

void TestLCFReference::readOuts()
{
    QFETCH(double, x);
    QFETCH(QString, ratio);
    QFETCH(QString, value);
    LCFReference row;
    row.showRatio(x);
    row.showValue(x);
    QCOMPARE(row.ui->R->text(), ratio);
    QCOMPARE(row.ui->T->text(), value);
    QCOMPARE(row.fraction, x);
}

void TestLCFReference::loadsAndTakesPart()
{
    LCFReference row;
    QSignalSpy loaded(&row, &LCFReference::newFileSelected);
    row.ui->XFS->fileSelected(writeRef("a.dat", kA));
    QCOMPARE(loaded.count(), 1);
    QVERIFY(row.takesPart());
    QCOMPARE(row.points.size(), 401);
    QVERIFY(std::fabs(row.midx - 9000) < 6);
    QCOMPARE(row.ui->MidE->text(), QString::number(row.midx, 'g', 6));
    QCOMPARE(row.ui->DMut->text(), QString::number(row.dMut, 'g', 6));
    const qmk::LcfRefSnapshot s = row.snapshot(3);
    QCOMPARE(s.row, 3);
    QVERIFY(s.used && s.curves);
    QCOMPARE(int(s.curves->preX.size()), 401);

    // Use switched off: the row keeps its spectrum but takes no part.
    row.ui->XFS->ui->Use->setChecked(false);
    QVERIFY(!row.use);
    QVERIFY(!row.snapshot(3).used);
}

void TestLCFReference::deltaEAppliedOnce_data()
{
    QTest::addColumn<int>("order"); // 0 load then DeltaE, 1 DeltaE then load, 2 DeltaE, load, Victoreen twice
    QTest::newRow("load, then DeltaE") << 0;
    QTest::newRow("DeltaE, then load") << 1;
    QTest::newRow("DeltaE, load, edge lines switched") << 2;
}

void TestLCFReference::deltaEAppliedOnce()
{
    QFETCH(int, order);
    // Reference A measured on an axis 5 eV too high; DeltaE = 5 brings it back.
    LCFReference plainA, plainB, shiftedA;
    plainA.ui->XFS->fileSelected(writeRef("a.dat", kA));
    plainB.ui->XFS->fileSelected(writeRef("b.dat", kB));
    const QString shiftedFile = writeRef("a5.dat", kA, 5);
    if (order == 0) {
        shiftedA.ui->XFS->fileSelected(shiftedFile);
        setDeltaE(shiftedA, "5");
    } else {
        setDeltaE(shiftedA, "5");
        shiftedA.ui->XFS->fileSelected(shiftedFile);
    }
    if (order == 2) {
        shiftedA.ui->IsVictreen->setChecked(true);
        shiftedA.ui->IsVictreen->setChecked(false);
    }
    QCOMPARE(shiftedA.shift, 5.0);
    QCOMPARE(shiftedA.dE, 5.0);
    // The shifted row is the plain one moved by 5 eV, in its edge as in the fit.
    QVERIFY(std::fabs(shiftedA.midx - plainA.midx) < 1e-6);
    QCOMPARE(shiftedA.ui->MidE->text(), plainA.ui->MidE->text());
    const QVector<double> plain = fit(plainA, plainB);
    const QVector<double> shifted = fit(shiftedA, plainB);
    QCOMPARE(shifted.size(), 2);
    QVERIFY2(std::fabs(shifted[0] - plain[0]) < 1e-6,
             qPrintable(QString("%1 %2").arg(shifted[0]).arg(plain[0])));
    QVERIFY(std::fabs(shifted[0] - fractionA(0.3)) < 1e-3);
}

void TestLCFReference::failedKeepsTheReferenceInUse_data()
{
    QTest::addColumn<QByteArray>("text"); // none: the file does not exist
    QTest::addColumn<bool>("victoreen");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing file") << QByteArray() << false << "No such file or directory";
    QTest::newRow("no points") << QByteArray("# energy mu\n") << false << "holds no points";
    QTest::newRow("two points") << QByteArray("8990 0.1\n9010 1.1\n") << false
                                << "holds 2 points, fewer than the 3 its normalisation needs";
    QTest::newRow("three points, Victoreen lines")
        << QByteArray("8990 0.1\n9000 0.5\n9010 1.1\n") << true
        << "holds 3 points, fewer than the 4 its normalisation needs";
    QTest::newRow("nan") << QByteArray("8990 0.1\n9000 nan\n9010 1.1\n") << false
                         << "line 2: \"nan\" is not a finite number";
    QTest::newRow("falling energies") << QByteArray("9010 0.1\n9000 0.5\n8990 1.1\n") << false
                                      << "line 2: energy 9000 is below the one before it, 9010";
    QTest::newRow("cut at its edge's top")
        << tanhEdgeText(8900, 8959) << false
        << "its post-edge fit range (8959 to 8959 eV) holds 0 points, fewer "
           "than the 2 a straight line is fitted to";
    QTest::newRow("two post-edge points, Victoreen lines")
        << tanhEdgeText(8900, 8961) << true
        << "its post-edge fit range (8959 to 8961 eV) holds 2 points, fewer than the 3 a Victoreen line is "
           "fitted to";
}

// A reference that cannot be read is named with its reason, and the one in use stays in its row: fitted,
// drawn and named by the picker, by the picker's choice as by the batch's setStd.
void TestLCFReference::failedKeepsTheReferenceInUse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, victoreen);
    QFETCH(QString, why);
    LCFReference row;
    row.ui->IsVictreen->setChecked(victoreen);
    const QString good = writeRef("a.dat", kA);
    row.ui->XFS->fileSelected(good);
    QVERIFY(row.takesPart());
    const QVector<QPointF> points = row.points;
    const double midx = row.midx;
    const QSharedPointer<const qmk::LcfRefCurves> curves = row.snapshot(0).curves;
    const QString bad = text.isNull() ? QStringLiteral("missing.dat") : QStringLiteral("bad.dat");
    if (!text.isNull()) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    for (const bool byBatch : {false, true}) {
        qmk::test::DebugCapture debug;
        const int errors = qmk::errorLineCount();
        QSignalSpy loaded(&row, &LCFReference::newFileSelected);
        if (byBatch)
            row.setStd(true, 0, bad, victoreen ? "VIC" : "0");
        else
            row.ui->XFS->fileSelected(bad);
        // One line, with the reason, also where the file cannot be opened.
        QCOMPARE(debug.lines(), QStringList{"Can not read the reference spectrum file : \"" + bad + "\" \"" +
                                            QString(why).replace("\"", "\\\"") + "\""});
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(row.takesPart());
        QCOMPARE(row.points, points);
        QCOMPARE(row.midx, midx);
        QCOMPARE(row.snapshot(0).curves, curves);
        QCOMPARE(row.ui->MidE->text(), QString::number(midx, 'g', 6));
        QCOMPARE(row.ui->XFS->ui->Selected->text(), good);
    }
}

// Without a reference in use a failed file leaves the row without one; a good file after it is used, and
// clearing the picker takes it out again.
void TestLCFReference::failedOrClearedTakesNoPart()
{
    LCFReference row;
    qmk::test::DebugCapture debug;
    QSignalSpy loaded(&row, &LCFReference::newFileSelected);
    row.ui->XFS->fileSelected("missing.dat");
    QVERIFY(debug.contains("Can not read the reference spectrum file :"));
    QVERIFY(!row.takesPart());
    QVERIFY(!row.snapshot(0).used);
    QVERIFY(row.points.isEmpty());
    QVERIFY(row.ui->DMut->text().isEmpty());
    QVERIFY(row.ui->XFS->ui->Selected->text().isEmpty());

    row.ui->XFS->fileSelected(writeRef("a.dat", kA));
    QVERIFY(row.takesPart());
    row.ui->XFS->clear();
    QVERIFY(!row.takesPart());
    QVERIFY(!row.snapshot(0).used);
    QVERIFY(row.points.isEmpty());
    QCOMPARE(row.shift, 0.0);
    QVERIFY(row.useShift);
}

// A batch line whose file is refused changes nothing in its row: not its reference, its form of edge lines,
// its use or its shift, so the row stays in the fit as it was.
void TestLCFReference::refusedSetStdChangesNothing_data()
{
    QTest::addColumn<QByteArray>("text"); // none: the file does not exist
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("nan") << QByteArray("8990 0.1\n9000 nan\n9010 1.1\n");
    QTest::newRow("no post-edge points") << tanhEdgeText(8900, 8959);
}

void TestLCFReference::refusedSetStdChangesNothing()
{
    QFETCH(QByteArray, text);
    const QString bad = text.isNull() ? QStringLiteral("missing.dat") : QStringLiteral("bad.dat");
    if (!text.isNull())
        QVERIFY(writeBytes(bad, text));
    LCFReference row;
    row.setStd(true, 2, writeRef("a.dat", kA, 2), "0");
    QVERIFY(row.takesPart());
    const QSharedPointer<const qmk::LcfRefCurves> curves = row.snapshot(0).curves;
    const double midx = row.midx;
    QSignalSpy loaded(&row, &LCFReference::newFileSelected);
    QSignalSpy reanalyse(&row, &LCFReference::newDeltaE);
    const int errors = qmk::errorLineCount();
    qmk::test::DebugCapture debug;
    row.setStd(false, 5, bad, "VIC");
    QCOMPARE(qmk::errorLineCount() - errors, 1);
    QCOMPARE(debug.lines().filter("Can not read the reference spectrum file : \"" + bad + "\"").size(), 1);
    QVERIFY(!row.ui->IsVictreen->isChecked());
    QCOMPARE(row.fitMode, 1);
    QVERIFY(row.ui->XFS->ui->Use->isChecked());
    QVERIFY(row.use);
    QCOMPARE(row.ui->DeltaE->text(), QString("2"));
    QCOMPARE(row.shift, 2.0);
    QCOMPARE(row.dE, 2.0);
    QCOMPARE(row.ui->XFS->ui->Selected->text(), QString("a.dat"));
    QVERIFY(row.takesPart());
    QCOMPARE(row.snapshot(0).curves, curves);
    QCOMPARE(row.midx, midx);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(reanalyse.count(), 0);
}

// Switching the form of a kept reference's edge lines renormalises it only where its lines can be fitted
// in the new form; otherwise one line says why and the row, its box included, stays as it was.
void TestLCFReference::switchingEdgeLinesIsChecked()
{
    LCFReference row;
    QVERIFY(writeBytes("edge.dat", tanhEdgeText(8900, 8961)));
    row.ui->XFS->fileSelected("edge.dat");
    QVERIFY(row.takesPart());
    const QSharedPointer<const qmk::LcfRefCurves> curves = row.snapshot(0).curves;
    const QString dMut = row.ui->DMut->text();
    {
        const int errors = qmk::errorLineCount();
        qmk::test::DebugCapture debug;
        row.ui->IsVictreen->setChecked(true);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(
            debug.lines(),
            QStringList{"Can not switch the edge lines of the reference spectrum file : \"edge.dat\" \"its "
                        "post-edge fit range (8959 to 8961 eV) holds 2 points, fewer than the 3 a Victoreen "
                        "line is fitted to\""});
    }
    QVERIFY(!row.ui->IsVictreen->isChecked());
    QCOMPARE(row.fitMode, 1);
    QCOMPARE(row.snapshot(0).curves, curves);
    QCOMPARE(row.ui->DMut->text(), dMut);
    QVERIFY(row.takesPart());

    // One that can be fitted either way switches, and the row shows the new normalisation.
    row.ui->XFS->fileSelected(writeRef("a.dat", kA));
    const double straightJump = row.dMut;
    const int errors = qmk::errorLineCount();
    row.ui->IsVictreen->setChecked(true);
    QCOMPARE(qmk::errorLineCount(), errors);
    QCOMPARE(row.fitMode, 0);
    QVERIFY(row.dMut != straightJump);
    QCOMPARE(row.ui->DMut->text(), QString::number(row.dMut, 'g', 6));
}

void TestLCFReference::setStdVictoreen_data()
{
    QTest::addColumn<QString>("isVic");
    QTest::addColumn<bool>("victoreen");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("vic") << "vic" << true;
    QTest::newRow("Vic") << "Vic" << true;
    QTest::newRow("VIC") << "VIC" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("7") << "7" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-2") << "-2" << false;
    QTest::newRow("no") << "no" << false;
}

void TestLCFReference::setStdVictoreen()
{
    QFETCH(QString, isVic);
    QFETCH(bool, victoreen);
    LCFReference row;
    row.setStd(true, 0, writeRef("a.dat", kA), isVic);
    QCOMPARE(row.ui->IsVictreen->isChecked(), victoreen);
}

void TestLCFReference::setStdLoadsAndShifts()
{
    LCFReference row, plainB;
    plainB.ui->XFS->fileSelected(writeRef("b.dat", kB));
    LCFReference plainA;
    plainA.ui->XFS->fileSelected(writeRef("a.dat", kA));
    QSignalSpy loaded(&row, &LCFReference::newFileSelected);
    QSignalSpy reanalyse(&row, &LCFReference::newDeltaE);
    row.ui->XFS->setUse(false);
    row.setStd(true, 5, writeRef("a5.dat", kA, 5), "0");
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(reanalyse.count(), 0);
    QVERIFY(row.ui->XFS->ui->Use->isChecked());
    QVERIFY(row.use);
    QCOMPARE(row.ui->DeltaE->text(), QString("5"));
    QCOMPARE(row.shift, 5.0);
    QVERIFY(row.takesPart());
    // The shift is in force in the row's edge and in the fit.
    QVERIFY(std::fabs(row.midx - plainA.midx) < 1e-6);
    QVERIFY(std::fabs(fit(row, plainB)[0] - fit(plainA, plainB)[0]) < 1e-6);

    row.setStd(false, std::numeric_limits<double>::quiet_NaN(), "a.dat", "");
    QVERIFY(!row.use && !row.takesPart());
    QCOMPARE(row.ui->DeltaE->text(), QString("0"));
}

void TestLCFReference::resultsGoToTheirRows()
{
    LCFReference r0, r1, r2;
    const QVector<LCFReference *> rows{&r0, &r1, &r2};
    LcfResult res;
    res.rows = {0, 2};
    res.coefs = {0.25, 0.75};
    res.amounts = {0.5, 1.5};
    res.showInRows = false;
    LCFReference::showResults(rows, res);
    QVERIFY(r0.ui->R->text().isEmpty());
    res.showInRows = true;
    LCFReference::showResults(rows, res);
    QCOMPARE(r0.ui->R->text(), QString("25.00"));
    QCOMPARE(r2.ui->T->text(), QString("1.5"));
    QCOMPARE(r2.fraction, 0.75);
    QVERIFY(r1.ui->R->text().isEmpty());
    // A row number the panel no longer has is skipped.
    res.rows = {0, 7};
    LCFReference::showResults(rows, res);
    QCOMPARE(r0.ui->R->text(), QString("25.00"));
}

QMK_TEST_MAIN(TestLCFReference)
#include "tst_lcfreference.moc"
