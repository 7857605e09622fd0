/*
 * Splits the lines of the program's text formats into pieces and formats text back. It handles
 * comments after an unquoted #, blank- or quote-delimited items, backslash continuation marks,
 * keyed values in lines and byte headers, and CSV fields, and it also pads, groups thousands and
 * quotes. No state is shared but the constant blank pad and quote character. The take functions
 * return the rest of the line, so callers loop until it is empty, as itemsAfterKey and splitItems
 * do.
 */
#include "core/textline.h"

#include "core/diagnostics.h"

#include <QDebug>

// blanks and padRight pad by at most these 101 characters; a longer request still gets 101.
const QString BlankPad(101, QLatin1Char(' '));

namespace {

// ASCII whitespace only (the \s class without Unicode properties): an ideographic space is an ordinary
// character in items.
bool isBlank(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

int firstNonBlank(const QString &s, int from = 0)
{
    for (int i = from; i < s.size(); ++i) {
        if (!isBlank(s.at(i)))
            return i;
    }
    return -1;
}

int lastNonBlank(const QString &s)
{
    for (int i = s.size() - 1; i >= 0; --i) {
        if (!isBlank(s.at(i)))
            return i;
    }
    return -1;
}

int firstBlank(const QString &s, int from)
{
    for (int i = from; i < s.size(); ++i) {
        if (isBlank(s.at(i)))
            return i;
    }
    return -1;
}

const QChar kQuote(QLatin1Char('"'));

// The line as the quoting messages show it: a long one is cut, since a line of many such items would
// otherwise be written whole once per item.
QString lineInMessage(const QString &line)
{
    constexpr int kShown = 200;
    if (line.size() <= kShown)
        return line;
    // Cutting after a high surrogate would split a character in two, so the cut moves back one and
    // the message holds 199 characters.
    const int n = line.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    return line.left(n) + QStringLiteral("...");
}

} // namespace

QString splitComment(const QString &line, QString &comment)
{
    bool inside = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Double quote and apostrophe share one state: either opens, either closes.
        if (c == kQuote || c == QLatin1Char('\'')) {
            // In x "it's" # note the apostrophe closes what the quote opened and the last quote
            // opens again, so the # counts as quoted and no comment is cut.
            inside = !inside;
        } else if (c == QLatin1Char('#') && !inside) {
            // The comment gets the text after the #, the returned part the text before it, neither
            // trimmed.
            comment = line.mid(i + 1);
            return line.left(i);
        }
    }
    return line;
}

QString removeComment(const QString &line)
{
    QString ignored;
    return splitComment(line, ignored);
}

QString takeComment(QString &line)
{
    QString comment;
    line = splitComment(line, comment);
    return comment;
}

bool isBlankLine(const QString &line)
{
    // simplified trims any Unicode whitespace, unlike isBlankText's ASCII test; a line holding
    // only a comment counts as blank.
    return removeComment(line).simplified().isEmpty();
}

bool isBlankText(const QString &text)
{
    return firstNonBlank(text) < 0;
}

QString takeItem(const QString &line, QString &item)
{
    const int a = firstNonBlank(line);
    if (a < 0) {
        item.clear();
        return QString();
    }
    if (line.at(a) == kQuote) {
        const int d = line.indexOf(kQuote, a + 1);
        if (d >= 0) {
            item = line.mid(a + 1, d - a - 1);
            // The rest starts right after the closing quote: "a"b gives item a and rest b.
            return line.mid(d + 1);
        }
        qCDebug(lcQmk).noquote() << QStringLiteral(
                                        "In a line [%1] item is started from quote but not ended by quote")
                                        .arg(lineInMessage(line));
        // An unclosed quote takes the rest of the line as the item and returns an empty rest,
        // which ends a caller's loop.
        item = line.mid(a + 1);
        return QString();
    }
    const int c = firstBlank(line, a);
    QString rest;
    if (c >= 0) {
        item = line.mid(a, c - a);
        rest = line.mid(c);
    } else {
        item = line.mid(a);
    }
    // The trailing quote is only reported; the item keeps it.
    if (item.endsWith(kQuote))
        qCDebug(lcQmk).noquote() << QStringLiteral(
                                        "In a line [%1] item is started from not quote but ended by quote")
                                        .arg(lineInMessage(line));
    return rest;
}

bool cutContinuation(QString &line)
{
    const int p = lastNonBlank(line);
    if (p < 0 || line.at(p) != QLatin1Char('\\'))
        return false;
    line.truncate(p);
    return true;
}

QString withoutContinuation(const QString &line)
{
    QString copy = line;
    if (cutContinuation(copy))
        cutContinuation(copy);
    return copy;
}

bool startsWithKey(const QString &line, const QString &key)
{
    return line.startsWith(key, Qt::CaseSensitive);
}

QStringList itemsAfterKey(const QString &line, const QString &key)
{
    QStringList list;
    QString rest = line.mid(key.size());
    QString item;
    while (!rest.isEmpty()) {
        rest = takeItem(rest, item);
        // Empty items are kept: "key a " yields {"a", ""}, since the trailing blank gives a last,
        // empty item.
        list.append(item);
    }
    return list;
}

bool matchCommand(const QString &line, QStringList &items, int n, const QString &key)
{
    if (!startsWithKey(line, key))
        return false;
    items = itemsAfterKey(line, key);
    // n is a least count; items is filled whenever the key matched, even when false is returned.
    return items.size() >= n;
}

QStringList splitItems(const QString &line)
{
    QStringList list;
    QString rest = line;
    QString item;
    while (!rest.isEmpty()) {
        rest = takeItem(rest, item);
        // Unlike itemsAfterKey, empty items, a quoted "" among them, are dropped.
        if (!item.isEmpty())
            list.append(item);
    }
    return list;
}

QString headerValue(const QByteArray &header, const QString &key, char separator, const QString &defaultValue)
{
    const QByteArray k = key.toLatin1();
    const int at = header.indexOf(k);
    if (at < 0)
        return defaultValue;
    const int start = at + k.size();
    const int s = header.indexOf(separator, at);
    // A separator inside the key itself would end the value before it starts.
    const int end = (s >= start) ? s : (s < 0 ? header.size() : start);
    QByteArray value = header.mid(start, end - start);
    const int nul = value.indexOf('\0');
    // The value ends at its first NUL byte.
    if (nul >= 0)
        value.truncate(nul);
    return QString::fromUtf8(value);
}

QString takeValueAfterKey(const QString &line, const QString &key, QString &item, const QString &separator)
{
    const int at = line.indexOf(key);
    if (at < 0) {
        item.clear();
        return line;
    }
    int i = at + key.size();
    if (separator.size() != 1) {
        // A separator that is not one character makes the whole rest after the key the item.
        item = line.mid(i);
        return QString();
    }
    const QChar sep = separator.at(0);
    // Leading separators are skipped: "k:::v:w" with key "k" and ':' gives item v, and the
    // returned rest ":w" keeps its separator.
    while (i < line.size() && line.at(i) == sep)
        ++i;
    const int end = line.indexOf(sep, i);
    if (end < 0) {
        item = line.mid(i);
        return QString();
    }
    item = line.mid(i, end - i);
    return line.mid(end);
}

QString withThousandsSep(const QString &number)
{
    QString text = number;
    // A leading sign is not a digit: "-123.5" stays as it is.
    const int start = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    int n = text.indexOf(QLatin1Char('.'));
    if (n < 0)
        n = text.size();
    // "1234567.89" inserts at 4 then at 1, giving "1,234,567.89"; "-1234" gives "-1,234".
    while (n - start > 3) {
        n -= 3;
        text.insert(n, QLatin1Char(','));
    }
    return text;
}

QString blanks(int n)
{
    return BlankPad.left(qMax(0, n));
}

QString padRight(const QString &text, int width)
{
    if (text.size() < width)
        return text + blanks(width - text.size());
    return text;
}

QString trimBlanks(const QString &text)
{
    const int a = firstNonBlank(text);
    if (a < 0)
        return text;
    return text.mid(a, lastNonBlank(text) - a + 1);
}

QString joinQuoted(const QStringList &items)
{
    QString line;
    for (const QString &item : items)
        line += kQuote + item + kQuote + QLatin1Char(' ');
    // simplified drops the final blank but also collapses any whitespace run inside an item to one
    // space.
    return line.simplified();
}

QString takeCsvField(const QString &line, QString &field)
{
    field.clear();
    // A leading comma is an empty field.
    if (line.startsWith(QLatin1Char(',')))
        return line.mid(1);
    if (line.startsWith(kQuote)) {
        int i = 1;
        while (i < line.size()) {
            if (line.at(i) == kQuote) {
                // A doubled quote inside a quoted field is one quote: "a""b"x,c gives field a"b
                // and rest c, the text between the closing quote and the comma dropped.
                if (i + 1 < line.size() && line.at(i + 1) == kQuote) {
                    field += kQuote;
                    i += 2;
                    continue;
                }
                break;
            }
            field += line.at(i);
            ++i;
        }
        const int comma = line.indexOf(QLatin1Char(','), i);
        return comma < 0 ? QString() : line.mid(comma + 1);
    }
    const int comma = line.indexOf(QLatin1Char(','));
    if (comma < 0) {
        field = line;
        return QString();
    }
    field = line.left(comma);
    return line.mid(comma + 1);
}

QString takeCsvFieldPlain(const QString &line, QString &field)
{
    field.clear();
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Quotes only toggle and are dropped, never doubled: "a,b",c gives field a,b and rest c.
        if (c == kQuote)
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted)
            return line.mid(i + 1);
        else
            field += c;
    }
    // No comma outside quotes: the whole line, quotes removed, is the field and the rest is empty.
    return QString();
}

QString csvQuoted(const QString &field)
{
    // Quotes are doubled, the form takeCsvField reads back; a field with a comma but no quote is
    // only wrapped.
    if (field.contains(kQuote)) {
        QString doubled = field;
        doubled.replace(kQuote, QStringLiteral("\"\""));
        return kQuote + doubled + kQuote;
    }
    if (field.contains(QLatin1Char(',')))
        return kQuote + field + kQuote;
    return field;
}

QString escapeQuotes(const QString &text)
{
    QString escaped = text;
    // Quotes get a backslash before them, not doubled as in csvQuoted.
    escaped.replace(kQuote, QStringLiteral("\\\""));
    return escaped;
}

QString quotedEscaped(const QString &text)
{
    return kQuote + escapeQuotes(text) + kQuote;
}

QString csvAppendItem(const QString &text)
{
    // Gives ,"text" with its quotes backslash-escaped, for appending to a line.
    return QLatin1Char(',') + quotedEscaped(text);
}
