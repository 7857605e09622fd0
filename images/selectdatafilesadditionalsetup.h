#pragma once

#include "core/ondemand.h"
#include "images/errpoints.h"

#include <QFileDialog>
#include <QFrame>
#include <QRectF>

#include <memory>

class Ui_SelectDataFilesAdditionalSetup;

// The window of a data-file row that holds what the row has no room for: following the latest image,
// leaving out "Live" files, the stack's dark area and the row's own bad-pixel list.
class SelectDataFilesAdditionalSetup : public QFrame {
    Q_OBJECT
public:
    explicit SelectDataFilesAdditionalSetup(QWidget *parent = nullptr);
    ~SelectDataFilesAdditionalSetup() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_SelectDataFilesAdditionalSetup> ui;

    OnDemand<QFileDialog> errPsFileDialog{[this] { return makeErrPsFileDialog(); }};
    // Handed by address with each load request; the loader works on its own copy of it, taken under the
    // list's lock, so a reload here during a load is safe.
    ErrPoints errPoints;

signals:
    void setDarkArea();
    void clearDarkArea();

public slots:
    void errPsDefSelected(QString fname);
    void toggledUseErrPs(bool f);
    void darkArea(QRectF area);

private:
    std::unique_ptr<QFileDialog> makeErrPsFileDialog();
    // Makes a list read from fname the row's own (read false: the read failed, and the row has none).
    void takeList(bool read, ErrPoints loaded, const QString &fname);
    // "(x0,y0)-(x1,y1)" of an area, each corner truncated toward zero.
    static QString areaText(const QRectF &area);
};
