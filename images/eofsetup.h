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

    // Reads a reference file of Bragg angles into the list and shows its name; false when it cannot be
    // opened, is refused or holds no energies, and then the list and the name in the field stay those of
    // the list in use.
    bool readRefFile(const QString &fname);
    // A reference file named by a setter (a batch line, the data-file panel): a name that is not empty is
    // read, and the path shows it once its list is taken; no name empties the path. False when no list was
    // read (the list and path held before then stay). The caller sets FromRefFile.
    bool useRefFile(const QString &fname);
    // False when the stream is refused (a line beyond the cap) or holds no energies; the list is then kept.
    bool readRefAngles(QTextStream &in, const QString &marker, int column);
    bool readRef9809(QTextStream &in);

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
    // The energies of a reference file's angles, the crystal spacing its header states after "D=" (empty
    // where it states none) and whether the stream was refused.
    struct RefList {
        QVector<double> energies;
        QString statedSpacing;
        bool refused = false;
    };
    RefList readAngles(QTextStream &in, const QString &marker, int column,
                       const QString &statedSpacing) const;

    std::unique_ptr<QFileDialog> makeRefFileDialog();
    void updateEnd();
    void updateDelta();

    QButtonGroup sourceGroup;
    QButtonGroup spacingGroup;
    QString m_loadStack;
    mutable bool m_fallbackSaid = false;
};
