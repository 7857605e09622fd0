#include "images/selectdatafilesadditionalsetup.h"

#include "core/cfg.h"
#include "core/fieldvalue.h"
#include "core/numbers.h"
#include "ui_SelectDataFilesAdditionalSetup.h"

SelectDataFilesAdditionalSetup::SelectDataFilesAdditionalSetup(QWidget *parent)
    : QFrame(parent), ui(std::make_unique<Ui_SelectDataFilesAdditionalSetup>())
{
    ui->setupUi(this);
    connect(ui->SetDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::setDarkArea);
    connect(ui->ClearDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::clearDarkArea);
    // No list configured is nothing to open.
    const QString configured = GlobalCfg.valueOfAnyCase("ErrPoints", QString());
    if (!configured.isEmpty())
        errPsDefSelected(configured);
    connect(ui->SelectErrPsDef, &QPushButton::clicked, this, [this] { errPsFileDialog.show(); });
    connect(ui->UseErrPs, &QCheckBox::toggled, this, &SelectDataFilesAdditionalSetup::toggledUseErrPs);
}

SelectDataFilesAdditionalSetup::~SelectDataFilesAdditionalSetup() = default;

std::unique_ptr<QFileDialog> SelectDataFilesAdditionalSetup::makeErrPsFileDialog()
{
    auto d = std::make_unique<QFileDialog>();
    d->setOption(QFileDialog::DontUseNativeDialog);
    connect(d.get(), &QFileDialog::fileSelected, this, &SelectDataFilesAdditionalSetup::errPsDefSelected);
    return d;
}

void SelectDataFilesAdditionalSetup::errPsDefSelected(QString fname)
{
    // Read aside and published in one assignment, with the use flag of the box already set: a loader
    // copying the list meanwhile never sees it in use against the box.
    ErrPoints loaded;
    if (loaded.load(fname, false)) {
        loaded.use = ui->UseErrPs->isChecked();
        errPoints = loaded;
        ui->ErrPsFile->setText(fname);
    } else {
        errPoints = ErrPoints();
        ui->ErrPsFile->clear();
    }
}

void SelectDataFilesAdditionalSetup::toggledUseErrPs(bool f)
{
    errPoints.use = f;
}

QString SelectDataFilesAdditionalSetup::areaText(const QRectF &area)
{
    return QString("(%1,%2)-(%3,%4)")
        .arg(truncToInt(area.x()))
        .arg(truncToInt(area.y()))
        .arg(truncToInt(area.x() + area.width()))
        .arg(truncToInt(area.y() + area.height()));
}

void SelectDataFilesAdditionalSetup::darkArea(QRectF area)
{
    ui->DarkArea->setText(areaText(area));
}
