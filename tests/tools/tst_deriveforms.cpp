#include "tools/derivedforms.h"

#include "tests/support/testsupport.h"

#include <QFile>

#include <algorithm>

using uiform::Node;

namespace {

QByteArray currentForm(const QString &name)
{
    QFile f(QStringLiteral(QMK_SOURCE_DIR "/forms/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const derivedforms::Derivation &derivationOf(const QString &form)
{
    for (const derivedforms::Derivation &d : derivedforms::derivations())
        if (d.form == form)
            return d;
    static const derivedforms::Derivation none{};
    return none;
}

Node parsed(const QByteArray &xml)
{
    Node n;
    QString error;
    if (!uiform::read(xml, n, error))
        qWarning("%s", qPrintable(error));
    return n;
}

Node &objectIn(Node &document, const QString &name)
{
    QString error;
    Node *n = uiform::findObject(document, name, error).node();
    Q_ASSERT(n);
    return *n;
}

// The grid a widget holds, as (object, cell) in the file's order.
QStringList gridOf(Node &document, const QString &widget)
{
    QStringList l;
    for (const Node &item : objectIn(document, widget).child("layout")->children) {
        uiform::Cell c;
        if (item.isElement("item") && uiform::cellOf(item, c))
            l << QStringLiteral("%1 %2,%3 %4x%5")
                     .arg(uiform::objectOfItem(item))
                     .arg(c.row)
                     .arg(c.column)
                     .arg(c.rowSpan)
                     .arg(c.columnSpan);
    }
    return l;
}

// One element written as XML.
Node element(const char *xml)
{
    return parsed(xml).children.front();
}

// A copy of an item of owner's grid, holding its object under another name, added in another cell.
void addCopy(Node &document, const QString &owner, const QString &original, const QString &name,
             uiform::Cell cell)
{
    Node *grid = objectIn(document, owner).child("layout");
    Node item = *uiform::itemOf(*grid, original);
    item.children.front().setAttribute("name", name);
    uiform::setCell(item, cell);
    grid->children.push_back(item);
}

// The ways a later edit of the current forms can move things that the derivation must still follow or
// must refuse.
enum class Edit {
    None,
    PanelInScrollArea,   // frame_7 moved into a scroll area, its grid items in reverse order
    NewItemInPanel,      // a widget added to frame_7's grid
    ExposureFieldGone,   // DarkExpTime no longer in the form
    BuddyOfRemovedField, // a remaining label names DarkExpTime as its buddy
    SecondSpacerBesideOldLcf,
    NewWidgetInRow, // a widget added to the data-file row
    MethodTipGone,  // the calibration method button without the tool tip the derivation takes off
};

void apply(Edit e, Node &document)
{
    switch (e) {
    case Edit::None:
        break;
    case Edit::PanelInScrollArea: {
        QString error;
        const uiform::Place p = uiform::findObject(document, "frame_7", error);
        Node panel = *p.node();
        Node *grid = panel.child("layout");
        std::reverse(grid->children.begin(), grid->children.end());
        Node scroll = element(R"(<widget class="QScrollArea" name="panelScroll">
                                  <widget class="QWidget" name="scrollContents">
                                   <layout class="QVBoxLayout" name="scrollLayout"><item/></layout>
                                  </widget>
                                 </widget>)");
        scroll.children.front().children.front().children.front().children.push_back(panel);
        *p.node() = scroll;
        break;
    }
    case Edit::NewItemInPanel:
        addCopy(document, "frame_7", "UseI0", "UseI0Too", {5, 0});
        break;
    case Edit::ExposureFieldGone:
        uiform::removeObject(document, "DarkExpTime");
        break;
    case Edit::BuddyOfRemovedField:
        objectIn(document, "label_12")
            .children.push_back(
                element(R"(<property name="buddy"><cstring>DarkExpTime</cstring></property>)"));
        break;
    case Edit::SecondSpacerBesideOldLcf:
        addCopy(document, "frame_11", "horizontalSpacer", "anotherSpacer", {0, 5});
        break;
    case Edit::NewWidgetInRow: {
        Node *grid = document.children.front().child("widget")->child("layout");
        Node item = *uiform::itemOf(*grid, "Count");
        item.children.front().setAttribute("name", "Count2");
        uiform::setCell(item, {0, 21});
        grid->children.push_back(item);
        break;
    }
    case Edit::MethodTipGone:
        uiform::removeWhere(objectIn(document, "CalibTypeInnerP"), [](const Node &c) {
            return c.isElement("property") && c.attribute("name") == "toolTip";
        });
        break;
    }
}

} // namespace
Q_DECLARE_METATYPE(Edit)

class TestDeriveForms : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // A form read and written back without an edit keeps every text, attribute order, comment and empty
    // element, so a derived form differs from its source only where it was edited.
    void writesBackWhatItRead()
    {
        const QByteArray form = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Panel</class>
 <widget class="QFrame" name="Panel">
  <!-- kept -->
  <property name="toolTip">
   <string>a &lt;b&gt; &amp; &quot;c&quot;</string>
  </property>
  <layout class="QGridLayout" name="grid">
   <item row="0" column="1" colspan="2" alignment="Qt::AlignLeft">
    <widget class="QLabel" name="blank">
     <property name="text">
      <string> </string>
     </property>
     <property name="styleSheet">
      <string notr="true">a: b;</string>
     </property>
     <property name="whatsThis">
      <string/>
     </property>
    </widget>
   </item>
  </layout>
 </widget>
 <resources/>
 <connections/>
</ui>
)";
        Node n;
        QString error;
        QVERIFY2(uiform::read(form, n, error), qPrintable(error));
        QCOMPARE(uiform::write(n), form);
        QVERIFY(!uiform::read("<ui><widget></ui>", n, error));
        QVERIFY(error.startsWith("line 1"));
    }

    // The derivation goes by object names and grid cells: the panel moved into a scroll area with its
    // items in another order derives the same grid, sorted by cell as Designer writes it.
    void followsThePanelWhereverItIs()
    {
        const derivedforms::Derivation &d = derivationOf("Body.ui");
        Node plain = parsed(currentForm("Body.ui"));
        Node moved = plain;
        apply(Edit::PanelInScrollArea, moved);
        QString error;
        QVERIFY2(d.derive(plain, error), qPrintable(error));
        QVERIFY2(d.derive(moved, error), qPrintable(error));
        const QStringList grid = gridOf(plain, "frame_7");
        QCOMPARE(gridOf(moved, "frame_7"), grid);
        QCOMPARE(grid.first(), QString("SelectI1Files 0,2 1x11"));
        QCOMPARE(grid.mid(7).join(" | "),
                 QString("FluoType 4,0 1x1 | line_8 4,1 1x1 | SelectDark 4,2 1x1 | ClearDark 4,3 1x1 | "
                         "DarkFileName 4,4 1x1 | SelectBG 4,5 1x1 | ShowBG 4,6 1x1 | line_4 4,7 1x1 | "
                         "label_12 4,8 1x1 | TotalI0ofI1XAFS 4,9 1x1 | label_13 4,10 1x1 | "
                         "TotalI0ofI0XAFS 4,11 1x1 | horizontalSpacer 4,12 1x1"));
    }

    // An edit of the current form that the derivation cannot place stops it with the reason, rather than
    // producing a form with an object in no cell or a dangling name.
    void refusesWhatItCannotFollow_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("current main window") << "Body.ui" << Edit::None << "";
        QTest::newRow("current analysis panel") << "Analyzer.ui" << Edit::None << "";
        QTest::newRow("a new widget in the panel's grid")
            << "Body.ui" << Edit::NewItemInPanel << "frame_7's grid holds UseI0Too";
        QTest::newRow("the exposure field gone") << "Body.ui" << Edit::ExposureFieldGone << "DarkExpTime";
        QTest::newRow("a buddy of the removed field")
            << "Body.ui" << Edit::BuddyOfRemovedField << "DarkExpTime is removed but still named";
        QTest::newRow("two spacers beside LCF as Old")
            << "Analyzer.ui" << Edit::SecondSpacerBesideOldLcf << "more than one spacer";
        QTest::newRow("current data-file row") << "SelectDataFiles.ui" << Edit::None << "";
        QTest::newRow("current calibration panel") << "CalibCtrl.ui" << Edit::None << "";
        QTest::newRow("a new widget in the data-file row")
            << "SelectDataFiles.ui" << Edit::NewWidgetInRow << "grid holds Count2";
        QTest::newRow("a method tool tip gone")
            << "CalibCtrl.ui" << Edit::MethodTipGone << "CalibTypeInnerP has no single property toolTip";
    }
    void refusesWhatItCannotFollow()
    {
        QFETCH(QString, form);
        QFETCH(Edit, edit);
        QFETCH(QString, reason);
        Node n = parsed(currentForm(form));
        apply(edit, n);
        QString error;
        const bool derived = derivationOf(form).derive(n, error);
        QCOMPARE(derived, reason.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

QMK_TEST_GUILESS_MAIN(TestDeriveForms)
#include "tst_deriveforms.moc"
