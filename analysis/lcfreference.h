#pragma once

#include "analysis/analyzed2dres.h"
#include "analysis/fitrequests.h"
#include "core/xafsspectrum.h"

#include <QFrame>
#include <QVector>

#include <memory>

class Ui_LCFReference;

// One reference row of the LCF section: picks a reference spectrum file and holds it normalised (the row
// is itself the spectrum), with its energy offset DeltaE, the choice of Victoreen or straight edge lines,
// the Use switch, the read-outs of the last fit for this component and the component's two result maps.
class LCFReference : public QFrame, public XafsSpectrum {
    Q_OBJECT
public:
    explicit LCFReference(QWidget *parent = nullptr);
    ~LCFReference() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_LCFReference> ui;

    double fraction = 0;
    // 0 "LCF Ref 1": the component's amount; 1 "LCF Ref 2": its coefficient. Owned.
    QVector<Analyzed2DRes *> maps;

    // The row takes part in fits: its Use box is checked and a file was selected and read.
    bool takesPart() const;
    // The row as a request carries it; `row` is its number in the panel.
    qmk::LcfRefSnapshot snapshot(int row) const;
    static QVector<qmk::LcfRefSnapshot> snapshots(const QVector<LCFReference *> &rows);
    // Shows a fit's coefficients and amounts in the rows they belong to, unless the fit ran in
    // continuous mode or fitted nothing.
    static void showResults(const QVector<LCFReference *> &rows, const LcfResult &r);

    void showRatio(double x);
    void showValue(double x);

signals:
    void newFileSelected();
    void newDeltaE();

public slots:
    void newFile(QString fname);
    void editedDeltaE();
    void toggledIsVictreen(bool f);
    void changedUse(bool f);
    void setStd(bool use, double dE, QString fname, QString isVic);

private:
    // The fit mode of the edge lines the box shows: 0 Victoreen form, 1 straight lines.
    int edgeLineMode() const;
    // Reads and normalises a reference file in that mode and shows it; a file refused says its one line
    // and leaves the row as it was.
    bool takeFile(const QString &fname, int mode);
    void cleared();
    void forgetSpectrum();
    void applyShift(double v);
    void renormalize();
    void showNormalised();

    bool m_loaded = false;
    QString m_fileName; // of the reference in use
    QSharedPointer<const qmk::LcfRefCurves> m_curves;
};
