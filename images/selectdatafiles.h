#pragma once

#include "builds/thisbuild.h"
#include "core/ondemand.h"
#include "images/selectimgdialog.h"
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
#include "images/selectdatafilesadditionalsetup.h"
#endif

#include <QButtonGroup>
#include <QFrame>
#include <QRectF>
#include <QStringList>

#include <memory>

class EOFSetup;
class QCheckBox;
class Ui_SelectDataFiles;

// The row through which the user chooses the image files of one stack. It loads nothing: it reports the
// chosen files, lists the files the main window has loaded with their energies, and holds the loading
// options. Its energy window and additional set-up (in the builds that have one) are windows of their own.
class SelectDataFiles : public QFrame {
    Q_OBJECT
public:
    explicit SelectDataFiles(QWidget *parent = nullptr);
    ~SelectDataFiles() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_SelectDataFiles> ui;

    // Lists the file with its energy (from the energy window) and returns that energy in eV.
    double addFile(const QString &name, int fileNo);
    // The one title of the row's button, energy window, file dialog (in the builds that title it) and
    // additional set-up window (where the build has one).
    void setDataTitle(const QString &title);
    // Following the latest image and leaving out "Live" files: boxes of the additional set-up window, or
    // of the row itself in the builds without that window.
    QCheckBox *showLatestBox() const;
    QCheckBox *ignoreLiveBox() const;

#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    SelectDataFilesAdditionalSetup additionalSetup;
#endif
    OnDemand<SelectImgDialog> fileDialog{[this] { return makeFileDialog(); }};
    EOFSetup *eofSetup = nullptr;

signals:
    void currentIndexChanged(int idx);
    void filesSelected(QStringList files, bool newFile);
    void clear();
    void setDarkArea();
    void clearDarkArea();

public slots:
    void newImageSelected(int i);
    void clearFiles();
    void prev();
    void next();
    void select(int idx);
    void setSkip(int skip);
    void setCutF(int cutF);
    void setCutL(int cutL);
    void setShowLatest(bool f);
    void setEngByName(bool f);
    void setEngByCalc(bool f);
    void setEngCalcStart(double start);
    void setEngCalcDelta(double delta);
    void setEngCalcEnd(double end);
    void setEngCalcNum(int num);
    void setEvenInEng(bool f);
    void setEvenInDeg(bool f);
    void setDispUnit(int idx);
    void setEngByNameRegExp(QString pattern);
    void setEngByNameFactor(double factor);
#if QMK_HAS_EXPOSURE_TIMES
    void setExpTimeMS(double ms, bool ok);
#endif
    void setEngByRef(QString fname);
#if QMK_HAS_ADDITIONAL_SETUP_WINDOW
    void darkArea(QRectF darkArea);
#endif

private:
    std::unique_ptr<SelectImgDialog> makeFileDialog();
    void filesChosen(const QStringList &files);

    QButtonGroup newOrAdd;
    QString dataTitle; // also of the file dialog once it is made
};
