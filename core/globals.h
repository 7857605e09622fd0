#pragma once

#include <QString>

class ColorBar;

// The program-wide values that start-up sets before the main window is built, the colour bar every image
// and map is coloured through, and the names the user settings are stored under.

extern QString DataRoot;
extern QString BatchRoot;
extern bool ShowAnalyzer2Button;
extern ColorBar *MainColorBar; // not owned; set by the main window

// QSettings organisation and application of the user settings (window geometry).
const char *settingsOrganisation();
const char *settingsApplication();
