#pragma once

#include "tools/uiform.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The earlier builds' forms that are the current forms less a few objects: each is derived from its
// forms/ file by object names and grid cells, so that edits of the current form reach it, and an edit
// that the derivation cannot follow stops it with the reason.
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

// The derived file's bytes from the forms/ file's bytes; empty, with the reason in error, on failure.
QByteArray deriveFile(const Derivation &d, const QByteArray &source, QString &error);

} // namespace derivedforms
