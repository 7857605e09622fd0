/*
 * Tests the calibration panel CalibCtrl by building one per test and driving it through its ui
 * pointer, its public slots and its signals. Spectrum files are written at relative names with
 * writeStandard, writeText or the fixture's tanhEdgeText, then read either by loadStd or by the
 * file picker's fileSelected signal. Failure paths are checked by the lines a DebugCapture
 * collects and by the rise of qmk::errorLineCount; requests are checked with QSignalSpy.
 * formTokens flattens Designer XML so that one build's form can be compared with the current form,
 * and shownMapDialog finds the parentless dialog that a map button opens.
 */
#include "tests/support/testsupport.h"

#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/xafsspectrum.h"
#include "display/eshiftmapdialog.h"
#include "mainwindow/calibctrl.h"
#include "tests/core/spectrumfixture.h"

#include "ui_CalibCtrl.h"
#include "ui_XafsFileSelect.h"

#include <QFile>
#include <QSignalSpy>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// A standard with its edge at 8980 eV: a tanh step of 0.8 on a straight base line, 1 eV grid.
QString writeStandard(const QString &name)
{
    // The name is relative, so the file is created in the current working directory; an empty
    // return tells the caller that the open failed.
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream out(&f);
    // 17 significant digits let every double written here read back as the same value.
    out.setRealNumberPrecision(17);
    // The loop writes 251 points with integer steps, which add up exactly in double. At e = 8980
    // the tanh term is 0, so mu = 0.3 + 0.1796 + 0.4 = 0.8796. One eV away from the edge, tanh is
    // already about ±0.76, so the step is nearly complete within a few points.
    for (double e = 8880; e <= 9130; e += 1)
        out << e << " " << 0.3 + 2e-5 * e + 0.8 * (0.5 + 0.5 * std::tanh(e - 8980)) << "\n";
    return name;
}

QString writeText(const QString &name, const QByteArray &text)
{
    QFile f(name);
    // Text mode is not used, so the bytes, including their line endings, are written unchanged.
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(text);
    return name;
}

// The visible map dialog the panel's button opened (the dialogs have no parent).
EShiftMapDialog *shownMapDialog()
{
    // The first visible match wins, so a dialog left hidden by an earlier test is skipped.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *d = qobject_cast<EShiftMapDialog *>(w);
        if (d && d->isVisible())
            return d;
    }
    return nullptr;
}

// The elements of a Designer form as text, layout blanks left out; without the tool tips of the widgets
// named in noToolTip.
QStringList formTokens(const QString &path, const QStringList &noToolTip = {})
{
    QFile f(path);
    // An unreadable path yields a one-element list that names the path, so a comparison with a
    // real form fails and shows why.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open ") + path};
    QXmlStreamReader xml(&f);
    QStringList tokens;
    QStringList widgets;
    while (!xml.atEnd()) {
        xml.readNext();
        const QXmlStreamAttributes attrs = xml.attributes();
        // widgets holds the names of the open widget elements, innermost last. A toolTip property
        // directly inside a listed widget is skipped as a whole, because skipCurrentElement reads
        // on to its end tag.
        if (xml.isStartElement() && xml.name() == QLatin1String("property") &&
            attrs.value("name") == QLatin1String("toolTip") && !widgets.isEmpty() &&
            noToolTip.contains(widgets.last())) {
            xml.skipCurrentElement();
            continue;
        }
        // The push and the pop below keep widgets in step with the XML nesting. This bookkeeping
        // runs before the whitespace filter, so blank tokens cannot unbalance it.
        if (xml.isStartElement() && xml.name() == QLatin1String("widget"))
            widgets.append(attrs.value("name").toString());
        if (xml.isEndElement() && xml.name() == QLatin1String("widget"))
            widgets.removeLast();
        // The derived form's header comment is no part of the form.
        if (xml.isWhitespace() || xml.isComment())
            continue;
        // The token type, name and text are joined with blanks, and the attributes follow in
        // document order. Any change in order, value or attribute set therefore gives a different
        // token.
        QString t = xml.tokenString() + ' ' + xml.name() + ' ' + xml.text();
        for (const QXmlStreamAttribute &a : attrs)
            t += ' ' + a.name() + '=' + a.value();
        tokens.append(t);
    }
    // A parse error is appended as a final token, so a truncated form cannot compare equal to the
    // complete one.
    if (xml.hasError())
        tokens.append(xml.errorString());
    return tokens;
}

} // namespace

// Each slot builds its own CalibCtrl. The _data functions supply rows that the matching test reads
// with QFETCH.
class TestCalibCtrl : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The progress label is five characters wide with one decimal and padded on the left: 0 shows
    // as "  0.0" and 33.333 as " 33.3".
    void progressFormat_data()
    {
        QTest::addColumn<double>("p");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one blank") << 12.5 << " 12.5";
        QTest::newRow("full") << 100.0 << "100.0";
        QTest::newRow("two blanks") << 0.0 << "  0.0";
        QTest::newRow("rounded to one decimal") << 33.333 << " 33.3";
    }
    void progressFormat()
    {
        QFETCH(double, p);
        QFETCH(QString, shown);
        CalibCtrl c;
        c.progress(p);
        QCOMPARE(c.ui->Progress->text(), shown);
    }

    void startState()
    {
        CalibCtrl c;
        QCOMPARE(c.windowTitle(), QString("Calibration"));
        QCOMPARE(c.ui->SelectStd->ui->Select->text(), QString("Select Std."));
        QCOMPARE(c.ui->SelCrystal->currentText(), QString("Si(111)"));
        // The comparison is exact, so the spacing of the default crystal must match this literal
        // to the last digit.
        QCOMPARE(c.dSpacing(), 3.1355316);
        QVERIFY(c.stdXafs() == nullptr);
        QCOMPARE(c.ui->EdgeEeV->text(), QString());
        QCOMPARE(c.edgeEnergy(), 0.0);

        // The two methods are exclusive, edge difference first.
        QVERIFY(c.ui->CalibTypeDMidX->isChecked());
        c.ui->CalibTypeInnerP->click();
        QVERIFY(c.ui->CalibTypeInnerP->isChecked());
        QVERIFY(!c.ui->CalibTypeDMidX->isChecked());
        c.ui->CalibTypeInnerP->click(); // clicking the checked one keeps one checked
        QVERIFY(c.ui->CalibTypeInnerP->isChecked());

        // Only straight base lines can be chosen.
        QVERIFY(c.ui->StdBGSimple->isChecked());
        QVERIFY(c.ui->TargetBGSimple->isChecked());
        QVERIFY(!c.ui->StdBGVictreen->isEnabled());
        QVERIFY(!c.ui->TargetBGVictreen->isEnabled());
        QCOMPARE(c.ui->StdBGVictreen->text(), QString("Victreen"));
        // The four statistic fields are read only and start at the text "0".
        for (QLineEdit *e : {c.ui->DEMin, c.ui->DEMax, c.ui->DEAvr, c.ui->DESigma}) {
            QVERIFY(e->isReadOnly());
            QCOMPARE(e->text(), QString("0"));
        }
    }

    // The map file header stores the spacing of the chosen crystal.
    void crystalSpacings_data()
    {
        QTest::addColumn<QString>("crystal");
        QTest::addColumn<double>("d");
        QTest::newRow("Si(111)") << "Si(111)" << 3.1355316;
        QTest::newRow("Si(311)") << "Si(311)" << 1.637478;
        QTest::newRow("Si(333)") << "Si(333)" << 1.0451772;
        QTest::newRow("Ge(111)") << "Ge(111)" << 3.2663822;
        QTest::newRow("Ge(333)") << "Ge(333)" << 1.0887941;
    }
    void crystalSpacings()
    {
        QFETCH(QString, crystal);
        QFETCH(double, d);
        CalibCtrl c;
        // The crystal list has five entries, and each entry is selected by its text.
        QCOMPARE(c.ui->SelCrystal->count(), 5);
        c.ui->SelCrystal->setCurrentText(crystal);
        QCOMPARE(c.ui->SelCrystal->currentText(), crystal);
        QCOMPARE(c.dSpacing(), d);
    }

    void noCrystalGivesZeroSpacing()
    {
        CalibCtrl c;
        // Index -1 leaves no crystal chosen; dSpacing then returns 0 instead of failing.
        c.ui->SelCrystal->setCurrentIndex(-1);
        QCOMPARE(c.dSpacing(), 0.0);
    }

    void edgeEnergyField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("eV");
        QTest::newRow("number") << "8979.5" << 8979.5;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("word") << "Cu" << 0.0;
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
    }
    // setEdgeEV keeps the text as typed. edgeEnergy reads 0 for anything that is not a finite
    // number, so "inf" and "nan" count as unset.
    void edgeEnergyField()
    {
        QFETCH(QString, text);
        QFETCH(double, eV);
        CalibCtrl c;
        c.setEdgeEV(text);
        QCOMPARE(c.ui->EdgeEeV->text(), text);
        QCOMPARE(c.edgeEnergy(), eV);
    }

    void chosenStandardFillsEdgeEnergy_data()
    {
        QTest::addColumn<bool>("byBatch");
        QTest::newRow("picker") << false;
        QTest::newRow("loadStd") << true;
    }
    // Both ways of choosing a standard must give the same result: a standard normalised with
    // straight base lines (fitMode 1), one newStdFileLoaded signal, and the picker and the edge
    // field filled.
    void chosenStandardFillsEdgeEnergy()
    {
        QFETCH(bool, byBatch);
        const QString file = writeStandard("std.dat");
        // The expected spectrum is loaded and normalised independently from the same file, so the
        // panel's copy can be compared field by field.
        XafsSpectrum expected;
        QVERIFY(expected.load(file));
        expected.normalizeIfData(1);
        QVERIFY(std::fabs(expected.midx - 8980) < 1);

        CalibCtrl c;
        QSignalSpy loaded(&c, &CalibCtrl::newStdFileLoaded);
        if (byBatch)
            c.loadStd(file);
        else
            c.ui->SelectStd->fileSelected(file);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(c.stdXafs());
        QCOMPARE(c.stdXafs()->points.size(), expected.points.size());
        QCOMPARE(c.stdXafs()->fitMode, 1);
        QCOMPARE(c.stdXafs()->midx, expected.midx);
        // The field holds midx with 6 significant digits, so 8979.9999 would show as "8980".
        QCOMPARE(c.ui->EdgeEeV->text(), QString::number(expected.midx, 'g', 6));
        QCOMPARE(c.ui->SelectStd->ui->Selected->text(), file);
        // edgeEnergy parses the field's text, so it equals the rounded value, which need not be
        // midx itself.
        QCOMPARE(c.edgeEnergy(), c.ui->EdgeEeV->text().toDouble());
    }

    // An unreadable standard is named with its reason and leaves the standard in use, whose copy the main
    // window keeps: the picker names it again and nothing is signalled. With none in use, the picker is
    // cleared.
    void failedStandardLoad_data()
    {
        // A null QString, unlike the "\n" of the empty-file row, makes the test read a name that
        // is never written.
        QTest::addColumn<QString>("content"); // empty: the file does not exist
        QTest::addColumn<bool>("inUse");      // a standard was read before
        QTest::addColumn<QString>("why");
        const QString good = "8970 0.3\n8975 0.3\n8980 0.7\n8985 1.1\n8990 1.1\n";
        QTest::newRow("missing file") << QString() << true << "No such file or directory";
        QTest::newRow("empty file") << "\n" << true << "holds no points";
        QTest::newRow("no point") << "# energy mu\n8980\n" << true << "holds no points";
        QTest::newRow("missing file, none in use") << QString() << false << "No such file or directory";
        QTest::newRow("a value that is a word") << good + "8995 abc\n"
                                                << true << "line 6: \"abc\" is not a finite number";
        QTest::newRow("a word within the data")
            << "8960 0.3\nabc 1\n" + good << true << "line 2: \"abc\" is not a finite number";
        QTest::newRow("nan") << good + "8995 nan\n" << true << "line 6: \"nan\" is not a finite number";
        QTest::newRow("falling energies") << good + "8000 1.1\n"
                                          << true << "line 6: energy 8000 is below the one before it, 8990";
        QTest::newRow("two points") << "8970 0.3\n8990 1.1\n"
                                    << true << "holds 2 points, fewer than the 3 its normalisation needs";
        QTest::newRow("two points, none in use")
            << "8970 0.3\n8990 1.1\n"
            << false << "holds 2 points, fewer than the 3 its normalisation needs";
        QTest::newRow("cut at its edge's top") << QString(tanhEdgeText(8900, 8959)) << true
                                               << "its post-edge fit range (8959 to 8959 eV) holds 0 points, "
                                                  "fewer than the 2 a straight line is "
                                                  "fitted to";
        QTest::newRow("starting at its edge's foot")
            << QString(tanhEdgeText(8938, 9000)) << true
            << "its pre-edge fit range (8938 to 8939 eV) holds 1 point, fewer than the 2 a straight line is "
               "fitted to";
    }
    void failedStandardLoad()
    {
        QFETCH(QString, content);
        QFETCH(bool, inUse);
        QFETCH(QString, why);
        // missing.dat is never created.
        const QString bad =
            content.isNull() ? QString("missing.dat") : writeText("bad.dat", content.toUtf8());
        CalibCtrl c;
        // When a standard is in use, a valid one is read first, and its name, edge and field text
        // are recorded so the test can show that the failed load leaves them as they were.
        if (inUse)
            c.loadStd(writeStandard("std.dat"));
        QCOMPARE(c.stdXafs() != nullptr, inUse);
        const QString name = inUse ? QString("std.dat") : QString();
        const QString edgeText = c.ui->EdgeEeV->text();
        const double edge = inUse ? c.stdXafs()->midx : 0.0;

        QSignalSpy loaded(&c, &CalibCtrl::newStdFileLoaded);
        QSignalSpy cleared(c.ui->SelectStd, &XafsFileSelect::cleared);
        qmk::test::DebugCapture cap;
        const int errors = qmk::errorLineCount();
        c.loadStd(bad);
        // Exactly one error line is counted for each failed load, whatever the reason.
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(cleared.count(), inUse ? 0 : 1);
        // One line, with the reason, also where the file cannot be opened.
        QCOMPARE(cap.lines(), QStringList{"Can not read the standard spectrum file : \"" + bad + "\" \"" +
                                          QString(why).replace("\"", "\\\"") + "\""});
        QCOMPARE(c.stdXafs() != nullptr, inUse);
        if (inUse)
            QCOMPARE(c.stdXafs()->midx, edge);
        // The picker's text and tool tip go back to the standard in use, or to blank when there is
        // none.
        QCOMPARE(c.ui->SelectStd->ui->Selected->text(), name);
        QCOMPARE(c.ui->SelectStd->ui->Selected->toolTip(), name);
        QCOMPARE(c.ui->EdgeEeV->text(), edgeText);
    }

    // Changing the base-line form refits the loaded standard in place. It emits no
    // newStdFileLoaded and leaves the edge field alone.
    void baseLineFormRenormalisesQuietly()
    {
        CalibCtrl c;
        // A direct slot call with no standard returns without creating one.
        c.stdBGToggled(true); // no standard yet: nothing to do
        QVERIFY(c.stdXafs() == nullptr);

        c.loadStd(writeStandard("std.dat"));
        const QString edgeText = c.ui->EdgeEeV->text();
        QSignalSpy loaded(&c, &CalibCtrl::newStdFileLoaded);
        // The Victreen button is disabled, but setChecked from code still toggles it; fitMode 0 is
        // that form.
        c.ui->StdBGVictreen->setChecked(true);
        QCOMPARE(c.stdXafs()->fitMode, 0);
        QVERIFY(!c.ui->StdBGSimple->isChecked());
        c.ui->StdBGSimple->setChecked(true);
        QCOMPARE(c.stdXafs()->fitMode, 1);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(c.ui->EdgeEeV->text(), edgeText);

        // A standard chosen while the Victoreen form is set is fitted in that form.
        c.ui->StdBGVictreen->setChecked(true);
        // std.dat is still in the working directory, so it is read again, this time under the
        // Victoreen form.
        c.loadStd("std.dat");
        QCOMPARE(c.stdXafs()->fitMode, 0);
    }

    // Switching the standard's edge lines renormalises it only where its lines can be fitted in the new
    // form; otherwise one line says why, and the standard and the buttons stay as they were.
    void switchingEdgeLinesIsChecked()
    {
        CalibCtrl c;
        // The data end at 8961 eV. That gives the post-edge range enough points for a straight
        // line but fewer than the three a Victoreen fit needs.
        c.loadStd(writeText("edge.dat", tanhEdgeText(8900, 8961)));
        QVERIFY(c.stdXafs());
        // This snapshot shows that the refused switch leaves the normalised curve untouched.
        const QVector<QPointF> curve = c.stdXafs()->dNormPreBaseCurve.points;
        const int errors = qmk::errorLineCount();
        qmk::test::DebugCapture cap;
        c.ui->StdBGVictreen->setChecked(true);
        QCOMPARE(qmk::errorLineCount() - errors, 1);
        QCOMPARE(cap.lines(), QStringList{"Can not switch the edge lines of the standard spectrum file : "
                                          "\"edge.dat\" \"its post-edge fit range (8959 to 8961 eV) holds 2 "
                                          "points, fewer than the 3 a Victoreen line is fitted to\""});
        // The radio buttons are set back to the straight-line form, so the UI keeps matching
        // fitMode 1.
        QVERIFY(c.ui->StdBGSimple->isChecked());
        QVERIFY(!c.ui->StdBGVictreen->isChecked());
        QCOMPARE(c.stdXafs()->fitMode, 1);
        QCOMPARE(c.stdXafs()->dNormPreBaseCurve.points, curve);
    }

    // Only the 2023-10-05 form leaves the two method buttons without tool tips.
    void methodToolTips()
    {
        CalibCtrl c;
        // The method buttons carry tool tips exactly when the build offers inner-product
        // calibration.
        const bool tips = qmk::thisBuild().hasInnerProductCalibration();
        QCOMPARE(!c.ui->CalibTypeDMidX->toolTip().isEmpty(), tips);
        QCOMPARE(!c.ui->CalibTypeInnerP->toolTip().isEmpty(), tips);
    }

    // The 2023-10-05 form is the current one without those tool tips: an edit of the current form that
    // the earlier one misses fails here.
    void earlierFormFollowsTheCurrentOne()
    {
        // Only the build that Build::b20231005() names ships the second form, so the comparison
        // runs only there.
        if (qmk::thisBuild() != qmk::Build::b20231005())
            QSKIP("the 2023-10-05 build's test compares its form");
        // The root is the parent of the compile-time resources directory, built by string-literal
        // concatenation.
        const QString root = QStringLiteral(QMK_RESOURCES_DIR "/..");
        const QStringList current =
            formTokens(root + "/forms/CalibCtrl.ui",
                       {QStringLiteral("CalibTypeDMidX"), QStringLiteral("CalibTypeInnerP")});
        // More than 100 tokens rules out two short error lists, such as the single "cannot open"
        // token, matching by chance.
        QVERIFY(current.size() > 100);
        QCOMPARE(formTokens(root + "/builds/b20231005/CalibCtrl.ui"), current);
        // The full current form must differ from its stripped tokens, which shows that the
        // stripping removed something.
        QVERIFY(formTokens(root + "/forms/CalibCtrl.ui") != current);
    }

    // ExecCalib and ClearMap emit their requests directly. loadEShiftMap passes its name on
    // through loadEMap without a dialog, and nothing asks for a save.
    void buttonsAndRequests()
    {
        CalibCtrl c;
        QSignalSpy exec(&c, &CalibCtrl::execCalibration);
        QSignalSpy clear(&c, &CalibCtrl::clearMap);
        QSignalSpy load(&c, &CalibCtrl::loadEMap);
        QSignalSpy save(&c, &CalibCtrl::saveEMap);
        c.ui->ExecCalib->click();
        QCOMPARE(exec.count(), 1);
        c.ui->ClearMap->click();
        QCOMPARE(clear.count(), 1);
        c.loadEShiftMap("a.emp");
        QCOMPARE(load.count(), 1);
        QCOMPARE(load.takeFirst().at(0).toString(), QString("a.emp"));
        QCOMPARE(save.count(), 0);
    }

    void mapDialogs_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::newRow("save") << true;
        QTest::newRow("load") << false;
    }
    void mapDialogs()
    {
        QFETCH(bool, saving);
        CalibCtrl c;
        QSignalSpy load(&c, &CalibCtrl::loadEMap);
        QSignalSpy save(&c, &CalibCtrl::saveEMap);
        QVERIFY(shownMapDialog() == nullptr);
        (saving ? c.ui->SaveMap : c.ui->LoadMap)->click();
        EShiftMapDialog *d = shownMapDialog();
        QVERIFY(d);
        QCOMPARE(d->acceptMode(), saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(d->fileMode(), saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QCOMPARE(d->nameFilters().value(0), QString("Energy Distribution Map File (*.emp)"));
        emit d->fileSelected("m.emp");
        // Hiding the dialog keeps the next row's check that no dialog is shown from finding this
        // one.
        d->hide();
        QSignalSpy &hit = saving ? save : load;
        QSignalSpy &other = saving ? load : save;
        QCOMPARE(hit.count(), 1);
        QCOMPARE(hit.takeFirst().at(0).toString(), QString("m.emp"));
        QCOMPARE(other.count(), 0);
    }
};

// The .moc include that follows supplies the meta-object code that a Q_OBJECT class declared in a
// .cpp file needs.
QMK_TEST_MAIN(TestCalibCtrl)
#include "tst_calibctrl.moc"
