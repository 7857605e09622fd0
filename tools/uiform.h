#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

// A Designer form (.ui) as a tree of elements that can be edited by object name and written back in
// Designer's own layout, so that a form derived from another differs from it only where it was edited.
namespace uiform {

struct Node {
    enum class Kind { Element, Comment };
    Kind kind = Kind::Element;
    QString name;                                // the element's tag, or a comment's text
    QVector<QPair<QString, QString>> attributes; // in the file's order
    QString text;                                // the characters of an element that holds no element
    std::vector<Node> children;

    bool isElement(const QString &tag) const { return kind == Kind::Element && name == tag; }
    QString attribute(const QString &key) const;
    bool hasAttribute(const QString &key) const;
    void setAttribute(const QString &key, const QString &value); // appended when new
    void removeAttribute(const QString &key);
    // The first child element with this tag (and, when given, this "name" attribute), or null.
    Node *child(const QString &tag, const QString &nameAttr = QString());
    const Node *child(const QString &tag, const QString &nameAttr = QString()) const;
};

// Reads a form; false, with the reason (and line) in error, when it is no well-formed XML of elements.
bool read(const QByteArray &xml, Node &document, QString &error);
// Writes the tree as Designer does: UTF-8 declaration, one space of indent per level, an element's text on
// its own line, a newline at the end. A comment given as header goes before the root element.
QByteArray write(const Node &document, const QString &header = QString());

// Where an object sits: the element (widget, layout, spacer or action) and the element holding it.
struct Place {
    Node *parent = nullptr;
    size_t index = 0;
    Node *node() const { return parent ? &parent->children[index] : nullptr; }
};

// The object of this name (its "name" attribute on a widget, layout, spacer or action element); an empty
// place when there is none. More than one is a broken form: error says so.
Place findObject(Node &document, const QString &objectName, QString &error);

// Takes every node below parent (at any depth) that matches out of the tree, with all it holds; a match's
// own children are not searched. Returns how many were taken.
int removeWhere(Node &parent, const std::function<bool(const Node &)> &matches);

// Takes the object of this name out of the form, with the layout item that holds it; returns how many
// were taken (0 when there is none).
int removeObject(Node &document, const QString &objectName);

// The layout item (<item>) in layout that holds the object of this name directly, or null.
Node *itemOf(Node &layout, const QString &objectName);
// The object name an item holds (its widget, spacer or layout), or empty.
QString objectOfItem(const Node &item);

// Grid cell of an item; spans of 1 are written without their attribute, as Designer does.
struct Cell {
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
};
bool cellOf(const Node &item, Cell &cell);
void setCell(Node &item, const Cell &cell);
// Orders a grid's items by row, then column, as Designer saves them (the order sets the tab order).
void sortGridItems(Node &layout);

// The property element of this name among a widget's children, or null.
Node *property(Node &widget, const QString &name);

} // namespace uiform
