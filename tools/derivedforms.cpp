#include "tools/derivedforms.h"

#include <QSet>

namespace derivedforms {

namespace {

using uiform::Cell;
using uiform::Node;

struct Placement {
    const char *object;
    Cell cell;
};

// The data-file panel of the 2023-10-10 build: with no exposure field the dark and background controls
// and the total-I0 pickers share one row, so the panel has five grid rows.
const Placement kDataPanel1010[] = {
    {"SelectI1Files", {0, 2, 1, 11}},
    {"line_10", {0, 13, 5, 1}},
    {"frame_4", {0, 14, 5, 1}},
    {"line_3", {1, 0, 1, 13}},
    {"UseI0", {2, 0}},
    {"SelectI0Files", {2, 2, 1, 11}},
    {"line_2", {3, 0, 1, 13}},
    {"FluoType", {4, 0}},
    {"line_8", {4, 1}},
    {"SelectDark", {4, 2}},
    {"ClearDark", {4, 3}},
    {"DarkFileName", {4, 4}},
    {"SelectBG", {4, 5}},
    {"ShowBG", {4, 6}},
    {"line_4", {4, 7}},
    {"label_12", {4, 8}},
    {"TotalI0ofI1XAFS", {4, 9}},
    {"label_13", {4, 10}},
    {"TotalI0ofI0XAFS", {4, 11}},
    {"horizontalSpacer", {4, 12}},
};

// The LCF frame's top row of the 2023-10-10 build, where "LCF as Old" and its spacer have gone.
const Placement kLcfTopRow1010[] = {
    {"AskAnalyze", {0, 1}},
    {"Progress", {0, 2}},
};

Node *rootWidget(Node &document, QString &error)
{
    Node *ui = document.child(QStringLiteral("ui"));
    Node *w = ui ? ui->child(QStringLiteral("widget")) : nullptr;
    if (!w)
        error = QStringLiteral("no <ui><widget> root");
    return w;
}

// The grid layout a widget holds directly.
Node *gridOf(Node &document, const QString &widget, QString &error)
{
    const uiform::Place p = uiform::findObject(document, widget, error);
    Node *w = p.node();
    if (!w || !w->isElement(QStringLiteral("widget"))) {
        if (error.isEmpty())
            error = QStringLiteral("no widget %1").arg(widget);
        return nullptr;
    }
    Node *grid = w->child(QStringLiteral("layout"));
    if (!grid || grid->attribute(QStringLiteral("class")) != QLatin1String("QGridLayout")) {
        error = QStringLiteral("%1 holds no grid layout").arg(widget);
        return nullptr;
    }
    return grid;
}

// How many elements name the object in their text (tab stops, buddies, connections).
int referencesTo(const Node &n, const QString &object, const QString &tag = QString())
{
    int found = 0;
    for (const Node &c : n.children) {
        if (c.kind == Node::Kind::Element && c.children.empty() && c.text == object &&
            (tag.isNull() || c.name == tag))
            ++found;
        found += referencesTo(c, object, tag);
    }
    return found;
}

// Takes the objects out with their layout items and tab stops; anything else that still names one of
// them (a buddy, a connection) would leave the form broken, so it stops the derivation.
bool removeObjects(Node &document, const QStringList &objects, QString &error)
{
    for (const QString &o : objects) {
        if (uiform::removeObject(document, o) != 1) {
            error = QStringLiteral("no single object %1 to remove").arg(o);
            return false;
        }
        uiform::removeWhere(
            document, [&o](const Node &c) { return c.isElement(QStringLiteral("tabstop")) && c.text == o; });
    }
    for (const QString &o : objects) {
        if (referencesTo(document, o) > 0) {
            error = QStringLiteral("%1 is removed but still named elsewhere in the form").arg(o);
            return false;
        }
    }
    return true;
}

bool overlaps(const Cell &a, const Cell &b)
{
    return a.row < b.row + b.rowSpan && b.row < a.row + a.rowSpan && a.column < b.column + b.columnSpan &&
           b.column < a.column + a.columnSpan;
}

// Puts the named items into their cells. With `whole`, the table must place every item of the grid: an
// item the table does not know has no cell in the derived layout.
bool placeInGrid(Node &grid, const Placement *begin, const Placement *end, bool whole, const QString &owner,
                 QString &error)
{
    QSet<QString> placed;
    for (const Placement *p = begin; p != end; ++p) {
        Node *item = uiform::itemOf(grid, QLatin1String(p->object));
        if (!item) {
            error = QStringLiteral("%1's grid holds no %2").arg(owner, QLatin1String(p->object));
            return false;
        }
        uiform::setCell(*item, p->cell);
        placed.insert(QLatin1String(p->object));
    }
    std::vector<std::pair<QString, Cell>> cells;
    for (const Node &c : grid.children) {
        if (!c.isElement(QStringLiteral("item")))
            continue;
        const QString name = uiform::objectOfItem(c);
        if (whole && !placed.contains(name)) {
            error = QStringLiteral("%1's grid holds %2, which the derived layout does not place")
                        .arg(owner, name);
            return false;
        }
        Cell cell;
        if (!uiform::cellOf(c, cell)) {
            error = QStringLiteral("%1's grid item %2 has no cell").arg(owner, name);
            return false;
        }
        for (const auto &other : cells) {
            if (overlaps(cell, other.second)) {
                error = QStringLiteral("%1 and %2 share a cell of %3's grid").arg(other.first, name, owner);
                return false;
            }
        }
        cells.emplace_back(name, cell);
    }
    uiform::sortGridItems(grid);
    return true;
}

bool setFormSize(Node &document, int width, int height, QString &error)
{
    Node *w = rootWidget(document, error);
    Node *geometry = w ? uiform::property(*w, QStringLiteral("geometry")) : nullptr;
    Node *rect = geometry ? geometry->child(QStringLiteral("rect")) : nullptr;
    Node *wd = rect ? rect->child(QStringLiteral("width")) : nullptr;
    Node *ht = rect ? rect->child(QStringLiteral("height")) : nullptr;
    if (!wd || !ht) {
        if (error.isEmpty())
            error = QStringLiteral("the form has no geometry");
        return false;
    }
    wd->text = QString::number(width);
    ht->text = QString::number(height);
    return true;
}

// Takes a property off a widget; a form edit that drops it first stops the derivation.
bool removeProperty(Node &document, const QString &object, const QString &name, QString &error)
{
    const uiform::Place p = uiform::findObject(document, object, error);
    Node *w = p.node();
    if (!w || uiform::removeWhere(*w, [&name](const Node &c) {
                  return c.isElement(QStringLiteral("property")) &&
                         c.attribute(QStringLiteral("name")) == name;
              }) != 1) {
        if (error.isEmpty())
            error = QStringLiteral("%1 has no single property %2 to remove").arg(object, name);
        return false;
    }
    return true;
}

// Sets a string property (a text, a tool tip) that the widget already has.
bool setString(Node &document, const QString &object, const QString &name, const QString &value,
               QString &error)
{
    const uiform::Place p = uiform::findObject(document, object, error);
    Node *prop = p.node() ? uiform::property(*p.node(), name) : nullptr;
    Node *string = prop ? prop->child(QStringLiteral("string")) : nullptr;
    if (!string) {
        if (error.isEmpty())
            error = QStringLiteral("%1 has no string property %2").arg(object, name);
        return false;
    }
    string->text = value;
    return true;
}

// Adds a widget, written as Designer writes it, as a new item of the grid (placed by placeInRow).
bool addToGrid(Node &grid, const QByteArray &widgetXml, QString &error)
{
    Node parsed;
    if (!uiform::read(widgetXml, parsed, error))
        return false;
    Node item;
    item.name = QStringLiteral("item");
    item.children.push_back(parsed.children.front());
    const QString name = uiform::objectOfItem(item);
    if (uiform::itemOf(grid, name)) {
        error = QStringLiteral("the grid already holds %1").arg(name);
        return false;
    }
    grid.children.push_back(std::move(item));
    return true;
}

// Places the grid's items in one row, one column each in the order given; a null leaves a column empty.
// Every item of the grid must be named.
bool placeInRow(Node &grid, int row, const std::vector<const char *> &columns, const QString &owner,
                QString &error)
{
    std::vector<Placement> placements;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c])
            placements.push_back({columns[c], {row, int(c)}});
    return placeInGrid(grid, placements.data(), placements.data() + placements.size(), true, owner, error);
}

} // namespace

const std::vector<Derivation> &derivations()
{
    static const std::vector<Derivation> all{
        {QStringLiteral("b20231010"), QStringLiteral("Body.ui"), deriveBody1010},
        {QStringLiteral("b20231010"), QStringLiteral("Analyzer.ui"), deriveAnalyzer1010},
        {QStringLiteral("b20231017"), QStringLiteral("SelectDataFiles.ui"), deriveSelectDataFiles1017},
        {QStringLiteral("b20231010"), QStringLiteral("SelectDataFiles.ui"), deriveSelectDataFiles1010},
        {QStringLiteral("b20231005"), QStringLiteral("SelectDataFiles.ui"), deriveSelectDataFiles1005},
        {QStringLiteral("b20231005"), QStringLiteral("CalibCtrl.ui"), deriveCalibCtrl1005},
        {QStringLiteral("b20231017"), QStringLiteral("Analyzer2.ui"), deriveAnalyzer2_1017},
    };
    return all;
}

bool deriveBody1010(Node &document, QString &error)
{
    if (!removeObjects(document, {"label_19", "DarkExpTime", "label_18"}, error))
        return false;
    if (!setFormSize(document, 986, 993, error))
        return false;
    const uiform::Place dark = uiform::findObject(document, QStringLiteral("DarkFileName"), error);
    if (!dark.node()) {
        if (error.isEmpty())
            error = QStringLiteral("no widget DarkFileName");
        return false;
    }
    // A plain label: without the property the label has no frame.
    if (!removeProperty(document, QStringLiteral("DarkFileName"), QStringLiteral("frameShape"), error))
        return false;
    Node *grid = gridOf(document, QStringLiteral("frame_7"), error);
    return grid && placeInGrid(*grid, std::begin(kDataPanel1010), std::end(kDataPanel1010), true,
                               QStringLiteral("frame_7"), error);
}

bool deriveAnalyzer1010(Node &document, QString &error)
{
    Node *grid = gridOf(document, QStringLiteral("frame_11"), error);
    if (!grid)
        return false;
    Node *old = uiform::itemOf(*grid, QStringLiteral("OldLCF"));
    Cell oldCell;
    if (!old || !uiform::cellOf(*old, oldCell)) {
        error = QStringLiteral("frame_11's grid holds no OldLCF");
        return false;
    }
    // The spacer beside the box: the one spacer of its row.
    QString spacer;
    for (const Node &c : grid->children) {
        Cell cell;
        if (!c.isElement(QStringLiteral("item")) || !c.child(QStringLiteral("spacer")) ||
            !uiform::cellOf(c, cell) || cell.row != oldCell.row)
            continue;
        if (!spacer.isEmpty()) {
            error = QStringLiteral("OldLCF's row holds more than one spacer");
            return false;
        }
        spacer = uiform::objectOfItem(c);
    }
    if (spacer.isEmpty()) {
        error = QStringLiteral("OldLCF's row holds no spacer");
        return false;
    }
    return removeObjects(document, {QStringLiteral("OldLCF"), spacer}, error) &&
           placeInGrid(*grid, std::begin(kLcfTopRow1010), std::end(kLcfTopRow1010), false,
                       QStringLiteral("frame_11"), error);
}

QByteArray deriveFile(const Derivation &d, const QByteArray &source, QString &error)
{
    Node document;
    if (!uiform::read(source, document, error) || !d.derive(document, error)) {
        error = QStringLiteral("forms/%1: %2").arg(d.form, error);
        return QByteArray();
    }
    return uiform::write(document,
                         QStringLiteral(" Derived from forms/%1 by derive-forms (tools/deriveforms.cpp): "
                                        "edit that form and run the tool, not this file. ")
                             .arg(d.form));
}

namespace {

// A control of the data-file row as Designer writes it: its text, the row's size policy, then the
// property that sets it apart ("checked" or "maximumSize").
QByteArray rowControl(const char *cls, const char *name, const char *text, const QString &last)
{
    return QStringLiteral(R"(<widget class="%1" name="%2">
 <property name="text"><string>%3</string></property>
 <property name="sizePolicy">
  <sizepolicy hsizetype="Maximum" vsizetype="Fixed">
   <horstretch>0</horstretch><verstretch>0</verstretch>
  </sizepolicy>
 </property>
 %4
</widget>)")
        .arg(QLatin1String(cls), QLatin1String(name), QString::fromUtf8(text).toHtmlEscaped(), last)
        .toUtf8();
}

const QString kChecked = QStringLiteral(R"(<property name="checked"><bool>true</bool></property>)");

QString maximumWidth(int width)
{
    return QStringLiteral(R"(<property name="maximumSize"><size><width>%1</width>)"
                          R"(<height>16777215</height></size></property>)")
        .arg(width);
}

// The 2023-10-17 data-file row holds these controls itself; the current build has them in its
// additional-setup window.
QByteArray showLatest()
{
    return rowControl("QCheckBox", "ShowLatest", "Show Latest", kChecked);
}
QByteArray ignoreLiveFiles()
{
    return rowControl("QCheckBox", "IgnoreLiveFiles", "Ign. 'Live'", kChecked);
}
QByteArray setDA()
{
    return rowControl("QPushButton", "SetDA", "Set DA.", maximumWidth(60));
}
QByteArray clearDA()
{
    return rowControl("QPushButton", "ClearDA", "CLR", maximumWidth(30));
}
// The 2023-10-05 row ends in an empty label where the later ones set the "Ign. 'Live'" group off by a line.
const char kRowEnd1005[] = R"(<widget class="QLabel" name="label_2">
 <property name="text"><string/></property>
</widget>)";

Node *rowGrid(Node &document, QString &error)
{
    Node *w = rootWidget(document, error);
    Node *grid = w ? w->child(QStringLiteral("layout")) : nullptr;
    if (w && !grid)
        error = QStringLiteral("the row holds no layout");
    return grid;
}

} // namespace

bool deriveSelectDataFiles1017(Node &document, QString &error)
{
    Node *grid = rowGrid(document, error);
    if (!grid || !removeObjects(document, {QStringLiteral("AdditionalSetup")}, error) ||
        !setString(document, QStringLiteral("label"), QStringLiteral("text"), QStringLiteral("Eng."), error))
        return false;
    for (const QByteArray &w : {showLatest(), ignoreLiveFiles(), setDA(), clearDA()})
        if (!addToGrid(*grid, w, error))
            return false;
    return placeInRow(*grid, 0,
                      {"Select",  "LoadNewFiles",    "AddFiles", "Clear",           "Selected",  "label_2",
                       "ExpTime", "label_5",         "label_3",  "CutFirst",        "SkipLabel", "Skip",
                       "label_4", "CutLast",         "Count",    "ShowLatest",      nullptr,     "line",
                       "label",   "EngOfFilesSetup", "line_2",   "IgnoreLiveFiles", "SetDA",     "ClearDA"},
                      QStringLiteral("SelectDataFiles"), error);
}

bool deriveSelectDataFiles1010(Node &document, QString &error)
{
    if (!deriveSelectDataFiles1017(document, error))
        return false;
    Node *grid = rowGrid(document, error);
    return grid && removeObjects(document, {"label_2", "ExpTime", "label_5"}, error) &&
           placeInRow(
               *grid, 0,
               {"Select",    "LoadNewFiles", "AddFiles", "Selected",        "label_3", "CutFirst",
                "SkipLabel", "Skip",         "label_4",  "CutLast",         "Count",   "ShowLatest",
                "Clear",     "line",         "label",    "EngOfFilesSetup", "line_2",  "IgnoreLiveFiles",
                "SetDA",     "ClearDA"},
               QStringLiteral("SelectDataFiles"), error);
}

bool deriveSelectDataFiles1005(Node &document, QString &error)
{
    if (!deriveSelectDataFiles1010(document, error))
        return false;
    Node *grid = rowGrid(document, error);
    return grid && removeObjects(document, {"line_2"}, error) && addToGrid(*grid, kRowEnd1005, error) &&
           placeInRow(*grid, 0, {"Select",          "LoadNewFiles",    "AddFiles", "Selected", "label_3",
                                 "CutFirst",        "SkipLabel",       "Skip",     "label_4",  "CutLast",
                                 "Count",           "ShowLatest",      "Clear",    "line",     "label",
                                 "EngOfFilesSetup", "IgnoreLiveFiles", "SetDA",    "ClearDA",  "label_2"},
                      QStringLiteral("SelectDataFiles"), error);
}

bool deriveCalibCtrl1005(Node &document, QString &error)
{
    return removeProperty(document, QStringLiteral("CalibTypeDMidX"), QStringLiteral("toolTip"), error) &&
           removeProperty(document, QStringLiteral("CalibTypeInnerP"), QStringLiteral("toolTip"), error);
}

bool deriveAnalyzer2_1017(Node &document, QString &error)
{
    // Without bad-pixel lists there is no mask switch, nor the frame that holds it.
    return removeObjects(document, {"Frame_5"}, error);
}

} // namespace derivedforms
