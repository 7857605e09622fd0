/*
 * Keeps the energy rule in its widgets and gives each file its energy. rule() copies the widgets
 * and the reference energies into a qmk::EnergyRule, which qmk::energyOfFile and the three source
 * functions evaluate. energyOf warns once per load, after beginLoad, when a fallback stands in.
 * readRefFile picks a "9809" scan (readScanAngles) or a plain list (readAngles) from the first
 * line, and turns each angle into an energy through angleEnergy. takeList replaces refEnergies
 * only when the list has energies and no fault. The Start, Delta, End and NumOfPoints slots keep
 * End = Start + n × Delta true from whichever side was edited last.
 */
#include "images/eofsetup.h"

#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/scanfile.h"
#include "core/textfile.h"
#include "images/fieldtext.h"
#include "images/filedialog.h"
#include "ui_EngOfFilesSetup.h"

#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// The values a data line of a "9809" list holds at least: its angle is the second.
constexpr int kListColumns = 2;

// The angle of a reference list's data line `line` as an energy: false, with the fault, when the item is no
// finite positive angle or the angle gives no finite energy, for then every later file would take the
// energy of the one before it.
bool angleEnergy(const QString &item, int line, double spacing, double &energy, QString &fault)
{
    bool number = false;
    const double deg = item.toDouble(&number);
    // Comparisons with NaN are false, so "nan", "inf", "0" and "-3" all fail this test, as does
    // text that is no number.
    if (!number || !(deg > 0 && std::isfinite(deg))) {
        // A long token is cut to 40 characters and "..." so the fault line stays short.
        const QString shown = item.size() > 40 ? item.left(40) + QStringLiteral("...") : item;
        fault = QStringLiteral("line %1: angle \"%2\" is not a finite positive number").arg(line).arg(shown);
        return false;
    }
    // NaN here means the angle gives no positive, finite energy.
    energy = qmk::refEnergyOfAngle(spacing, deg);
    if (std::isnan(energy)) {
        fault = QStringLiteral("line %1: angle %2 gives no energy").arg(line).arg(item);
        return false;
    }
    return true;
}

} // namespace

EOFSetup::EOFSetup(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_EngOfFilesSetup>())
{
    // The spacing is set before any list is read, because readAngles converts plain-list angles
    // with units.D.
    units.setD(qmk::kCrystalSpacing);
    ui->setupUi(this);
    sourceGroup.addButton(ui->FromFileName);
    sourceGroup.addButton(ui->FromFileNum);
    sourceGroup.addButton(ui->FromRefFile);
    // The checked buttons match EnergyRule's defaults: file-name source, even steps in angle.
    ui->FromFileName->setChecked(true);
    spacingGroup.addButton(ui->EvenInEnergy);
    spacingGroup.addButton(ui->EvenInAngle);
    ui->EvenInAngle->setChecked(true);
    for (const char *p : qmk::kEnergyNamePatterns)
        ui->PatternList->addItem(QString::fromLatin1(p));
    reserveComboWidth(ui->PatternList);
    ui->Pattern->setText(ui->PatternList->itemText(0));
    // This runs before the slots are connected, so selecting the first pattern here does not call
    // newPatternSelected.
    newPattern();

    connect(ui->Start, &QLineEdit::editingFinished, this, &EOFSetup::newStart);
    connect(ui->Delta, &QLineEdit::editingFinished, this, &EOFSetup::newDelta);
    connect(ui->End, &QLineEdit::editingFinished, this, &EOFSetup::newEnd);
    connect(ui->NumOfPoints, &QLineEdit::editingFinished, this, &EOFSetup::newNumOfPoints);
    connect(ui->Pattern, &QLineEdit::editingFinished, this, &EOFSetup::newPattern);
    connect(ui->PatternList, &QComboBox::currentTextChanged, this, &EOFSetup::newPatternSelected);
    connect(ui->SelRefFile, &QPushButton::clicked, this, [this] { refFileDialog.show(); });
}

EOFSetup::~EOFSetup() = default;

std::unique_ptr<QFileDialog> EOFSetup::makeRefFileDialog()
{
    auto d = qmk::makeFileDialog(QFileDialog::AnyFile, QFileDialog::AcceptOpen,
                                 {tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)")});
    // A chosen file goes to refFileSelected, which reads it as readRefFile does.
    connect(d.get(), &QFileDialog::fileSelected, this, &EOFSetup::refFileSelected);
    return d;
}

qmk::EnergyRule EOFSetup::rule() const
{
    using Rule = qmk::EnergyRule;
    Rule r;
    // The source buttons may all be off (a batch command can clear the checked one): then it is the
    // calculation.
    if (ui->FromFileName->isChecked())
        r.source = Rule::Source::FileName;
    else if (ui->FromRefFile->isChecked())
        r.source = Rule::Source::RefFile;
    else
        r.source = Rule::Source::FileNumber;
    r.pattern = ui->Pattern->text();
    // A Factor that is 0, negative or unreadable is treated as 1 by energyByName, since its test
    // `factor > 0` fails.
    r.factor = fieldNumber(ui->Factor->text());
    const int unit = ui->DisplayUnit->currentIndex();
    // Index 0, 1 and 2 map to EV, KeV and Deg. Any other index, such as -1 for an empty combo,
    // gives None, with which energyByCalc returns start + i × delta unchanged.
    r.unit =
        unit >= int(Rule::Unit::EV) && unit <= int(Rule::Unit::Deg) ? Rule::Unit(unit) : Rule::Unit::None;
    r.evenInEnergy = ui->EvenInEnergy->isChecked();
    r.start = fieldNumber(ui->Start->text());
    r.end = fieldNumber(ui->End->text());
    r.delta = fieldNumber(ui->Delta->text());
    // A count of 0 makes angleRule return NaN, so the file number stands in.
    r.numOfPoints = fieldInt(ui->NumOfPoints->text());
    r.spacing = units.D;
    r.refEnergies = refEnergies;
    r.refFile = ui->RefFilePath->text();
    return r;
}

void EOFSetup::beginLoad(const QString &stack)
{
    m_loadStack = stack;
    // This resets the once-per-load flag, so the first fallback of each load is logged.
    m_fallbackSaid = false;
}

double EOFSetup::energyOf(const QString &fileName, int i) const
{
    qmk::EnergyFallback fallback;
    // rule() is rebuilt on every call, so a widget edited during a load applies to later files.
    const double e = qmk::energyOfFile(rule(), fileName, i, &fallback);
    // The flag is mutable so this const method can note that it has warned; only the first
    // falling-back file of a load is named.
    if (!fallback.isEmpty() && !m_fallbackSaid) {
        m_fallbackSaid = true;
        qCWarning(lcQmk).noquote() << QStringLiteral(
                                          "Energies of the %1 stack fall back to %2 (%3), first for file %4")
                                          .arg(m_loadStack.isEmpty() ? windowTitle() : m_loadStack,
                                               fallback.standsIn, fallback.why)
                                          .arg(i);
    }
    return e;
}

double EOFSetup::energyByName(const QString &fileName, int i) const
{
    return qmk::energyByName(rule(), fileName, i);
}

double EOFSetup::energyByCalc(int i) const
{
    return qmk::energyByCalc(rule(), i);
}

double EOFSetup::energyByRef(int i) const
{
    return qmk::energyByRef(rule(), i);
}

void EOFSetup::updateEnd()
{
    const double s = fieldNumber(ui->Start->text());
    const double d = fieldNumber(ui->Delta->text());
    const int n = fieldInt(ui->NumOfPoints->text());
    // For example, Start 8000, Delta 1 and 1000 points give End 9000. An overflowing result leaves
    // End as it was.
    const double e = s + double(n) * d;
    if (std::isfinite(e))
        ui->End->setText(fieldText(e));
}

void EOFSetup::updateDelta()
{
    const double s = fieldNumber(ui->Start->text());
    const double e = fieldNumber(ui->End->text());
    const int n = fieldInt(ui->NumOfPoints->text());
    if (n == 0)
        return; // no step can be derived from no points; Delta keeps its value
    // For example, Start 8000, End 9000 and 500 points give Delta 2.
    const double d = (e - s) / n;
    if (std::isfinite(d))
        ui->Delta->setText(fieldText(d));
}

void EOFSetup::newStart()
{
    // Editing Start or Delta moves End, while editing End or the count moves Delta, so the field
    // just typed is kept.
    updateEnd();
}

void EOFSetup::newDelta()
{
    updateEnd();
}

void EOFSetup::newEnd()
{
    updateDelta();
}

void EOFSetup::newNumOfPoints()
{
    updateDelta();
}

void EOFSetup::newPattern()
{
    const QString pattern = ui->Pattern->text();
    // Typing a pattern resets any hand-set factor. A keV pattern matching "8_123456KeV" reads
    // 8.123456, which this factor turns into 8123.456 eV.
    ui->Factor->setText(pattern.toUpper().contains("KEV") ? "1000" : "1");
    // The match is exact and case-sensitive, so a typed pattern is added to the list only once.
    int idx = ui->PatternList->findText(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx < 0) {
        ui->PatternList->addItem(pattern);
        idx = ui->PatternList->count() - 1;
    }
    // This may emit currentTextChanged, which calls newPattern again. That call finds the same
    // index and emits nothing more, so the loop stops.
    ui->PatternList->setCurrentIndex(idx);
}

void EOFSetup::newPatternSelected(QString pattern)
{
    ui->Pattern->setText(pattern);
    newPattern();
}

void EOFSetup::refFileSelected(QString fname)
{
    readRefFile(fname);
}

bool EOFSetup::readRefFile(const QString &fname)
{
    ReadFile f(fname);
    if (!f.open("Can't open ref file", QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    TextLineReader reader(in);
    QString first;
    RefList list;
    // For an empty file that was not refused, the list stays empty, and takeList refuses it as
    // holding no energies.
    if (reader.readLine(first)) {
        // The first line says the kind and is a header of either.
        if (first.simplified().split(' ').at(0) == "9809") {
            ScanFileLines scan(kListColumns);
            scan.take(first, 1);
            list = readScanAngles(reader, 1, scan, &f);
        } else {
            list = readAngles(reader, 1);
        }
    } else if (reader.refused()) {
        list.fault = reader.reason();
    }
    // A refused list keeps the previous list and path, as one that cannot be opened.
    QString why;
    // On refusal, refEnergies and the shown path both stay those of the list in use.
    if (!takeList(list, &why)) {
        qCWarning(lcQmk) << "Can't open ref file" << fname << why;
        return false;
    }
    if (!list.note.isEmpty())
        qCInfo(lcQmk).noquote() << QStringLiteral("Reference file \"%1\" %2").arg(fname, list.note);
    ui->RefFilePath->setText(fname);
    return true;
}

bool EOFSetup::useRefFile(const QString &fname)
{
    if (fname.isEmpty()) {
        // An empty name clears only the shown path; refEnergies are kept.
        ui->RefFilePath->clear();
        return false;
    }
    // A file that cannot be read leaves the list held before, and the name shown stays that list's: the
    // reader's refusal line tells why.
    return readRefFile(fname);
}

bool EOFSetup::readRefAngles(QTextStream &in, QString *why)
{
    TextLineReader reader(in);
    return takeList(readAngles(reader, 0), why);
}

bool EOFSetup::readRef9809(QTextStream &in, QString *why)
{
    TextLineReader reader(in);
    ScanFileLines scan(kListColumns);
    // A device that is not a ReadFile gives null here, and readScanAngles then passes false to
    // finish.
    return takeList(readScanAngles(reader, 0, scan, dynamic_cast<const ReadFile *>(in.device())), why);
}

bool EOFSetup::takeList(const RefList &list, QString *why)
{
    // why is set even on success, where it is empty.
    const QString fault =
        list.fault.isEmpty() && list.energies.isEmpty() ? QStringLiteral("holds no energies") : list.fault;
    if (why)
        *why = fault;
    if (!fault.isEmpty())
        return false;
    refEnergies = list.energies;
    return true;
}

EOFSetup::RefList EOFSetup::readAngles(TextLineReader &reader, int lineNo) const
{
    qCDebug(lcQmk) << "reading simple";
    RefList list;
    QString text;
    while (reader.readLine(text)) {
        // Every line is counted, skipped ones included, so the line named in a fault is the line
        // of the file.
        ++lineNo;
        const QString line = text.simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue; // blank lines hold no angle
        double e = 0;
        // Only the first item is read. On a fault the energies read so far go unused, because
        // takeList refuses any list with a fault.
        if (!angleEnergy(line.split(' ').at(0), lineNo, units.D, e, list.fault))
            return list;
        list.energies.append(e);
    }
    if (reader.refused())
        list.fault = reader.reason();
    return list;
}

EOFSetup::RefList EOFSetup::readScanAngles(TextLineReader &reader, int lineNo, ScanFileLines &scan,
                                           const ReadFile *file) const
{
    RefList list;
    QString line;
    while (reader.readLine(line)) {
        const ScanFileLines::Line kind = scan.take(line, ++lineNo);
        if (kind == ScanFileLines::Line::Refused) {
            list.fault = scan.fault();
            return list;
        }
        // An End line stops reading, and any lines after it are ignored.
        if (kind == ScanFileLines::Line::End)
            break;
        if (kind != ScanFileLines::Line::Data)
            continue;
        double e = 0;
        // The angle is the second item, converted with the scan's spacing rather than units.D.
        if (!angleEnergy(scan.items().at(1), lineNo, scan.spacing(), e, list.fault))
            return list;
        list.energies.append(e);
    }
    if (reader.refused()) {
        list.fault = reader.reason();
        return list;
    }
    // A list cut short would give the images after its cut the last energy again.
    if (!scan.finish(file && file->endedInLine())) {
        list.fault = scan.fault();
        return list;
    }
    // The angles were measured with the crystal the file names, which may not be the energy window's.
    list.note = scan.spacingStated()
                    ? QStringLiteral("gives its energies with the crystal spacing D= %1 of its header")
                          .arg(scan.spacing())
                    : QStringLiteral("gives its energies with the crystal spacing D= %1, as its header "
                                     "states none")
                          .arg(scan.spacing());
    // The count note is appended after the spacing note and logged with it by readRefFile.
    if (const QString count = scan.countNote(); !count.isEmpty())
        list.note += QStringLiteral("; it ") + count;
    return list;
}
