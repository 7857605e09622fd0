#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lexical layer of every text format the program reads: items, comments, keyed lines, continuation
// marks, padding and comma-separated fields. Pure functions, reentrant; malformed input gives empty or
// partial results and never stops parsing.

// 101 blanks; bounds the padding helpers.
extern const QString BlankPad;

QString splitComment(const QString &line, QString &comment);
QString removeComment(const QString &line);
QString takeComment(QString &line);
bool isBlankLine(const QString &line);
// Whether the text holds nothing but blanks (ASCII whitespace), a comment mark included as text.
bool isBlankText(const QString &text);

// Takes the first blank-separated or double-quoted item of line into item; returns the untrimmed rest.
QString takeItem(const QString &line, QString &item);

bool cutContinuation(QString &line);
QString withoutContinuation(const QString &line);

bool startsWithKey(const QString &line, const QString &key);
QStringList itemsAfterKey(const QString &line, const QString &key);
bool matchCommand(const QString &line, QStringList &items, int n, const QString &key);
QStringList splitItems(const QString &line);

QString headerValue(const QByteArray &header, const QString &key, char separator,
                    const QString &defaultValue);
QString takeValueAfterKey(const QString &line, const QString &key, QString &item, const QString &separator);

QString withThousandsSep(const QString &number);
QString blanks(int n);
QString padRight(const QString &text, int width);
QString trimBlanks(const QString &text);
QString joinQuoted(const QStringList &items);

QString takeCsvField(const QString &line, QString &field);
QString takeCsvFieldPlain(const QString &line, QString &field);
QString csvQuoted(const QString &field);
QString escapeQuotes(const QString &text);
QString quotedEscaped(const QString &text);
QString csvAppendItem(const QString &text);
