// The text-line helpers every text reader is built on (items, comments, continuation marks, keyed lines,
// header values, padding and comma-separated fields), on text as the readers hand it over. The input's
// first line is a key, the rest is read as the lines of a file, each through every helper. A field
// written by the comma-separated saves must read back as it was written.

#include "fuzz/fuzzsupport.h"

#include "core/textline.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

void checkCsvRoundTrip(const QString &field)
{
    const QString tail = QStringLiteral("next");
    QString read;
    const QString rest = takeCsvField(csvQuoted(field) + QLatin1Char(',') + tail, read);
    if (read != field || rest != tail) {
        std::fprintf(stderr, "The field [%s] was read back as [%s] before [%s]\n", qPrintable(field),
                     qPrintable(read), qPrintable(rest));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp();
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const int cut = input.indexOf('\n');
    const QString key = QString::fromUtf8(cut < 0 ? input : input.left(cut));
    const QByteArray body = cut < 0 ? QByteArray() : input.mid(cut + 1);
    // The header readers take bytes; the others the lines of a text stream.
    headerValue(body, key, '\n', QString());
    headerValue(body, key, '=', QStringLiteral("none"));

    const QString text = QString::fromUtf8(body);
    for (QString line : text.split(QLatin1Char('\n'))) {
        QString comment;
        splitComment(line, comment);
        isBlankLine(line);
        QString item;
        takeItem(line, item);
        splitItems(line);
        itemsAfterKey(line, key);
        QStringList items;
        matchCommand(line, items, 2, key);
        takeValueAfterKey(line, key, item, QStringLiteral("="));
        takeValueAfterKey(line, key, item, QStringLiteral(" :"));
        withoutContinuation(line);
        withThousandsSep(trimBlanks(line));
        padRight(line, key.size());
        joinQuoted(items);
        quotedEscaped(line);
        csvAppendItem(line);
        QString field;
        for (QString rest = line; !rest.isEmpty();)
            rest = takeCsvField(rest, field);
        for (QString rest = line; !rest.isEmpty();)
            rest = takeCsvFieldPlain(rest, field);
        checkCsvRoundTrip(line);
        cutContinuation(line);
        takeComment(line);
    }
    return 0;
}
