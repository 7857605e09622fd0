#pragma once

#include <QString>

// File names of saved files, and debug lines stamped with the time. An empty name gives an empty name,
// which no writer takes.

QString fileNameWithSuffix(const QString &name, const QString &defaultSuffix);
QString fileNameWithTag(const QString &name, const QString &tag);
void logWithTime(const QString &text);
