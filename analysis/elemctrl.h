#pragma once

#include "analysis/analyzed2dres.h"
#include "analysis/fitrequests.h"

#include <QFrame>

#include <memory>

class Ui_ElemCtrl;

// One element row of the element analysis: the element's edge and the settings the analysis reads for it,
// the read-outs of its last result, its standard ratio and Use switch for the correlation, and the seven
// result maps a 2-D element scan fills.
class ElemCtrl : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaps = 7;

    explicit ElemCtrl(QWidget *parent = nullptr);
    ~ElemCtrl() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_ElemCtrl> ui;

    int z = 0;         // atomic number
    int edgeIndex = 0; // 0 K, 1 LI, 2 LII, 3 LIII
    double dmut = 0.0;
    double ratio = 1.0;
    double stdRatio = 1.0;
    double mutPlus = 0.0;
    double mutMinus = 0.0;

    // The maps in scan order: edge jump, relative jump, mu(E0 + dE), mu(E0 - dE), edge shift, ROI,
    // normalised ROI.
    Analyzed2DRes dMutMap{"Elem Ctrl 0"};
    Analyzed2DRes dMutNMap{"Elem Ctrl N"};
    Analyzed2DRes mutPlusMap{"Elem Ctrl MP"};
    Analyzed2DRes mutMinusMap{"Elem Ctrl MM"};
    Analyzed2DRes edgeShiftMap{"Elem Ctrl DE"};
    Analyzed2DRes roiMap{"Elem Ctrl ROI"};
    Analyzed2DRes nroiMap{"Elem Ctrl NROI"};
    Analyzed2DRes *map(int i); // null outside 0..6

    // What an element request reads of this row (text that is not a finite number reads 0); `row` is its
    // number in the panel.
    qmk::ElemRowSettings settings(int row) const;
    static QVector<qmk::ElemRowSettings> settingsOf(const QVector<ElemCtrl *> &rows);
    // Shows each row's entries of an element result in the row they belong to.
    static void showResults(const QVector<ElemCtrl *> &rows, const ElemsResult &r);
    // Shows one result: the jump, the jump relative to the main target, both absorptions, the edge
    // shift and the ROI values (these two cut to five characters).
    void showResult(double jump, double relJump, double muPlus, double muMinus, double edgeShift,
                    double roiValue, double nroiValue);

public slots:
    void newStdRatio();
};
