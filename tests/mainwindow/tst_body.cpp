#include "tests/support/testsupport.h"

#include "analysis/analyzeproc.h"
#include "analysis/analyzer.h"
#include "analysis/analyzer2.h"
#include "batch/batchctrl.h"
#include "batch/batchdispatcher.h"
#include "builds/thisbuild.h"
#include "core/globals.h"
#include "display/colorbar.h"
#include "display/savedatacfg.h"
#include "images/loadtiff.h"
#include "images/selectdatafiles.h"
#include "images/tiffwriter.h"
#include "mainwindow/calibctrl.h"
#include "tests/analysis/synthspectra.h"
#include "tests/mainwindow/bodyrig.h"

#include "ui_BatchCtrl.h"
#include "ui_Body.h"
#include "ui_XafsView.h"

#include <QFileDialog>
#include <QSignalSpy>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <type_traits>
#include <vector>

namespace {

// Has_<name>::in<T>::value: whether class T declares a member of that name, whatever its access. The name is
// looked up in a class derived from T and from one that surely has it: the lookup is ambiguous, and the
// address expression ill-formed, exactly when T has it too (lookup comes before the access check).
#define QMK_MEMBER_DETECTOR(name)                                                                            \
    struct Has_##name {                                                                                      \
        struct Fallback {                                                                                    \
            int name;                                                                                        \
        };                                                                                                   \
        template <class T> struct in {                                                                       \
            struct Both : T, Fallback {};                                                                    \
            template <class U> static std::false_type test(decltype(&U::name) *);                            \
            template <class U> static std::true_type test(...);                                              \
            static constexpr bool value = decltype(test<Both>(nullptr))::value;                              \
        };                                                                                                   \
    };
QMK_MEMBER_DETECTOR(vars)
QMK_MEMBER_DETECTOR(loops)
QMK_MEMBER_DETECTOR(dispatchCmds)
QMK_MEMBER_DETECTOR(execStartupBatch)
QMK_MEMBER_DETECTOR(inCalibration)
QMK_MEMBER_DETECTOR(calibThread)
QMK_MEMBER_DETECTOR(setupErrPoints)
#undef QMK_MEMBER_DETECTOR

// The window a button of the main window opens.
QWidget *windowOf(Body &b, const QString &name)
{
    if (name == "batch")
        return b.batchCtrl;
    if (name == "calibration")
        return b.calibCtrl;
    if (name == "analyzer")
        return b.analyzer;
    if (name == "analyzer2")
        return b.analyzer2;
    if (name == "image processor")
        return &b.imgProc;
    if (name == "BG picker")
        return &b.bgFileSelect;
    if (name == "BG view")
        return &b.bgView;
    if (name == "save options")
        return b.saveDataCfg;
    if (name == "image save")
        return b.imageSaveDialog.get();
    if (name == "spectra save")
        return b.spectraSaveDialog.get();
    if (name == "dark dialog")
        return b.darkFileDialog.get();
    return nullptr;
}

// The meta-objects of the classes whose signals and slots differ between builds.
QVector<const QMetaObject *> perBuildClasses()
{
    return {&Body::staticMetaObject,
            &LoadTiff::staticMetaObject,
            &SelectDataFiles::staticMetaObject,
            &Analyzer2::staticMetaObject,
            &Analyzer::staticMetaObject,
            &AnalyzeProc::staticMetaObject,
            &BatchDispatcher::staticMetaObject,
            &BatchCtrl::staticMetaObject,
            &CalibCtrl::staticMetaObject};
}

} // namespace

class TestBody : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // Built and torn down again and again, with the event loop running in between: no thread is left
    // running, no queued call reaches a deleted window, nothing leaks.
    void constructAndDestroyInALoop()
    {
        for (int i = 0; i < 3; ++i) {
            bool calibThreadEnded = false;
            {
                BodyRig rig;
                Body &b = rig.body();
                QVERIFY(b.batchThread.isRunning());
                QVERIFY(b.loadI1Thread.isRunning());
                QVERIFY(b.loadI0Thread.isRunning());
                QVERIFY(b.analyzer->analysisThread.isRunning());
                QVERIFY(b.threadsStarted());
#if QMK_HAS_CALIB_THREAD
                // The calibration panel's thread runs, empty: the panel stays in the GUI thread.
                QVERIFY(b.calibThread.isRunning());
                QCOMPARE(b.calibCtrl->thread(), b.thread());
                QObject::connect(
                    &b.calibThread, &QThread::finished, &b.calibThread, [&] { calibThreadEnded = true; },
                    Qt::DirectConnection);
#else
                calibThreadEnded = true;
#endif
                QCOMPARE(MainColorBar, b.ui->CBar);
                b.show();
                QTest::qWait(20);
            }
            QVERIFY(calibThreadEnded);
        }
        QCOMPARE(MainColorBar, static_cast<ColorBar *>(nullptr));
    }

    // A thread of the window that cannot start is named, the window knows that it lacks one (the program
    // then ends at start-up), and it goes without waiting for it. Every later start fails too, as when the
    // system makes no more threads.
    void threadThatCannotStart_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<QString>("thread");
        QTest::newRow("batch") << 1 << "batch";
        QTest::newRow("I1 loader") << 2 << "I1 loader";
        QTest::newRow("I0 loader") << 3 << "I0 loader";
#if QMK_HAS_CALIB_THREAD
        QTest::newRow("calibration") << 4 << "calibration";
        QTest::newRow("analysis") << 5 << "analysis";
#else
        QTest::newRow("analysis") << 4 << "analysis";
#endif
    }
    void threadThatCannotStart()
    {
        QFETCH(int, failFrom);
        QFETCH(QString, thread);
        qmk::test::DebugCapture cap;
        {
            const qmk::test::FailedThreadStarts failing(failFrom);
            BodyRig rig;
            QVERIFY(!rig.body().threadsStarted());
        }
        const QStringList lines = cap.lines().filter("Can't start");
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), "Can't start the " + thread + " thread");
    }

    // The calibration's signals and slots: the build that runs a calibration in one call has no end step
    // and no inner product.
    void calibrationMethods_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("isSignal");
        QTest::addColumn<bool>("present");
        const qmk::Build build = qmk::thisBuild();
        QTest::newRow("doCalibNextPoint") << QByteArray("doCalibNextPoint()") << true << true;
        QTest::newRow("calibNextPoint") << QByteArray("calibNextPoint()") << false << true;
        QTest::newRow("findBestMatchDE")
            << QByteArray("findBestMatchDE(XafsSpectrum,XafsSpectrum)") << false << true;
        QTest::newRow("doFinishCalib")
            << QByteArray("doFinishCalib()") << true << build.hasSteppedCalibration();
        QTest::newRow("finishCalib") << QByteArray("finishCalib()") << false << build.hasSteppedCalibration();
        QTest::newRow("shiftedNormalizedInnerP")
            << QByteArray("shiftedNormalizedInnerP(XafsSpectrum,double,XafsSpectrum)") << false
            << build.hasInnerProductCalibration();
    }
    void calibrationMethods()
    {
        QFETCH(QByteArray, signature);
        QFETCH(bool, isSignal);
        QFETCH(bool, present);
        const QMetaObject &m = Body::staticMetaObject;
        const int index = isSignal ? m.indexOfSignal(signature) : m.indexOfSlot(signature);
        QCOMPARE(index >= 0, present);
    }

    // Closing while a loader works through a request: the request runs to its end, and every image it
    // sent, received or still in transit, is freed with the window.
    void destroyWhileLoading()
    {
        const int n = 300;
        std::vector<uint16_t> px(64 * 64, 1000);
        QStringList files;
        for (int i = 0; i < n; ++i) {
            files << QString("i1-%1.tif").arg(i, 3, 10, QChar('0'));
            QVERIFY(TiffWriter().write16(files.last(), 64, 64, px.data()));
        }
        std::atomic<int> sent{0};
        {
            BodyRig rig;
            Body &b = rig.body();
            QObject::connect(
                b.loadI1, &LoadTiff::loaded, b.loadI1, [&sent] { ++sent; }, Qt::DirectConnection);
#if QMK_HAS_FIVE_ARGUMENT_LOADS
            emit b.loadI1Files(files, false, 1, 0, 0);
#else
            emit b.loadI1Files(files, false, 1, 0, 0, nullptr);
#endif
            QVERIFY(QTest::qWaitFor([&sent] { return sent.load() > 0; }, 60000));
        }
        QCOMPARE(sent.load(), n);
    }

    // Closing while the analysis worker is inside a fit, with more requests queued behind it.
    void destroyWhileFitting()
    {
        const QString refA = synth::writeRefFile("refA.dat", synth::kA);
        const QString refB = synth::writeRefFile("refB.dat", synth::kB);
        int done = 0;
        {
            BodyRig rig;
            Analyzer *a = rig.body().analyzer;
            a->setLCFStd(0, true, 0, refA, "0");
            a->setLCFStd(1, true, 0, refB, "0");
            QSignalSpy finished(a, &Analyzer::finished);
            for (int i = 0; i < 20; ++i) {
                XafsSpectrum s = synth::mixtureOf(synth::kA, synth::kB, 0.05 * i);
                QVERIFY(a->analyzeSpectrum(s, SuggestElm()));
            }
            QVERIFY(QTest::qWaitFor([&finished] { return finished.count() > 0; }, 20000));
            done = finished.count();
        }
        QVERIFY(done < 20);
    }

    // A file dialog lists its folder as soon as it exists: the window and its panels make theirs only
    // when they are opened, so a start reads nothing of the data folders.
    void noFileDialogAtStart()
    {
        BodyRig rig;
        for (QWidget *w : QApplication::allWidgets())
            QVERIFY2(!qobject_cast<QFileDialog *>(w), qPrintable(w->objectName()));
    }

    void startState()
    {
        BodyRig rig;
        Body &b = rig.body();
        QCOMPARE(b.ui->CBarAll->text(), QString("Set All"));
        QCOMPARE(b.ui->SuggestingEeV->text(), QString("8984.36"));
        QCOMPARE(b.imgWidth, -1);
        QCOMPARE(b.imgHeight, -1);
        QCOMPARE(b.ui->HCross->orientation, 0);
        QCOMPARE(b.ui->VCross->orientation, 1);
        QCOMPARE(b.eShiftMap.name, QString("a2d esm"));
        QCOMPARE(b.eShiftMap.no(), 0);
        // Set only by the runs that fill them: a display or save before the first run reads null and 0.
        QVERIFY(!b.raMap1 && !b.raMap2 && !b.raMap3);
        QCOMPARE(b.raFactor, 0.0);
        QCOMPARE(b.raEnergy, 0.0);
        QCOMPARE(b.calibDEMin, 0.0);
        QCOMPARE(b.calibDESigma, 0.0);
        QCOMPARE(b.calibCount, 0);
        QVERIFY(!b.darkData);
        QCOMPARE(b.ui->dispA->wheelEdgeBands, qmk::thisBuild().hasWheelEdgeBands());
        QCOMPARE(b.darkFileDialog->testOption(QFileDialog::DontUseNativeDialog),
                 !qmk::thisBuild().usesNativeFileDialogs());

        QCOMPARE(b.spectrumViews, QVector<XafsView *>{b.spectrumView});
        QCOMPARE(b.spectrumView->windowTitle(), QString("Spectrum at the position"));
        QVERIFY(b.spectrumView->isVisible());
        QCOMPARE(b.bgFileSelect.windowTitle(), QString("BG File"));
        QCOMPARE(b.bgView.windowTitle(), QString("BG Specturm"));
        QVERIFY(b.bgView.autoXRange);
        QVERIFY(!b.bgView.ui->Normalized->isChecked());
        QCOMPARE(b.imageSaveDialog->nameFilters(), QStringList({"Image File (*.png)", "Any Files (* *.*)"}));
        QCOMPARE(b.spectraSaveDialog->nameFilters(),
                 QStringList({"XAFS Spectra (*.dat)", "Any Files (* *.*)"}));
        QCOMPARE(b.dataSaveDialog->acceptMode(), QFileDialog::AcceptSave);
    }

    // The display buttons are one exclusive group with the ids the batch command uses.
    void displayGroup()
    {
        BodyRig rig;
        Body &b = rig.body();
        QCOMPARE(b.showGroup.checkedId(), 0);
        QCOMPARE(b.showGroup.button(0), b.ui->ShowData);
        QCOMPARE(b.showGroup.button(1), b.ui->ShowI0);
        QCOMPARE(b.showGroup.button(2), b.ui->ShowShiftMap);
        QCOMPARE(b.showGroup.button(3), b.ui->ShowResAnalysis);
        for (int id : {2, 1, 3, 0}) {
            b.showGroup.button(id)->click();
            QCOMPARE(b.showGroup.checkedId(), id);
        }
    }

    void buttonsOpenTheirWindows_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("BatchCtrlB") << "BatchCtrlB"
                                    << "batch";
        QTest::newRow("OpenCalibCtrl") << "OpenCalibCtrl"
                                       << "calibration";
        QTest::newRow("ShowAnalyzer") << "ShowAnalyzer"
                                      << "analyzer";
        QTest::newRow("ShowAnalyzer2") << "ShowAnalyzer2"
                                       << "analyzer2";
        QTest::newRow("ShowImgProc") << "ShowImgProc"
                                     << "image processor";
        QTest::newRow("SelectBG") << "SelectBG"
                                  << "BG picker";
        QTest::newRow("ShowBG") << "ShowBG"
                                << "BG view";
        QTest::newRow("SaveDataCfgB") << "SaveDataCfgB"
                                      << "save options";
        QTest::newRow("SaveImage") << "SaveImage"
                                   << "image save";
        QTest::newRow("SaveEachSpectrum") << "SaveEachSpectrum"
                                          << "spectra save";
        QTest::newRow("SelectDark") << "SelectDark"
                                    << "dark dialog";
    }
    void buttonsOpenTheirWindows()
    {
        QFETCH(QString, button);
        QFETCH(QString, window);
        BodyRig rig;
        Body &b = rig.body();
        QWidget *w = windowOf(b, window);
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        auto *pb = b.findChild<QAbstractButton *>(button);
        QVERIFY(pb);
        pb->click();
        QVERIFY(w->isVisible());
        w->close();
    }

    // The start value comes from the form's "Cu" and "K"; the field follows the element when its editing
    // ends. Energies are those of the committed edge table; elements beyond its 100 rows change nothing,
    // rows it leaves empty give 0.
    void suggestionByElement_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("eV");
        const QString unchanged = "unchanged";
        QTest::newRow("Cu") << "Cu"
                            << "8984.36";
        QTest::newRow("Fe") << "Fe"
                            << "7112";
        QTest::newRow("H, first row") << "H"
                                      << "0";
        QTest::newRow("U, last filled row") << "U"
                                            << "115602";
        QTest::newRow("Am, row not filled") << "Am"
                                            << "0";
        QTest::newRow("Es, last row") << "Es"
                                      << "0";
        QTest::newRow("Fm, beyond the table") << "Fm" << unchanged;
        QTest::newRow("Mt, beyond the table") << "Mt" << unchanged;
        QTest::newRow("unknown symbol") << "Xx" << unchanged;
        QTest::newRow("symbol in the wrong case") << "cu" << unchanged;
        QTest::newRow("empty") << "" << unchanged;
    }
    void suggestionByElement()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, eV);
        BodyRig rig;
        Ui::Body *ui = rig.body().ui;
        QCOMPARE(ui->SuggestingEeV->text(), QString("8984.36"));
        ui->SuggestingEeV->setText("marker");
        ui->SuggestingElm->setText(symbol);
        QTest::keyClick(ui->SuggestingElm, Qt::Key_Return);
        QCOMPARE(ui->SuggestingEeV->text(), eV == "unchanged" ? QString("marker") : eV);
    }

    void suggestionByEdge()
    {
        BodyRig rig;
        Ui::Body *ui = rig.body().ui;
        ui->SuggestingEdge->setCurrentIndex(1);
        QCOMPARE(ui->SuggestingEeV->text(), QString("1100"));
        ui->SuggestingEdge->setCurrentIndex(3);
        QCOMPARE(ui->SuggestingEeV->text(), QString("935"));
        ui->SuggestingElm->setText("Fm");
        ui->SuggestingEdge->setCurrentIndex(0);
        QCOMPARE(ui->SuggestingEeV->text(), QString("935"));
        // No edge selected: nothing to look up.
        ui->SuggestingElm->setText("Cu");
        ui->SuggestingEdge->setCurrentIndex(-1);
        QCOMPARE(ui->SuggestingEeV->text(), QString("935"));
    }

    void closeEventEmitsFinishing()
    {
        BodyRig rig;
        Body &b = rig.body();
        b.show();
        QSignalSpy finishing(&b, &Body::finishing);
        QVERIFY(b.close());
        QCOMPARE(finishing.count(), 1);
        QVERIFY(!b.isVisible());
    }

    void showAnalyzer2PerSetting_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void showAnalyzer2PerSetting()
    {
        QFETCH(bool, on);
        BodyRig rig(QString(), false);
        ShowAnalyzer2Button = on;
        rig.build();
        Body &b = rig.body();
        QCOMPARE(b.ui->ShowAnalyzer2->isHidden(), !on);
        QVERIFY(b.analyzer2); // the panel exists either way
    }

    // The load requests and the mask switch as each build declares them: the builds without bad-pixel
    // lists load with five arguments, have no mask toggle and no dark-area text slot, and no signal or
    // slot of any per-build class carries a bad-pixel list; the builds without exposure times have no
    // exposure slot, no dark check, no end of an I0 load and no dark-level updates.
    void signalsAndSlotsOfTheBuild_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("present");
        const qmk::Build b = qmk::thisBuild();
        const bool five = b.hasFiveArgumentLoads();
        const auto row = [](const QMetaObject *m, const char *method, bool present) {
            QTest::addRow("%s::%s", m->className(), method)
                << QString(m->className()) << QString(method) << present;
        };
        const QMetaObject *body = &Body::staticMetaObject;
        const QMetaObject *loader = &LoadTiff::staticMetaObject;
        row(loader, "loadTiffs(QStringList,bool,int,int,int)", five);
        row(loader, "loadTiffs(QStringList,bool,int,int,int,ErrPoints*)", !five);
        row(body, "loadI1Files(QStringList,bool,int,int,int)", five);
        row(body, "loadI0Files(QStringList,bool,int,int,int)", five);
        row(body, "loadI1Files(QStringList,bool,int,int,int,ErrPoints*)", !five);
        row(body, "loadI0Files(QStringList,bool,int,int,int,ErrPoints*)", !five);
        row(body, "useErrPMaskToggled(bool)", b.hasBadPixelMasks());
        row(&Analyzer2::staticMetaObject, "useErrPMaskToggled(bool)", b.hasBadPixelMasks());
        row(&SelectDataFiles::staticMetaObject, "darkArea(QRectF)", b.hasAdditionalSetupWindow());
        row(body, "darkCheck()", b.hasDarkCheck());
        row(body, "finishedLoadI0Files()", b.hasSpectrumAfterI0Load());
        row(body, "updateI0DarkArea()", b.hasDarkLevelUpdates());
        row(body, "updateI1DarkArea()", b.hasDarkLevelUpdates());
        row(body, "finishedLoadI1Files()", true);
        row(&SelectDataFiles::staticMetaObject, "setExpTimeMS(double,bool)", b.hasExposureTimes());
        row(&Analyzer2::staticMetaObject, "askedDarkCheck()", b.hasDarkCheck());
    }
    void signalsAndSlotsOfTheBuild()
    {
        QFETCH(QString, cls);
        QFETCH(QString, method);
        QFETCH(bool, present);
        const QMetaObject *meta = nullptr;
        for (const QMetaObject *m : perBuildClasses()) {
            if (cls == m->className())
                meta = m;
        }
        QVERIFY(meta);
        const QByteArray sig = QMetaObject::normalizedSignature(method.toLatin1().constData());
        QCOMPARE(meta->indexOfMethod(sig.constData()) >= 0, present);
    }

    // Members that are no signal or slot, as each build declares them: 2023-10-05 has no batch variables
    // and no start-up batch lines, so neither the variable table nor the two steps that pass those lines on.
    void membersOfTheBuild_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::addColumn<bool>("present");
        const qmk::Build b = qmk::thisBuild();
        QTest::newRow("BatchDispatcher::vars")
            << Has_vars::in<BatchDispatcher>::value << b.hasBatchVariables();
        QTest::newRow("BatchDispatcher::loops") << Has_loops::in<BatchDispatcher>::value << true;
        QTest::newRow("BatchCtrl::dispatchCmds")
            << Has_dispatchCmds::in<BatchCtrl>::value << b.runsStartupBatch();
        QTest::newRow("Body::execStartupBatch")
            << Has_execStartupBatch::in<Body>::value << b.runsStartupBatch();
        QTest::newRow("Body::inCalibration")
            << Has_inCalibration::in<Body>::value << b.hasSteppedCalibration();
        QTest::newRow("Body::calibThread") << Has_calibThread::in<Body>::value << b.hasCalibThread();
        QTest::newRow("Body::setupErrPoints") << Has_setupErrPoints::in<Body>::value << b.hasBadPixelMasks();
    }
    void membersOfTheBuild()
    {
        QFETCH(bool, declared);
        QFETCH(bool, present);
        QCOMPARE(declared, present);
    }

    void noBadPixelListInTheBuildsWithoutOne()
    {
        if (qmk::thisBuild().hasBadPixelMasks())
            QSKIP("this build has bad-pixel lists");
        for (const QMetaObject *m : perBuildClasses()) {
            for (int i = m->methodOffset(); i < m->methodCount(); ++i) {
                const QByteArray sig = m->method(i).methodSignature();
                QVERIFY2(!sig.contains("ErrPoints"), qPrintable(QString("%1::%2").arg(m->className(), sig)));
            }
        }
    }

    // The configuration's bad-pixel file, its key in any letter case, becomes the default list, and the
    // second analysis panel shows it; a file that cannot be read disables the panel's mask switch, which
    // stays on. In the builds without bad-pixel lists the key changes nothing and writes nothing.
    void defaultBadPixelList_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no key") << "" << false << true;
        QTest::newRow("lower-case key") << "errpoints bad.txt\n" << true << true;
        QTest::newRow("unreadable file") << "ErrPoints missing.txt\n" << false << false;
    }
    void defaultBadPixelList()
    {
        QFETCH(QString, config);
        QFETCH(bool, loaded);
        QFETCH(bool, enabled);
        QFile f("bad.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# Size 8 8\n3 4\n5 6\n");
        f.close();
        if (!qmk::thisBuild().hasBadPixelMasks()) {
            // A hot pixel at a listed point loads as it is.
            std::vector<uint16_t> px(8 * 8, 100);
            px[4 * 8 + 3] = 9000;
            QVERIFY(TiffWriter().write16("hot.tif", 8, 8, px.data()));
            qmk::test::DebugCapture cap;
            {
                BodyRig rig(config, false);
                cap.clear(); // what the configuration reader itself writes is not the window's
                rig.build();
                Body &b = rig.body();
                QVERIFY(!b.analyzer2->findChild<QCheckBox *>("UseErrPMask"));
                b.readI1Files({"hot.tif"}, true);
                QVERIFY(QTest::qWaitFor([&b] { return b.i1Loads.inFlight() == 0; }, 60000));
                QCOMPARE(b.i1Datas.size(), 1);
                QCOMPARE(b.i1Datas[0]->pixelAt(3, 4), 9000.0);
            }
            QVERIFY(DefaultErrPoints.points.isEmpty());
            QVERIFY(!DefaultErrPoints.use);
            QStringList lines = cap.lines();
            lines.removeAll("This plugin does not support propagateSizeHints()"); // the offscreen platform's
            // The file's name holds no energy: the stack's fallback is told, and nothing of a bad-pixel list.
            QCOMPARE(
                lines,
                QStringList() << "Energies of the I1 stack fall back to the file number (no match of "
                                 "the file-name pattern (\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d), first for file 0");
            return;
        }
        {
            BodyRig rig(config);
            QCOMPARE(DefaultErrPoints.points.size(), loaded ? 2 : 0);
            // The flag is what the switch shows, on from the start whether or not a list was read.
            QVERIFY(DefaultErrPoints.use);
            QCOMPARE(rig.body().analyzer2->findChild<QCheckBox *>("UseErrPMask")->isEnabled(), enabled);
            const QString shown = rig.body().analyzer2->findChild<QLabel *>("ErrPMaskFileName")->text();
            QCOMPARE(shown.endsWith("bad.txt"), loaded);
        }
        DefaultErrPoints = ErrPoints();
    }

    // The installed translation reaches the main window's texts; without it they stay English.
    void translation_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("-e") << true;
        QTest::newRow("Japanese") << false;
    }
    void translation()
    {
        QFETCH(bool, english);
        QTranslator translator;
        if (!english)
            QVERIFY(installTranslation(*QCoreApplication::instance(), translator,
                                       QCoreApplication::applicationDirPath()));
        {
            BodyRig rig;
            Body &b = rig.body();
            const QStringList inEnglish{"Show Analyzer", "Spectrum at the position", "Exec Calib."};
            const QStringList shown{b.ui->ShowAnalyzer->text(), b.spectrumView->windowTitle(),
                                    b.calibCtrl->findChild<QPushButton *>("ExecCalib")->text()};
            for (int i = 0; i < inEnglish.size(); ++i) {
                if (english)
                    QCOMPARE(shown.at(i), inEnglish.at(i));
                else
                    QVERIFY2(shown.at(i) != inEnglish.at(i), qPrintable(shown.at(i)));
            }
        }
        QCoreApplication::removeTranslator(&translator);
    }

    // The form: promoted widgets are the classes the window uses through its members.
    void promotedWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::newRow("dispA") << "dispA"
                               << "ImgDispA";
        QTest::newRow("VCross") << "VCross"
                                << "CrossSView";
        QTest::newRow("HCross") << "HCross"
                                << "CrossSView";
        QTest::newRow("CBar") << "CBar"
                              << "ColorBar";
        QTest::newRow("CBarAll") << "CBarAll"
                                 << "VPushButton";
        QTest::newRow("SelectI1Files") << "SelectI1Files"
                                       << "SelectDataFiles";
        QTest::newRow("SelectI0Files") << "SelectI0Files"
                                       << "SelectDataFiles";
        QTest::newRow("TotalI0ofI1XAFS") << "TotalI0ofI1XAFS"
                                         << "XafsFileSelect";
        QTest::newRow("TotalI0ofI0XAFS") << "TotalI0ofI0XAFS"
                                         << "XafsFileSelect";
    }
    void promotedWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        QWidget *child = w.findChild<QWidget *>(name);
        QVERIFY2(child, qPrintable(name));
        QCOMPARE(QString(child->metaObject()->className()), cls);
        QCOMPARE(w.findChildren<QWidget *>(name).size(), 1);
    }

    void windowShell()
    {
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        QCOMPARE(w.objectName(), QString("Body"));
        QCOMPARE(w.windowTitle(), QString("Tarrowind"));
        QCOMPARE(w.centralWidget(), ui.centralwidget);
        QCOMPARE(w.menuBar(), static_cast<QMenuBar *>(ui.menubar));
        QVERIFY(ui.menubar->actions().isEmpty());
        // The vertical button carries its caption in its text holder; the plain text stays empty.
        QCOMPARE(ui.CBarAll->text(), QString("B"));
        QVERIFY(static_cast<QPushButton *>(ui.CBarAll)->text().isEmpty());
        QVERIFY(ui.ImgNo->isReadOnly());
        QCOMPARE(ui.ToolBox->count(), 4);
        QCOMPARE(ui.ToolBox->currentIndex(), 0);
        QCOMPARE(ui.ToolBox->itemText(0), QString("Save Img/Data"));
        QCOMPARE(ui.SuggestingEdge->count(), 4);
        QCOMPARE(ui.SuggestingEdge->currentIndex(), 0);
        QCOMPARE(ui.SuggestingEdge->itemText(3), QString("L3"));
        // The builds without exposure times lose the dark exposure field, a row of the data-file panel
        // with it, and the dark file name's frame.
        const bool exposures = qmk::thisBuild().hasExposureTimes();
        QCOMPARE(w.size(), exposures ? QSize(986, 1012) : QSize(986, 993));
        QCOMPARE(ui.DarkFileName->frameShape(), exposures ? QFrame::StyledPanel : QFrame::NoFrame);
    }

    // The data-file panel's grid, object by object: (column, row, column span, row span) in the builds
    // with exposure times and in those without, where no object is null.
    void dataPanelCells_data()
    {
        QTest::addColumn<QString>("name"); // "spacer": the grid's spacer
        QTest::addColumn<QRect>("cell");
        const bool exposures = qmk::thisBuild().hasExposureTimes();
        const auto row = [exposures](const char *name, QRect withExposures, QRect without) {
            QTest::newRow(name) << name << (exposures ? withExposures : without);
        };
        row("SelectI1Files", {2, 0, 12, 1}, {2, 0, 11, 1});
        row("line_10", {14, 0, 1, 6}, {13, 0, 1, 5});
        row("frame_4", {15, 0, 1, 5}, {14, 0, 1, 5});
        row("line_3", {0, 1, 14, 1}, {0, 1, 13, 1});
        row("UseI0", {0, 2, 1, 1}, {0, 2, 1, 1});
        row("SelectI0Files", {2, 2, 12, 1}, {2, 2, 11, 1});
        row("line_2", {0, 3, 14, 1}, {0, 3, 13, 1});
        row("FluoType", {0, 4, 1, 1}, {0, 4, 1, 1});
        row("line_8", {1, 4, 1, 2}, {1, 4, 1, 1});
        row("SelectDark", {2, 4, 1, 1}, {2, 4, 1, 1});
        row("ClearDark", {3, 4, 1, 1}, {3, 4, 1, 1});
        row("DarkFileName", {4, 4, 1, 1}, {4, 4, 1, 1});
        row("label_19", {5, 4, 1, 1}, {});
        row("DarkExpTime", {6, 4, 1, 1}, {});
        row("label_18", {7, 4, 1, 1}, {});
        row("SelectBG", {2, 5, 1, 1}, {5, 4, 1, 1});
        row("ShowBG", {3, 5, 1, 1}, {6, 4, 1, 1});
        row("line_4", {8, 4, 1, 2}, {7, 4, 1, 1});
        row("label_12", {9, 4, 1, 1}, {8, 4, 1, 1});
        row("TotalI0ofI1XAFS", {10, 4, 1, 1}, {9, 4, 1, 1});
        row("label_13", {9, 5, 1, 1}, {10, 4, 1, 1});
        row("TotalI0ofI0XAFS", {10, 5, 1, 1}, {11, 4, 1, 1});
        row("spacer", {13, 4, 1, 1}, {12, 4, 1, 1});
    }
    void dataPanelCells()
    {
        QFETCH(QString, name);
        QFETCH(QRect, cell);
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        QGridLayout *grid = ui.gridLayout_12;
        QCOMPARE(grid->parentWidget(), static_cast<QWidget *>(ui.frame_7));
        int index = -1;
        for (int i = 0; i < grid->count() && index < 0; ++i) {
            QLayoutItem *item = grid->itemAt(i);
            if (name == "spacer" ? item->spacerItem() != nullptr
                                 : item->widget() && item->widget()->objectName() == name)
                index = i;
        }
        if (cell.isNull()) {
            QCOMPARE(index, -1);
            QVERIFY(!w.findChild<QWidget *>(name));
            return;
        }
        QVERIFY2(index >= 0, qPrintable(name));
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        QCOMPARE(QRect(c, r, cs, rs), cell);
        QCOMPARE(grid->rowCount(), qmk::thisBuild().hasExposureTimes() ? 6 : 5);
    }

    // One display button is checked at start and user clicks never leave none or two checked.
    void displayButtonsExclusive()
    {
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        const QList<QRadioButton *> group{ui.ShowData, ui.ShowI0, ui.ShowShiftMap, ui.ShowResAnalysis};
        const auto checkedOnes = [&group]() {
            QList<QRadioButton *> on;
            for (QRadioButton *b : group) {
                if (b->isChecked())
                    on.append(b);
            }
            return on;
        };
        QCOMPARE(checkedOnes(), QList<QRadioButton *>{ui.ShowData});
        for (QRadioButton *b :
             {ui.ShowShiftMap, ui.ShowShiftMap, ui.ShowI0, ui.ShowResAnalysis, ui.ShowData}) {
            b->click();
            QCOMPARE(checkedOnes(), QList<QRadioButton *>{b});
        }
    }

    void spectraFileFormExclusive()
    {
        QMainWindow w;
        Ui::Body ui;
        ui.setupUi(&w);
        QVERIFY(ui.SaveAsNormalizedXAFS->isChecked());
        QVERIFY(!ui.SaveAsRawXAFS->isChecked());
        QVERIFY(!ui.SaveAsRaw->isChecked());
        ui.SaveAsRaw->click();
        QVERIFY(ui.SaveAsRaw->isChecked());
        QVERIFY(!ui.SaveAsNormalizedXAFS->isChecked());
        QVERIFY(!ui.SaveAsRawXAFS->isChecked());
    }
};

QMK_TEST_MAIN(TestBody)
#include "tst_body.moc"
