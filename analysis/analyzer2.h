#pragma once

#include "analysis/analyzecond.h"
#include "builds/thisbuild.h"

#include <QFrame>

#include <memory>

class Ui_Analyzer2;

// The second analysis panel: the Q-info request, the settings and request button of the dark-image check
// (in the builds that have one), and (in the builds with bad-pixel lists) the switch of the default
// bad-pixel mask with the name of its file. It computes nothing; the main window answers its requests and
// reads its fields.
class Analyzer2 : public QFrame {
    Q_OBJECT
public:
    explicit Analyzer2(QWidget *parent = nullptr);
    ~Analyzer2() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_Analyzer2> ui;

signals:
    void startCollectQInfo();
#if QMK_HAS_DARK_CHECK
    void askedDarkCheck();
#endif
#if QMK_HAS_BAD_PIXEL_MASKS
    void useErrPMaskToggled(bool f);
#endif

public slots:
    void doCollectQInfo(AnalyzeCond ac);
#if QMK_HAS_BAD_PIXEL_MASKS
    void setUseErrPMaskEnabled(bool f);
    void setUseErrPMaskChecked(bool f);
    bool useErrPMask();
    void setErrPMaskFileName(QString fname);
#endif
};
