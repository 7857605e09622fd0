#pragma once

#include "core/units.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFrame>
#include <QVector>

#include <memory>

class QTextStream;
class Ui_EngOfFilesSetup;

// The window in which the user says how the energies of one stack's files are found (a number in the file
// name, a calculation from the file's number, or a reference file of Bragg angles), and which gives each
// file its energy as it arrives.
class EOFSetup : public QFrame {
    Q_OBJECT
public:
    explicit EOFSetup(QWidget *parent = nullptr);
    ~EOFSetup() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_EngOfFilesSetup> ui;

    double energyOf(const QString &fileName, int i);
    double energyByName(const QString &fileName, int i);
    double energyByCalc(int i);
    double energyByRef(int i);

    void readRefAngles(QTextStream &in, const QString &marker, int column);
    void readRef9809(QTextStream &in);

    Units units;
    QVector<double> refEnergies;
    QFileDialog refFileDialog;

public slots:
    void newStart();
    void newDelta();
    void newEnd();
    void newNumOfPoints();
    void newPattern();
    void newPatternSelected(QString pattern);
    void refFileSelected(QString fname);

private:
    // Energy in eV of a Bragg angle in degrees; NaN when the angle gives no positive, finite energy.
    double energyOfAngle(double deg) const;
    // Bragg angle in degrees of an energy, or NaN below the crystal's cut-off.
    double angleOfEnergy(double e) const;
    double angleRule(double es, double ee, int i, int n) const;
    double fallBackToFileNumber(int i, const char *why) const;
    void updateEnd();
    void updateDelta();

    QButtonGroup sourceGroup;
    QButtonGroup spacingGroup;
};
