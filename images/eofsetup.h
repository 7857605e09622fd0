#pragma once

#include "core/ondemand.h"
#include "core/units.h"
#include "images/energyrule.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFrame>
#include <QVector>

#include <memory>

class QTextStream;
class ReadFile;
class ScanFileLines;
class TextLineReader;
class Ui_EngOfFilesSetup;

// The window in which the user says how the energies of one stack's files are found (a number in the file
// name, a calculation from the file's number, or a reference file of Bragg angles), and which gives each
// file its energy as it arrives. The rule itself is qmk::EnergyRule; the window holds it in its widgets.
class EOFSetup : public QFrame {
    Q_OBJECT
public:
    explicit EOFSetup(QWidget *parent = nullptr);
    ~EOFSetup() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_EngOfFilesSetup> ui;

    // The rule the widgets and the reference energies hold now.
    qmk::EnergyRule rule() const;
    // A load of the stack named ("I1", "I0") begins: where the energies of its files fall back to their
    // numbers, energyOf says so once for the load.
    void beginLoad(const QString &stack);
    // The energy of a file by that rule (qmk::energyOfFile and the three sources).
    double energyOf(const QString &fileName, int i) const;
    double energyByName(const QString &fileName, int i) const;
    double energyByCalc(int i) const;
    double energyByRef(int i) const;

    // Reads a reference file of Bragg angles into the list and shows its name: a "9809" scan file (its
    // angles in the second column after "Offset", with the crystal spacing its header states) or a plain
    // list (a header line, then one angle per line in the first column). False when it cannot be opened or
    // is refused, with one line naming it and the reason (an angle that is no finite positive number or
    // gives no energy, with its line; a scan cut short; no energies), and then the list and the name in
    // the field stay those of the list in use.
    bool readRefFile(const QString &fname);
    // A reference file named by a setter (a batch line, the data-file panel): a name that is not empty is
    // read, and the path shows it once its list is taken; no name empties the path. False when no list was
    // read (the list and path held before then stay). The caller sets FromRefFile.
    bool useRefFile(const QString &fname);
    // The readers of a stream from where it stands, by the same rules: false, with the reason in why, when
    // it is refused or holds no energies; the list is then kept.
    bool readRefAngles(QTextStream &in, QString *why = nullptr);
    bool readRef9809(QTextStream &in, QString *why = nullptr);

    Units units;
    QVector<double> refEnergies;
    OnDemand<QFileDialog> refFileDialog{[this] { return makeRefFileDialog(); }};

public slots:
    void newStart();
    void newDelta();
    void newEnd();
    void newNumOfPoints();
    void newPattern();
    void newPatternSelected(QString pattern);
    void refFileSelected(QString fname);

private:
    // The energies of a reference file's angles, or why it is refused (empty fault and no energies: it
    // holds none), and a note on how they were read.
    struct RefList {
        QVector<double> energies;
        QString fault;
        QString note;
    };
    // The lines after the lineNo first of a plain list (its angle in the first column) and of a scan file,
    // whose lines before are already in scan.
    RefList readAngles(TextLineReader &reader, int lineNo) const;
    RefList readScanAngles(TextLineReader &reader, int lineNo, ScanFileLines &scan,
                           const ReadFile *file) const;
    bool takeList(const RefList &list, QString *why);

    std::unique_ptr<QFileDialog> makeRefFileDialog();
    void updateEnd();
    void updateDelta();

    QButtonGroup sourceGroup;
    QButtonGroup spacingGroup;
    QString m_loadStack;
    mutable bool m_fallbackSaid = false;
};
