#include "tests/support/testsupport.h"

#include "images/fieldtext.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolTip>

namespace {

const QString kFormTip = QStringLiteral("<html><head/><body><p>Expected Absorption Edge.</p></body></html>");

// A right-aligned field with a tool tip, as the forms make them, shown at the given width.
std::unique_ptr<QLineEdit> formField(int width)
{
    auto e = std::make_unique<QLineEdit>();
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setToolTip(kFormTip);
    e->setFixedWidth(width);
    e->show();
    return e;
}

// Where QLineEdit draws its cursor after painting `text` with the cursor at the end: it scrolls the text
// only when the text does not fit, so the cursor then sits further left than in a field wide enough.
int cursorXAtEnd(QLineEdit &e, const QString &text)
{
    e.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    e.setText(text);
    e.grab();
    return e.inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
}

// What a path list's owner does with the list's signals blocked.
enum PathChange { Select, Rename, RemoveBefore };

// The tool tip as a pointer resting on the widget brings it up.
QString tipOnHover(QWidget *w)
{
    const QPoint at = w->rect().center();
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &e);
    QToolTip::hideText();
    return w->toolTip();
}

} // namespace

// Number fields: widths that hold a text, and texts written so that a number is never cut on its left.
class TestFieldText : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // The width the helper asks for is exactly the one at which QLineEdit stops scrolling the text.
    void widthHoldingAgreesWithTheLineEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("energy") << "12657.8";
        QTest::newRow("signed") << "-2.08386";
        QTest::newRow("exponent") << "-1.23457e-05";
        QTest::newRow("one digit") << "7";
    }
    void widthHoldingAgreesWithTheLineEdit()
    {
        QFETCH(QString, text);
        QLineEdit wide;
        wide.setFixedWidth(1000);
        wide.show();
        const int unscrolled = cursorXAtEnd(wide, text);

        QLineEdit e;
        e.show();
        const int w = fieldWidthHolding(&e, text);
        e.setFixedWidth(w);
        QVERIFY(fieldHolds(&e, text));
        QCOMPARE(cursorXAtEnd(e, text), unscrolled);
        e.setFixedWidth(w - 1);
        QVERIFY(!fieldHolds(&e, text));
        QVERIFY(cursorXAtEnd(e, text) < unscrolled);
    }

    void reserveWidensAFieldCappedByItsForm()
    {
        QLineEdit e;
        e.setMaximumWidth(30);
        reserveFieldWidth(&e, kLongestSigned);
        QCOMPARE(e.minimumWidth(), fieldWidthHolding(&e, kLongestSigned));
        QVERIFY(e.maximumWidth() >= e.minimumWidth());
        e.setMaximumWidth(2000);
        reserveFieldWidth(&e, QStringLiteral("1"));
        QCOMPARE(e.maximumWidth(), 2000); // a roomier form keeps its width
        QCOMPARE(e.minimumWidth(), fieldWidthHolding(&e, kLongestSigned));
    }

    void textThatFitsKeepsTheFormsAlignmentAndTip()
    {
        auto e = formField(200);
        setFieldNumber(e.get(), 12657.8);
        QCOMPARE(e->text(), QStringLiteral("12657.8"));
        QCOMPARE(e->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(e->toolTip(), kFormTip);
    }

    // Values whose start was lost in fields too narrow for them: 1.30582 read as "0582", -2.08386 as "8386".
    void textThatDoesNotFitShowsItsStart_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("jump") << 1.30582;
        QTest::newRow("negative shift") << -2.08386;
    }
    void textThatDoesNotFitShowsItsStart()
    {
        QFETCH(double, value);
        const QString text = fieldText(value);
        auto e = formField(30);
        setFieldNumber(e.get(), value);
        QCOMPARE(e->text(), text);
        QCOMPARE(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QCOMPARE(e->cursorPosition(), 0);
        QVERIFY(e->toolTip().contains(text));
        QVERIFY(e->toolTip().contains(QStringLiteral("Expected Absorption Edge.")));

        // Given room, the number is right-aligned again and the tip is the form's.
        e->setFixedWidth(fieldWidthHolding(e.get(), text));
        QCOMPARE(e->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(e->toolTip(), kFormTip);
        // And squeezed, it falls back to showing its start.
        e->setFixedWidth(30);
        QCOMPARE(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }

    void shortenedTextShowsTheWholeValueInItsTip()
    {
        auto e = formField(200);
        setFieldNumberCut(e.get(), -0.000123456, 5);
        QCOMPARE(e->text(), QStringLiteral("-0.00"));
        QVERIFY(e->toolTip().contains(QStringLiteral("-0.000123456")));
        QCOMPARE(e->alignment(), Qt::AlignRight | Qt::AlignVCenter);

        // What the user types stands for itself: the old whole value no longer goes with it.
        e->setText(QStringLiteral("12"));
        e->setFixedWidth(201);
        QCOMPARE(e->toolTip(), kFormTip);
    }

    void fieldWithoutTipGetsTheValueAlone()
    {
        QLineEdit e;
        e.setFixedWidth(30);
        e.show();
        setFieldText(&e, QStringLiteral("123456789.5"));
        QCOMPARE(e.toolTip(), QStringLiteral("<p>123456789.5</p>"));
        setFieldText(&e, QStringLiteral("1"));
        QVERIFY(e.toolTip().isEmpty());
    }

    // A path list's tool tip names the path it shows, also when its owner changed it with the list's
    // signals blocked: by the time the tip comes up, and as soon as the list is drawn.
    void pathTipFollowsTheShownPath_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("selected, tip") << int(Select) << false;
        QTest::newRow("selected, drawn") << int(Select) << true;
        QTest::newRow("renamed") << int(Rename) << false;
        QTest::newRow("one before removed") << int(RemoveBefore) << true;
    }
    void pathTipFollowsTheShownPath()
    {
        QFETCH(int, change);
        QFETCH(bool, drawn);
        QComboBox combo;
        showPathEnds(&combo, 8, QStringLiteral("Cu_K_XANES_8979_00eV.tif"));
        combo.addItems({"/d/cu_8960_00eV.tif", "/d/cu_8979_00eV.tif", "/d/cu_8987_00eV.tif"});
        combo.show();
        QCOMPARE(combo.toolTip(), QString("/d/cu_8960_00eV.tif"));
        {
            const QSignalBlocker quiet(&combo);
            if (change == Select)
                combo.setCurrentIndex(2);
            else if (change == Rename)
                combo.setItemText(0, "/d/cu_8961_00eV.tif");
            else
                combo.removeItem(0);
        }
        if (drawn) {
            combo.grab();
            QCOMPARE(combo.toolTip(), combo.currentText());
        }
        QCOMPARE(tipOnHover(&combo), combo.currentText());
    }
};

QMK_TEST_MAIN(TestFieldText)
#include "tst_fieldtext.moc"
