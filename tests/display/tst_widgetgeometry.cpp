/*
 * Checks restoreWidgetGeometry's fallback for a name never saved (400 by 400 at 200,200, shown,
 * pop-up flag set), then that a size and hidden state saved by saveWidgetGeometry come back on
 * another widget.
 */
#include "tests/support/testsupport.h"

#include "display/widgetgeometry.h"

#include <QSettings>
#include <QWidget>

class TestWidgetGeometry : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void defaultsAndRoundTrip()
    {
        // Both formats point at the temporary folder, so the user's own settings are neither read
        // nor written.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tempPath());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tempPath());
        QWidget w;
        bool popUp = false;
        restoreWidgetGeometry(&w, QStringLiteral("NeverSaved"), popUp);
        QCOMPARE(w.size(), QSize(400, 400));
        QCOMPARE(w.pos(), QPoint(200, 200));
        QVERIFY(w.isVisible());
        QVERIFY(popUp);

        w.resize(321, 123);
        w.hide();
        saveWidgetGeometry(&w, QStringLiteral("Saved"), false);
        QWidget other;
        restoreWidgetGeometry(&other, QStringLiteral("Saved"), popUp);
        QCOMPARE(other.size(), QSize(321, 123));
        QVERIFY(!other.isVisible());
        QVERIFY(!popUp);
    }
};

QMK_TEST_MAIN(TestWidgetGeometry)
#include "tst_widgetgeometry.moc"
