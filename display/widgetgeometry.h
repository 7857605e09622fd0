#pragma once

#include <QString>

class QWidget;

// Window size, position and visibility kept in the user settings, one group per window.
void saveWidgetGeometry(QWidget *w, const QString &group, bool popUp);
void restoreWidgetGeometry(QWidget *w, const QString &group, bool &popUp);
