/*
 * Holds the storage for the start-up values and the colour bar pointer, and the names QSettings
 * stores the user settings under.
 */
#include "core/globals.h"

QString DataRoot;
QString BatchRoot;
bool ShowAnalyzer2Button = false;
ColorBar *MainColorBar = nullptr;

const char *settingsOrganisation()
{
    return "Kestrelbay";
}
const char *settingsApplication()
{
    return "Quillomark";
}
