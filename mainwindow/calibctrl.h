#pragma once

#include "core/ondemand.h"
#include "display/eshiftmapdialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QString>

#include <memory>

class Ui_CalibCtrl;
class XafsSpectrum;

// The calibration panel: the standard spectrum and its edge energy, the calibration method, the base-line
// forms of the standard and of the bins' spectra, the crystal of the angle conversion, the map-file
// buttons and a run's progress and statistics. It normalises the standard and nothing else; the main
// window reads its settings and answers its requests.
class CalibCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CalibCtrl(QWidget *parent = nullptr);
    ~CalibCtrl() override;

    // Lattice spacing in Angstrom of the chosen crystal (0 when none is chosen).
    double dSpacing() const;
    // The edge energy field in eV; 0 when it holds no finite number.
    double edgeEnergy() const;
    // The standard in use, that of the last file read: null until one was read. A file that cannot be
    // read leaves it, and the picker's name, as they were.
    const XafsSpectrum *stdXafs() const { return m_stdXafs.get(); }

    // The form, reached as a user would by the main window and its batch commands.
    Ui_CalibCtrl *ui;

signals:
    void newStdFileLoaded();
    void execCalibration();
    void saveEMap(QString fname);
    void loadEMap(QString fname);
    void clearMap();

public slots:
    void newFile(QString fname);
    void stdBGToggled(bool f);
    void loadStd(QString fname);
    void setEdgeEV(QString eV);
    void loadEShiftMap(QString fname);
    void progress(double p);

private:
    // The fit mode of the standard's base lines: 0 Victoreen form, 1 straight lines.
    int stdFitMode() const;

    std::unique_ptr<XafsSpectrum> m_stdXafs;
    QString m_stdName;
    // The map file dialogs of SaveMap and LoadMap.
    std::unique_ptr<EShiftMapDialog> makeMapDialog(bool saving);

    OnDemand<EShiftMapDialog> saveEMapDialog{[this] { return makeMapDialog(true); }};
    OnDemand<EShiftMapDialog> loadEMapDialog{[this] { return makeMapDialog(false); }};
    QButtonGroup calibTypeGroup;
};
