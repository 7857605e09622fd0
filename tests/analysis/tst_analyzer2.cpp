/*
 * Tests the Analyzer2 panel: the names and default texts of its form fields, the signals its
 * buttons send, its layout in builds without a dark check, and which signals and slots it has in
 * each build. Two build features decide what is there: the dark check and the bad-pixel masks.
 * Tests that touch members only some builds have are compiled only under the matching QMK_HAS_
 * macros. The others ask thisBuild() at run time and compare against what it reports.
 */
#include "tests/support/testsupport.h"

#include "analysis/analyzer2.h"
#include "builds/thisbuild.h"
#include "ui_Analyzer2.h"

#include <QGridLayout>
#include <QSignalSpy>

class TestAnalyzer2 : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The main window reads these fields for its dark check (in the builds that have one): names and
    // defaults must hold.
    void formFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("CollectQInfo") << "CollectQInfo"
                                      << "Collect Q Info";
        // Rows are added only for fields this build has, so formFields never looks for a widget
        // that is left out.
        if (qmk::thisBuild().hasDarkCheck()) {
            QTest::newRow("DarkCheck") << "DarkCheck"
                                       << "Dark Check";
            QTest::newRow("DarkTh") << "DarkTh"
                                    << "20000";
            QTest::newRow("HistgMax") << "HistgMax"
                                      << "60000";
            QTest::newRow("HistgBins") << "HistgBins"
                                       << "100";
        }
        if (qmk::thisBuild().hasBadPixelMasks()) {
            QTest::newRow("UseErrPMask") << "UseErrPMask"
                                         << "Use Err Points Mask";
            QTest::newRow("ErrPMaskFileName") << "ErrPMaskFileName"
                                              << "";
        }
    }
    void formFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        Analyzer2 p;
        QCOMPARE(p.windowTitle(), QString("Analyzer2"));
        // The lookup is by object name, so renaming a field in the form fails here even if its
        // text is unchanged.
        QObject *w = p.findChild<QObject *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->property("text").toString(), text);
    }

    void buttonsEmitTheirRequests()
    {
        Analyzer2 p;
        // The spies are attached before any click, so each count holds only the signals from the
        // clicks below.
        QSignalSpy q(&p, &Analyzer2::startCollectQInfo);
#if QMK_HAS_DARK_CHECK
        QSignalSpy d(&p, &Analyzer2::askedDarkCheck);
#endif
        p.ui->CollectQInfo->click();
        QCOMPARE(q.count(), 1);
#if QMK_HAS_DARK_CHECK
        // Clicking CollectQInfo must not also ask for a dark check, and the DarkCheck click must
        // leave the first count at 1.
        QCOMPARE(d.count(), 0);
        p.ui->DarkCheck->click();
        QCOMPARE(d.count(), 1);
        QCOMPARE(q.count(), 1);
#endif
    }

    // The builds without a dark check: the panel holds the one button in a frame without its own margins,
    // at the form's size.
    void shapeWithoutDarkCheck()
    {
        if (qmk::thisBuild().hasDarkCheck())
            QSKIP("this build's panel has the dark check");
        Analyzer2 p;
        QCOMPARE(p.objectName(), QString("Analyzer2"));
        QCOMPARE(p.size(), QSize(1463, 459));
        auto *outer = qobject_cast<QGridLayout *>(p.layout());
        QVERIFY(outer);
        QCOMPARE(outer->objectName(), QString("gridLayout"));
        QCOMPARE(outer->count(), 1);
        auto *frame = qobject_cast<QFrame *>(outer->itemAtPosition(0, 0)->widget());
        QVERIFY(frame);
        QCOMPARE(frame->objectName(), QString("frame"));
        QCOMPARE(frame->frameShape(), QFrame::NoFrame);
        QCOMPARE(frame->frameShadow(), QFrame::Raised);
        auto *inner = qobject_cast<QGridLayout *>(frame->layout());
        QVERIFY(inner);
        QCOMPARE(inner->objectName(), QString("gridLayout_2"));
        QCOMPARE(inner->contentsMargins(), QMargins());
        QCOMPARE(inner->count(), 1);
        QCOMPARE(inner->itemAtPosition(0, 0)->widget(), static_cast<QWidget *>(p.ui->CollectQInfo));
        // Counts every widget under the panel, nested ones too: the frame and the one button.
        // Layouts are not widgets, so any widget added to this build's form breaks the count.
        QCOMPARE(p.findChildren<QWidget *>().size(), 2);
    }

    // The builds without bad-pixel lists have no mask frame, switch or file name, and no signal or slot of
    // them; the builds without a dark check have no signal to ask for one.
    void maskOnlyWithBadPixelLists()
    {
        const bool masks = qmk::thisBuild().hasBadPixelMasks();
        Analyzer2 p;
        for (const char *name : {"Frame_5", "UseErrPMask", "ErrPMaskFileName"})
            QCOMPARE(p.findChild<QWidget *>(name) != nullptr, masks);
        const QMetaObject &m = Analyzer2::staticMetaObject;
        QCOMPARE(m.indexOfSignal("useErrPMaskToggled(bool)") >= 0, masks);
        for (const char *slot : {"setUseErrPMaskEnabled(bool)", "setUseErrPMaskChecked(bool)",
                                 "useErrPMask()", "setErrPMaskFileName(QString)"})
            QCOMPARE(m.indexOfSlot(slot) >= 0, masks);
        QVERIFY(m.indexOfSignal("startCollectQInfo()") >= 0);
        const bool darkCheck = qmk::thisBuild().hasDarkCheck();
        QCOMPARE(m.indexOfSignal("askedDarkCheck()") >= 0, darkCheck);
        QVERIFY(m.indexOfSlot("doCollectQInfo(AnalyzeCond)") >= 0);
        // Own methods only, leaving out those of the base classes. With masks there are eight: one
        // toggle signal, four mask slots, startCollectQInfo, askedDarkCheck and doCollectQInfo.
        // Without masks, three remain. Each is one fewer without a dark check; for example, masks
        // without a dark check give 8 - 1 = 7.
        QCOMPARE(m.methodCount() - m.methodOffset(), (masks ? 8 : 3) - (darkCheck ? 0 : 1));
    }

#if QMK_HAS_BAD_PIXEL_MASKS
    void maskSwitchCountsOnlyWhenEnabled()
    {
        Analyzer2 p;
        QSignalSpy t(&p, &Analyzer2::useErrPMaskToggled);
        QVERIFY(p.ui->UseErrPMask->isChecked());
        // useErrPMask() starts true, matching the box's default checked state.
        QVERIFY(p.useErrPMask());

        // No mask file could be read: the box still looks checked, but the mask is off.
        p.setUseErrPMaskEnabled(false);
        QVERIFY(p.ui->UseErrPMask->isChecked());
        QVERIFY(!p.useErrPMask());
        QCOMPARE(t.count(), 0);

        // Enabling the switch again sends nothing: the count only reaches 1 after the uncheck.
        p.setUseErrPMaskEnabled(true);
        p.setUseErrPMaskChecked(false);
        QCOMPARE(t.count(), 1);
        QCOMPARE(t.takeFirst().at(0).toBool(), false);
        QVERIFY(!p.useErrPMask());
        p.setUseErrPMaskChecked(false); // no change, no signal
        QCOMPARE(t.count(), 0);
        // A click turns the box from unchecked to checked, so the signal carries true.
        p.ui->UseErrPMask->click(); // by the user
        QCOMPARE(t.count(), 1);
        QCOMPARE(t.takeFirst().at(0).toBool(), true);
        QVERIFY(p.useErrPMask());

        p.setErrPMaskFileName("/data/bad.txt");
        QCOMPARE(p.ui->ErrPMaskFileName->text(), QString("/data/bad.txt"));
    }
#endif

    void collectQInfoOnlyLogs()
    {
        Analyzer2 p;
        // The capture starts after the panel is built, so only the messages from doCollectQInfo
        // are compared.
        qmk::test::DebugCapture cap;
        p.doCollectQInfo(AnalyzeCond(10, 10, 1, 1, 0, 0, 10, 10, -1, -1));
        QCOMPARE(cap.lines(), QStringList{"do collect Q Info"});
    }
};

QMK_TEST_MAIN(TestAnalyzer2)
#include "tst_analyzer2.moc"
