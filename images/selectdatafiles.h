#pragma once

#include "core/ondemand.h"
#include "images/selectdatafilesadditionalsetup.h"
#include "images/selectimgdialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QRectF>
#include <QStringList>

#include <memory>

class EOFSetup;
class Ui_SelectDataFiles;

// The row through which the user chooses the image files of one stack. It loads nothing: it reports the
// chosen files, lists the files the main window has loaded with their energies, and holds the loading
// options. Its energy window and additional set-up are windows of their own.
class SelectDataFiles : public QFrame {
    Q_OBJECT
public:
    explicit SelectDataFiles(QWidget *parent = nullptr);
    ~SelectDataFiles() override;

    // The form: code that includes its header reaches the widgets as ui->Widget.
    const std::unique_ptr<Ui_SelectDataFiles> ui;

    // Lists the file with its energy (from the energy window) and returns that energy in eV.
    double addFile(const QString &name, int fileNo);
    // The one title of the row's button, file dialog, energy window and additional set-up window.
    void setDataTitle(const QString &title);

    SelectDataFilesAdditionalSetup additionalSetup;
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
    void setExpTimeMS(double ms, bool ok);
    void setEngByRef(QString fname);
    void darkArea(QRectF darkArea);

private:
    std::unique_ptr<SelectImgDialog> makeFileDialog();
    void filesChosen(const QStringList &files);

    QButtonGroup newOrAdd;
    QString dataTitle; // also of the file dialog once it is made
};
