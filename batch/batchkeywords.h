#pragma once

#include "builds/build.h"

#include <QMetaType>
#include <QString>
#include <QVector>

class CmdLine;

// The vocabulary of the batch language: control keywords and commands with their numeric codes. Each
// build has its own pair of tables (the 2023-10-05 build lacks ":let" and "calib_type"); they are built
// on first use, never change afterwards, and are read from the batch and GUI threads without a lock.
struct BatchKeyword {
    int code;
    QString name;
};

// Every command of the batch language by name, in the order of the current build's codes. The
// executor switches on these names, never on codes: the 2023-10-05 build lacks calib_type, so its
// codes from saveDataCfg_show_window on are one lower. Each name is its command word without the
// underscores, each part capitalised.
enum class BatchCommand {
    ClearI1Files,
    ClearI0Files,
    SetI1EnergyPattern,
    SetI0EnergyPattern,
    LoadI1Files,
    LoadI0Files,
    LoadI1FilesOfPattern,
    LoadI0FilesOfPattern,
    CutFI0,
    CutFI1,
    CutLI0,
    CutLI1,
    SkipI0,
    SkipI1,
    ShowLatestI0,
    ShowLatestI1,
    EngByNameI0,
    EngByNameI1,
    EngByNameRegExpI0,
    EngByNameRegExpI1,
    EngByNameFactorI0,
    EngByNameFactorI1,
    EngByCalcI0,
    EngByCalcI1,
    EngCalcBaseI0,
    EngCalcBaseI1,
    EngCalcDeltaI0,
    EngCalcDeltaI1,
    EngCalcEndI0,
    EngCalcEndI1,
    EngCalcNumI0,
    EngCalcNumI1,
    EngCalcEvenInEngI0,
    EngCalcEvenInEngI1,
    EngCalcEvenInDegI0,
    EngCalcEvenInDegI1,
    EngCalcDispUnitI0,
    EngCalcDispUnitI1,
    EngByRefI0,
    EngByRefI1,
    SetFluoType,
    SetBandW,
    SetBandH,
    SelectDispImage,
    SeekImage,
    SaveImage,
    SaveImageWNum,
    SaveAllImages,
    SaveData,
    SaveDataAsTiff,
    MovePosition,
    SaveSpectra,
    CbarSetRange,
    CbarSetAll,
    SelectRegion,
    ScaleReset,
    ZoomIn,
    XafsViewNormalize,
    XafsViewEnergyCorrection,
    AnalyzerShowWindow,
    AnalyzerSetLCFStd,
    AnalyzerSetLCFMode,
    AnalyzerExecLCF,
    AnalyzerSelectImage,
    AnalyzerSelectImageType,
    AnalyzerSetRaEnergy,
    AnalyzerSetRaFactor,
    AnalyzerExecRa,
    AnalyzerSetFixedScale,
    AnalyzerSetScaleMax,
    AnalyzerSetScaleMin,
    AnalyzerSetDMutScaleMax,
    AnalyzerSetDMutScaleMin,
    AnalyzerSetRatioScaleMax,
    AnalyzerSetRatioScaleMin,
    AnalyzerViewNormalize,
    AnalyzerViewEnergyCorrection,
    AnalyzerTargetElements,
    AnalyzerSelectAnalysisMode,
    AnalyzerElemsSelectTarget,
    AnalyzerElemsSelectShow,
    AnalyzerElemsSetDeVs,
    AnalyzerElemsSetCorrTh,
    AnalyzerElemsSelectDispMode,
    AnalyzerElemsSetUse,
    AnalyzerElemsSortByAn,
    AnalyzerElemsRoi,
    AnalyzerElemsThdmut,
    AnalyzerElemsNoNeg,
    AnalyzerElemsBgDMut,
    AnalyzerElemsBgDMutR,
    AnalyzerElemsBgDE,
    AnalyzerElemsBgROI,
    AnalyzerElemsBgNROI,
    AnalyzerExecElems,
    CalibShowWindow,
    CalibLoadStd,
    CalibSetEdgeEV,
    CalibExec,
    CalibLoadMap,
    CalibClearMap,
    CalibSaveMap,
    CalibType,
    SaveDataCfgShowWindow,
    SaveDataCfgSaveAsTiff,
    SaveDataCfgSaveAsText,
    SaveDataCfgTiffFixScale,
    SaveDataCfgTiffScaleMin,
    SaveDataCfgTiffScaleMax,
    SaveDataCfgTiffAsAnalyzed,
    SaveDataCfgTextAsCsv,
    SaveDataCfgTextAsSsv,
    SaveDataCfgTextAsXyz,
    SaveDataCfgTextAsVals,
    Quit,
    UseI0,
    SuggestElm,
    SuggestingElm,
    SuggestingEdge,
    SuggestingEdgeEV,
    SuggestingPreEndEV,
    SuggestingPostStartEV,
    SetI0DarkArea,
    SetI1DarkArea,
    ClearI0DarkArea,
    ClearI1DarkArea,
    Unknown // no command of the build
};
Q_DECLARE_METATYPE(BatchCommand)

// Control keyword codes; a build without ":let" uses 6 for "no keyword".
enum CtrlKeyword {
    CtrlFor = 0,
    CtrlNext = 1,
    CtrlEcho = 2,
    CtrlRemStart = 3,
    CtrlRemEnd = 4,
    CtrlEnd = 5,
    CtrlLet = 6
};

const QVector<BatchKeyword> &controlKeywords(qmk::Build build);
const QVector<BatchKeyword> &batchCommands(qmk::Build build);

// Builds the tables of the running build ahead of the batch thread; called once at start-up.
void initBatchKeywords(qmk::Build build);

// The code that stands for no control keyword (7, or 6) and for an unknown command (126, or 125).
int noControlKeyword(qmk::Build build);
int unknownCommand(qmk::Build build);

// Codes of the command item of cmd; letter case is ignored.
int ctrlKeywordCode(const CmdLine &cmd, qmk::Build build);
int commandCode(const CmdLine &cmd, qmk::Build build);

// The command named by the command item of cmd in the given build (letter case ignored); Unknown when
// the build has no such command.
BatchCommand batchCommand(const CmdLine &cmd, qmk::Build build);
