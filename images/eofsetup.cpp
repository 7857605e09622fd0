#include "images/eofsetup.h"

#include "core/diagnostics.h"
#include "core/fieldvalue.h"
#include "core/textfile.h"
#include "images/fieldtext.h"
#include "images/filedialog.h"
#include "ui_EngOfFilesSetup.h"

#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// The crystal spacing a header line states after "D=" (the last where it states several), else before.
QString spacingStated(const QString &line, const QString &before)
{
    const QStringList items = line.simplified().split(QLatin1Char(' '));
    QString spacing = before;
    for (int i = 0; i + 1 < items.size(); ++i) {
        if (items.at(i) == QLatin1String("D="))
            spacing = items.at(i + 1);
    }
    return spacing;
}

// A list whose angles all give no energy holds none: every file would fall back to its number.
bool holdsEnergies(const QVector<double> &energies)
{
    return std::any_of(energies.cbegin(), energies.cend(), [](double e) { return std::isfinite(e); });
}

} // namespace

EOFSetup::EOFSetup(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui_EngOfFilesSetup>())
{
    units.setD(qmk::kCrystalSpacing);
    ui->setupUi(this);
    sourceGroup.addButton(ui->FromFileName);
    sourceGroup.addButton(ui->FromFileNum);
    sourceGroup.addButton(ui->FromRefFile);
    ui->FromFileName->setChecked(true);
    spacingGroup.addButton(ui->EvenInEnergy);
    spacingGroup.addButton(ui->EvenInAngle);
    ui->EvenInAngle->setChecked(true);
    for (const char *p : qmk::kEnergyNamePatterns)
        ui->PatternList->addItem(QString::fromLatin1(p));
    reserveComboWidth(ui->PatternList);
    ui->Pattern->setText(ui->PatternList->itemText(0));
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
    r.factor = fieldNumber(ui->Factor->text());
    const int unit = ui->DisplayUnit->currentIndex();
    r.unit =
        unit >= int(Rule::Unit::EV) && unit <= int(Rule::Unit::Deg) ? Rule::Unit(unit) : Rule::Unit::None;
    r.evenInEnergy = ui->EvenInEnergy->isChecked();
    r.start = fieldNumber(ui->Start->text());
    r.end = fieldNumber(ui->End->text());
    r.delta = fieldNumber(ui->Delta->text());
    r.numOfPoints = fieldInt(ui->NumOfPoints->text());
    r.spacing = units.D;
    r.refEnergies = refEnergies;
    return r;
}

void EOFSetup::beginLoad(const QString &stack)
{
    m_loadStack = stack;
    m_fallbackSaid = false;
}

double EOFSetup::energyOf(const QString &fileName, int i) const
{
    qmk::EnergyFallback fallback;
    const double e = qmk::energyOfFile(rule(), fileName, i, &fallback);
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
    const double d = (e - s) / n;
    if (std::isfinite(d))
        ui->Delta->setText(fieldText(d));
}

void EOFSetup::newStart()
{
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
    ui->Factor->setText(pattern.toUpper().contains("KEV") ? "1000" : "1");
    int idx = ui->PatternList->findText(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx < 0) {
        ui->PatternList->addItem(pattern);
        idx = ui->PatternList->count() - 1;
    }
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
    reader.readLine(first);
    // A refused file keeps the previous list and path, as one that cannot be opened.
    if (reader.refused())
        return false;
    const bool scan = first.simplified().split(' ').at(0) == "9809";
    const RefList list = scan ? readAngles(in, "Offset", 1, spacingStated(first, QString()))
                              : readAngles(in, QString(), 0, QString());
    if (list.refused)
        return false;
    // An empty list would give every file 8000 + its number.
    if (!holdsEnergies(list.energies)) {
        qCWarning(lcQmk) << "Can't open ref file" << fname << "holds no energies";
        return false;
    }
    bool known = false;
    if (!list.statedSpacing.isEmpty() && (list.statedSpacing.toDouble(&known) != units.D || !known))
        qCDebug(lcQmk).noquote() << QStringLiteral(
                                        "Reference file \"%1\" states D= %2; its energies use the energy "
                                        "window's crystal spacing D= %3")
                                        .arg(fname, list.statedSpacing)
                                        .arg(units.D);
    refEnergies = list.energies;
    ui->RefFilePath->setText(fname);
    return true;
}

bool EOFSetup::useRefFile(const QString &fname)
{
    if (fname.isEmpty()) {
        ui->RefFilePath->clear();
        return false;
    }
    // A file that cannot be read leaves the list held before, and the name shown stays that list's: the
    // reader's refusal line tells why.
    return readRefFile(fname);
}

bool EOFSetup::readRefAngles(QTextStream &in, const QString &marker, int column)
{
    const RefList list = readAngles(in, marker, column, QString());
    if (list.refused || !holdsEnergies(list.energies))
        return false;
    refEnergies = list.energies;
    return true;
}

EOFSetup::RefList EOFSetup::readAngles(QTextStream &in, const QString &marker, int column,
                                       const QString &statedSpacing) const
{
    qCDebug(lcQmk) << "reading simple";
    RefList list;
    list.statedSpacing = statedSpacing;
    QVector<double> &energies = list.energies;
    bool inData = marker.isEmpty();
    TextLineReader reader(in);
    QString text;
    while (reader.readLine(text)) {
        const QString line = text.simplified();
        if (!inData) {
            list.statedSpacing = spacingStated(line, list.statedSpacing);
            inData = line.startsWith(marker);
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue; // blank lines hold no angle
        const QStringList items = line.split(' ');
        if (items.size() <= column)
            continue;
        // An angle that gives no energy keeps its place, so later files keep their numbers.
        energies.append(qmk::refEnergyOfAngle(units.D, fieldNumber(items.at(column))));
    }
    list.refused = reader.refused();
    return list;
}

bool EOFSetup::readRef9809(QTextStream &in)
{
    return readRefAngles(in, "Offset", 1);
}
