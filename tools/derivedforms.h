#pragma once

#include "tools/uiform.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The earlier builds' forms that are the current forms with a few objects or properties taken away, moved
// or added: each is derived from its forms/ file by object names and grid cells, so that edits of the
// current form reach it, and an edit that the derivation cannot follow stops it with the reason.
// builds/b20231010/Analyzer2.ui is kept by hand: one button in a bare frame, a form of its own rather than
// the current panel less some widgets.
namespace derivedforms {

struct Derivation {
    QString build; // folder under builds/, e.g. "b20231010"
    QString form;  // file name in forms/ and in the build's folder
    bool (*derive)(uiform::Node &document, QString &error);
};

// Every derived form, in a fixed order.
const std::vector<Derivation> &derivations();

// The main window of the 2023-10-10 build: no exposure field for the dark image, the dark, background and
// total-I0 controls in one grid row of the data-file panel, 986 x 993.
bool deriveBody1010(uiform::Node &document, QString &error);
// The analysis panel of the 2023-10-10 build: one LCF method, so no "LCF as Old" box or its spacer.
bool deriveAnalyzer1010(uiform::Node &document, QString &error);

// The data-file row of the 2023-10-17 build: no "Add. Setup" button; the latest-image and "Live" boxes and
// the dark-area buttons sit on the row itself, and the energy setup is labelled "Eng.".
bool deriveSelectDataFiles1017(uiform::Node &document, QString &error);
// The 2023-10-10 row: that of 2023-10-17 without the exposure field, its "Clear" button after "Show Latest".
bool deriveSelectDataFiles1010(uiform::Node &document, QString &error);
// The 2023-10-05 row: that of 2023-10-10 with an empty label in place of the line before "Ign. 'Live'".
bool deriveSelectDataFiles1005(uiform::Node &document, QString &error);
// The calibration panel of the 2023-10-05 build: its two method buttons have no tool tips.
bool deriveCalibCtrl1005(uiform::Node &document, QString &error);
// The second analysis panel of the 2023-10-17 build: no bad-pixel mask switch or its frame.
bool deriveAnalyzer2_1017(uiform::Node &document, QString &error);

// The derived file's bytes from the forms/ file's bytes; empty, with the reason in error, on failure.
QByteArray deriveFile(const Derivation &d, const QByteArray &source, QString &error);

} // namespace derivedforms
