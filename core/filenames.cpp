#include "core/filenames.h"

#include <QDateTime>
#include "core/diagnostics.h"

#include <QDebug>
#include <QFileInfo>

// No name stays no name: made absolute it would be a file in the root folder.
QString fileNameWithSuffix(const QString &name, const QString &defaultSuffix)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo fi(name);
    const QString suffix = fi.suffix().isEmpty() ? defaultSuffix : fi.suffix();
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('.') + suffix;
}

QString fileNameWithTag(const QString &name, const QString &tag)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo fi(name);
    const QString tagged =
        fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + tag;
    return fi.suffix().isEmpty() ? tagged : tagged + QLatin1Char('.') + fi.suffix();
}

void logWithTime(const QString &text)
{
    qCDebug(lcQmk).noquote() << text
                             << QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd hh:mm:ss.zzz"));
}
