/*
 * Keeps the last line said for each kind, so a repeated line stays silent until restart empties
 * it.
 */
#include "mainwindow/spectrawork.h"

#include "core/diagnostics.h"

void SpectraLines::restart()
{
    for (QString &said : m_said)
        said.clear();
}

void SpectraLines::sayOnce(Kind kind, const QString &text)
{
    if (m_said[kind] == text)
        return;
    m_said[kind] = text;
    qCWarning(lcQmk).noquote() << text;
}
