/*
 * Saves and restores a window's size, position, visibility and a popUp flag under one settings
 * group. The group lives in the settings store named by settingsOrganisation and
 * settingsApplication.
 */
#include "display/widgetgeometry.h"

#include "core/globals.h"

#include <QSettings>
#include <QWidget>

void saveWidgetGeometry(QWidget *w, const QString &group, bool popUp)
{
    QSettings settings(settingsOrganisation(), settingsApplication());
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("size"), w->size());
    settings.setValue(QStringLiteral("pos"), w->pos());
    settings.setValue(QStringLiteral("visible"), w->isVisible());
    settings.setValue(QStringLiteral("popUp"), popUp);
    settings.endGroup();
}

void restoreWidgetGeometry(QWidget *w, const QString &group, bool &popUp)
{
    QSettings settings(settingsOrganisation(), settingsApplication());
    settings.beginGroup(group);
    // Missing keys fall back to 400 by 400 at (200, 200), shown, with popUp true, as on a first
    // run.
    w->resize(settings.value(QStringLiteral("size"), QSize(400, 400)).toSize());
    w->move(settings.value(QStringLiteral("pos"), QPoint(200, 200)).toPoint());
    w->setVisible(settings.value(QStringLiteral("visible"), true).toBool());
    popUp = settings.value(QStringLiteral("popUp"), true).toBool();
    settings.endGroup();
}
