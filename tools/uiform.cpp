/*
 * Parses a Designer form into a Node tree with QXmlStreamReader, lets callers find and edit
 * objects by their name attribute, and writes the tree back with QXmlStreamWriter. read keeps
 * attributes in file order and drops the whitespace between child elements, which lets write lay
 * the file out again at one space of indent. findObject, removeObject, itemOf and objectOfItem
 * locate widgets, layouts, spacers and actions, while cellOf, setCell and sortGridItems handle
 * grid positions. Places and Node pointers point into children vectors, so any insertion into or
 * removal from such a vector invalidates them.
 */
#include "tools/uiform.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace uiform {

// Linear search in which the first match wins; an absent key gives a null QString, which compares
// equal to an empty one, so only hasAttribute tells the two apart.
QString Node::attribute(const QString &key) const
{
    for (const auto &a : attributes)
        if (a.first == key)
            return a.second;
    return QString();
}

bool Node::hasAttribute(const QString &key) const
{
    return std::any_of(attributes.cbegin(), attributes.cend(),
                       [&key](const auto &a) { return a.first == key; });
}

// An existing key keeps its position and only takes the new value, so the attribute order, and
// with it the written file, changes only when a new key is appended.
void Node::setAttribute(const QString &key, const QString &value)
{
    for (auto &a : attributes) {
        if (a.first == key) {
            a.second = value;
            return;
        }
    }
    attributes.append({key, value});
}

void Node::removeAttribute(const QString &key)
{
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&key](const auto &a) { return a.first == key; }),
                     attributes.end());
}

Node *Node::child(const QString &tag, const QString &nameAttr)
{
    // A null nameAttr matches any element of the tag; an empty one matches elements whose name is
    // empty or absent, since a missing attribute yields a null string, which equals an empty one.
    for (Node &c : children)
        if (c.isElement(tag) && (nameAttr.isNull() || c.attribute(QStringLiteral("name")) == nameAttr))
            return &c;
    return nullptr;
}

const Node *Node::child(const QString &tag, const QString &nameAttr) const
{
    return const_cast<Node *>(this)->child(tag, nameAttr);
}

namespace {

bool hasElementChildren(const Node &n)
{
    return std::any_of(n.children.cbegin(), n.children.cend(),
                       [](const Node &c) { return c.kind == Node::Kind::Element; });
}

void writeNode(QXmlStreamWriter &w, const Node &n)
{
    if (n.kind == Node::Kind::Comment) {
        w.writeComment(n.name);
        return;
    }
    w.writeStartElement(n.name);
    for (const auto &a : n.attributes)
        w.writeAttribute(a.first, a.second);
    // Children win over text; an element with neither is written empty, and text lying beside
    // children is not written.
    if (!n.children.empty()) {
        for (const Node &c : n.children)
            writeNode(w, c);
    } else if (!n.text.isEmpty()) {
        w.writeCharacters(n.text);
    }
    w.writeEndElement();
}

bool isObjectTag(const Node &n)
{
    return n.kind == Node::Kind::Element &&
           (n.name == QLatin1String("widget") || n.name == QLatin1String("layout") ||
            n.name == QLatin1String("spacer") || n.name == QLatin1String("action"));
}

void collectObjects(Node &parent, const QString &objectName, std::vector<Place> &found)
{
    // Depth-first, and it descends into matches too, so an object nested inside another of the
    // same name is found as well; each hit is recorded as its parent and index.
    for (size_t i = 0; i < parent.children.size(); ++i) {
        Node &c = parent.children[i];
        if (isObjectTag(c) && c.attribute(QStringLiteral("name")) == objectName)
            found.push_back(Place{&parent, i});
        collectObjects(c, objectName, found);
    }
}

bool intAttribute(const Node &n, const QString &key, int fallback, int &value)
{
    // An absent key gives the fallback, which counts as success only when it is non-negative: row
    // and column (fallback -1) are required, and spans default to 1. A key that is present but not
    // an integer fails.
    if (!n.hasAttribute(key)) {
        value = fallback;
        return fallback >= 0;
    }
    bool ok = false;
    value = n.attribute(key).toInt(&ok);
    return ok;
}

} // namespace

bool read(const QByteArray &xml, Node &document, QString &error)
{
    document = Node();
    QXmlStreamReader r(xml);
    // The open elements; each is the last child of the one before, and only the last gets children.
    std::vector<Node *> open{&document};
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node n;
            n.name = r.name().toString();
            for (const QXmlStreamAttribute &a : r.attributes())
                n.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            open.back()->children.push_back(std::move(n));
            // This pointer into the parent's vector stays valid: a vector grows only while its
            // owner is the deepest open node, and this child is popped before the parent receives
            // another child.
            open.push_back(&open.back()->children.back());
            break;
        }
        case QXmlStreamReader::EndElement: {
            Node &n = *open.back();
            if (hasElementChildren(n)) {
                // Whitespace between child elements is dropped; any other text beside them is an
                // error, e.g. <a>x<b/></a>.
                if (!n.text.trimmed().isEmpty()) {
                    error = QStringLiteral("line %1: <%2> mixes text and elements")
                                .arg(r.lineNumber())
                                .arg(n.name);
                    return false;
                }
                n.text.clear(); // the indentation between the children
            }
            open.pop_back();
            break;
        }
        case QXmlStreamReader::Characters:
            if (open.size() > 1)
                open.back()->text += r.text();
            break;
        case QXmlStreamReader::Comment: {
            Node c;
            c.kind = Node::Kind::Comment;
            c.name = r.text().toString();
            open.back()->children.push_back(std::move(c));
            break;
        }
        // These tokens are refused. The XML declaration arrives as StartDocument and falls to
        // default, since write emits its own.
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::DTD:
            error = QStringLiteral("line %1: unexpected %2").arg(r.lineNumber()).arg(r.tokenString());
            return false;
        default:
            break;
        }
    }
    if (r.hasError()) {
        error = QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString());
        return false;
    }
    if (!hasElementChildren(document)) {
        error = QStringLiteral("no root element");
        return false;
    }
    return true;
}

QByteArray write(const Node &document, const QString &header)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    if (!header.isEmpty())
        w.writeComment(header);
    for (const Node &c : document.children)
        writeNode(w, c);
    w.writeEndDocument();
    return out;
}

Place findObject(Node &document, const QString &objectName, QString &error)
{
    std::vector<Place> found;
    collectObjects(document, objectName, found);
    // A name found more than once fills error and yields an empty place; a name found nowhere also
    // yields an empty place but leaves error untouched.
    if (found.size() > 1) {
        error = QStringLiteral("%1 objects are named %2").arg(found.size()).arg(objectName);
        return Place();
    }
    return found.empty() ? Place() : found.front();
}

int removeWhere(Node &parent, const std::function<bool(const Node &)> &matches)
{
    int removed = 0;
    // i is not advanced after an erase, because the next sibling has moved into slot i; the erase
    // shifts the later siblings, so Places and pointers into this vector no longer hold.
    for (size_t i = 0; i < parent.children.size();) {
        Node &c = parent.children[i];
        if (matches(c)) {
            parent.children.erase(parent.children.begin() + std::ptrdiff_t(i));
            ++removed;
            continue;
        }
        removed += removeWhere(c, matches);
        ++i;
    }
    return removed;
}

int removeObject(Node &document, const QString &objectName)
{
    return removeWhere(document, [&objectName](const Node &c) {
        // An <item> matches when its direct object has the name, so a widget in a layout leaves
        // together with its item as a single removal; anywhere else, the object element itself
        // matches.
        return c.isElement(QStringLiteral("item"))
                   ? objectOfItem(c) == objectName
                   : isObjectTag(c) && c.attribute(QStringLiteral("name")) == objectName;
    });
}

QString objectOfItem(const Node &item)
{
    for (const Node &c : item.children)
        if (isObjectTag(c))
            return c.attribute(QStringLiteral("name"));
    return QString();
}

Node *itemOf(Node &layout, const QString &objectName)
{
    for (Node &c : layout.children)
        if (c.isElement(QStringLiteral("item")) && objectOfItem(c) == objectName)
            return &c;
    return nullptr;
}

bool cellOf(const Node &item, Cell &cell)
{
    // Stops at the first failure and leaves the later fields as they were; <item row="2"
    // column="1"> gives row 2, column 1 and spans of 1.
    return intAttribute(item, QStringLiteral("row"), -1, cell.row) &&
           intAttribute(item, QStringLiteral("column"), -1, cell.column) &&
           intAttribute(item, QStringLiteral("rowspan"), 1, cell.rowSpan) &&
           intAttribute(item, QStringLiteral("colspan"), 1, cell.columnSpan);
}

void setCell(Node &item, const Cell &cell)
{
    // Designer writes the cell first, in this order, and then the item's other attributes.
    static const QStringList kCellKeys{"row", "column", "rowspan", "colspan"};
    // Existing cell keys are replaced: Cell{2, 1, 1, 3} writes row="2" column="1" colspan="3",
    // followed by the item's other attributes in their order.
    QVector<QPair<QString, QString>> attrs{{"row", QString::number(cell.row)},
                                           {"column", QString::number(cell.column)}};
    if (cell.rowSpan != 1)
        attrs.append({"rowspan", QString::number(cell.rowSpan)});
    if (cell.columnSpan != 1)
        attrs.append({"colspan", QString::number(cell.columnSpan)});
    for (const auto &a : item.attributes)
        if (!kCellKeys.contains(a.first))
            attrs.append(a);
    item.attributes = attrs;
}

void sortGridItems(Node &layout)
{
    std::vector<size_t> positions;
    std::vector<Node> items;
    // Items are taken out and put back into the same slots, so comments and other non-item
    // children keep their places.
    for (size_t i = 0; i < layout.children.size(); ++i) {
        if (layout.children[i].isElement(QStringLiteral("item"))) {
            positions.push_back(i);
            items.push_back(std::move(layout.children[i]));
        }
    }
    // An item without a row gets the key (-1, 0), because intAttribute sets -1 before cellOf
    // stops, so it sorts before every placed item; equal cells keep their order through
    // stable_sort.
    const auto key = [](const Node &n) {
        Cell c;
        cellOf(n, c);
        return std::make_pair(c.row, c.column);
    };
    std::stable_sort(items.begin(), items.end(),
                     [&key](const Node &a, const Node &b) { return key(a) < key(b); });
    for (size_t k = 0; k < positions.size(); ++k)
        layout.children[positions[k]] = std::move(items[k]);
}

Node *property(Node &widget, const QString &name)
{
    return widget.child(QStringLiteral("property"), name);
}

} // namespace uiform
