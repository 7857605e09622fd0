/*
 * Maps the words of a batch line to numeric codes: control keywords such as ":for" or ":end" and
 * the command words, with two build features deciding which words exist. Each of the four feature
 * combinations gets its own pair of tables, all four built together on first use and kept for the
 * program's life. A word's code is its position in its table, so the codes stay dense. Looking up
 * a word that is not there gives the table's size, which the public functions also return as the
 * "no keyword" and "unknown command" values. A separate array turns a command code back into its
 * BatchCommand value.
 */
#include "batch/batchkeywords.h"

#include "batch/cmdline.h"

#include <QHash>

namespace {

// The order fixes the control codes, from 0 for ":for" up. ":let" comes last, so a build that
// leaves it out keeps the other six codes, and its lookup size of 6 is the code ":let" has when
// present.
const char *const kControlNames[] = {":for", ":next", ":echo", ":rem_start", ":rem_end", ":end", ":let"};

// Pairs a BatchCommand value with the word a script writes for it.
struct CommandWord {
    BatchCommand id;
    const char *word;
};

// Every command with its word, in the order of the current build's codes.
constexpr CommandWord kCommands[] = {
    {BatchCommand::ClearI1Files, "clear_I1_files"},
    {BatchCommand::ClearI0Files, "clear_I0_files"},
    {BatchCommand::SetI1EnergyPattern, "set_i1_energy_pattern"},
    {BatchCommand::SetI0EnergyPattern, "set_i0_energy_pattern"},
    {BatchCommand::LoadI1Files, "load_I1_files"},
    {BatchCommand::LoadI0Files, "load_I0_files"},
    {BatchCommand::LoadI1FilesOfPattern, "load_I1_files_of_pattern"},
    {BatchCommand::LoadI0FilesOfPattern, "load_I0_files_of_pattern"},
    {BatchCommand::CutFI0, "cut_f_i0"},
    {BatchCommand::CutFI1, "cut_f_i1"},
    {BatchCommand::CutLI0, "cut_l_i0"},
    {BatchCommand::CutLI1, "cut_l_i1"},
    {BatchCommand::SkipI0, "skip_i0"},
    {BatchCommand::SkipI1, "skip_i1"},
    {BatchCommand::ShowLatestI0, "show_latest_i0"},
    {BatchCommand::ShowLatestI1, "show_latest_i1"},
    {BatchCommand::EngByNameI0, "eng_by_name_i0"},
    {BatchCommand::EngByNameI1, "eng_by_name_i1"},
    {BatchCommand::EngByNameRegExpI0, "eng_by_name_reg_exp_i0"},
    {BatchCommand::EngByNameRegExpI1, "eng_by_name_reg_exp_i1"},
    {BatchCommand::EngByNameFactorI0, "eng_by_name_factor_i0"},
    {BatchCommand::EngByNameFactorI1, "eng_by_name_factor_i1"},
    {BatchCommand::EngByCalcI0, "eng_by_calc_i0"},
    {BatchCommand::EngByCalcI1, "eng_by_calc_i1"},
    {BatchCommand::EngCalcBaseI0, "eng_calc_base_i0"},
    {BatchCommand::EngCalcBaseI1, "eng_calc_base_i1"},
    {BatchCommand::EngCalcDeltaI0, "eng_calc_delta_i0"},
    {BatchCommand::EngCalcDeltaI1, "eng_calc_delta_i1"},
    {BatchCommand::EngCalcEndI0, "eng_calc_end_i0"},
    {BatchCommand::EngCalcEndI1, "eng_calc_end_i1"},
    {BatchCommand::EngCalcNumI0, "eng_calc_num_i0"},
    {BatchCommand::EngCalcNumI1, "eng_calc_num_i1"},
    {BatchCommand::EngCalcEvenInEngI0, "eng_calc_even_in_eng_i0"},
    {BatchCommand::EngCalcEvenInEngI1, "eng_calc_even_in_eng_i1"},
    {BatchCommand::EngCalcEvenInDegI0, "eng_calc_even_in_deg_i0"},
    {BatchCommand::EngCalcEvenInDegI1, "eng_calc_even_in_deg_i1"},
    {BatchCommand::EngCalcDispUnitI0, "eng_calc_disp_unit_i0"},
    {BatchCommand::EngCalcDispUnitI1, "eng_calc_disp_unit_i1"},
    {BatchCommand::EngByRefI0, "eng_by_ref_i0"},
    {BatchCommand::EngByRefI1, "eng_by_ref_i1"},
    {BatchCommand::SetFluoType, "set_fluo_type"},
    {BatchCommand::SetBandW, "set_band_w"},
    {BatchCommand::SetBandH, "set_band_h"},
    {BatchCommand::SelectDispImage, "select_disp_image"},
    {BatchCommand::SeekImage, "seek_image"},
    {BatchCommand::SaveImage, "save_image"},
    {BatchCommand::SaveImageWNum, "save_image_w_num"},
    {BatchCommand::SaveAllImages, "save_all_images"},
    {BatchCommand::SaveData, "save_data"},
    {BatchCommand::SaveDataAsTiff, "save_data_as_tiff"},
    {BatchCommand::MovePosition, "move_position"},
    {BatchCommand::SaveSpectra, "save_spectra"},
    {BatchCommand::CbarSetRange, "cbar_set_range"},
    {BatchCommand::CbarSetAll, "cbar_set_all"},
    {BatchCommand::SelectRegion, "select_region"},
    {BatchCommand::ScaleReset, "scale_reset"},
    {BatchCommand::ZoomIn, "zoom_in"},
    {BatchCommand::XafsViewNormalize, "xafs_view_normalize"},
    {BatchCommand::XafsViewEnergyCorrection, "xafs_view_enerugy_correction"},
    {BatchCommand::AnalyzerShowWindow, "analyzer_show_window"},
    {BatchCommand::AnalyzerSetLCFStd, "analyzer_set_LCF_std"},
    {BatchCommand::AnalyzerSetLCFMode, "analyzer_set_LCF_mode"},
    {BatchCommand::AnalyzerExecLCF, "analyzer_exec_LCF"},
    {BatchCommand::AnalyzerSelectImage, "analyzer_select_image"},
    {BatchCommand::AnalyzerSelectImageType, "analyzer_select_image_type"},
    {BatchCommand::AnalyzerSetRaEnergy, "analyzer_set_ra_energy"},
    {BatchCommand::AnalyzerSetRaFactor, "analyzer_set_ra_factor"},
    {BatchCommand::AnalyzerExecRa, "analyzer_exec_ra"},
    {BatchCommand::AnalyzerSetFixedScale, "analyzer_set_fixed_scale"},
    {BatchCommand::AnalyzerSetScaleMax, "analyzer_set_scale_max"},
    {BatchCommand::AnalyzerSetScaleMin, "analyzer_set_scale_min"},
    {BatchCommand::AnalyzerSetDMutScaleMax, "analyzer_set_dMut_scale_max"},
    {BatchCommand::AnalyzerSetDMutScaleMin, "analyzer_set_dMut_scale_min"},
    {BatchCommand::AnalyzerSetRatioScaleMax, "analyzer_set_ratio_scale_max"},
    {BatchCommand::AnalyzerSetRatioScaleMin, "analyzer_set_ratio_scale_min"},
    {BatchCommand::AnalyzerViewNormalize, "analyzer_view_normalize"},
    {BatchCommand::AnalyzerViewEnergyCorrection, "analyzer_view_enerugy_correction"},
    {BatchCommand::AnalyzerTargetElements, "analyzer_target_elements"},
    {BatchCommand::AnalyzerSelectAnalysisMode, "analyzer_select_analysis_mode"},
    {BatchCommand::AnalyzerElemsSelectTarget, "analyzer_elems_select_target"},
    {BatchCommand::AnalyzerElemsSelectShow, "analyzer_elems_select_show"},
    {BatchCommand::AnalyzerElemsSetDeVs, "analyzer_elems_set_deVs"},
    {BatchCommand::AnalyzerElemsSetCorrTh, "analyzer_elems_set_corr_th"},
    {BatchCommand::AnalyzerElemsSelectDispMode, "analyzer_elems_select_disp_mode"},
    {BatchCommand::AnalyzerElemsSetUse, "analyzer_elems_set_use"},
    {BatchCommand::AnalyzerElemsSortByAn, "analyzer_elems_sort_by_an"},
    {BatchCommand::AnalyzerElemsRoi, "analyzer_elems_roi"},
    {BatchCommand::AnalyzerElemsThdmut, "analyzer_elems_thdmut"},
    {BatchCommand::AnalyzerElemsNoNeg, "analyzer_elems_no_neg"},
    {BatchCommand::AnalyzerElemsBgDMut, "analyzer_elems_bg_dMut"},
    {BatchCommand::AnalyzerElemsBgDMutR, "analyzer_elems_bg_dMutR"},
    {BatchCommand::AnalyzerElemsBgDE, "analyzer_elems_bg_dE"},
    {BatchCommand::AnalyzerElemsBgROI, "analyzer_elems_bg_ROI"},
    {BatchCommand::AnalyzerElemsBgNROI, "analyzer_elems_bg_NROI"},
    {BatchCommand::AnalyzerExecElems, "analyzer_exec_elems"},
    {BatchCommand::CalibShowWindow, "calib_show_window"},
    {BatchCommand::CalibLoadStd, "calib_load_std"},
    {BatchCommand::CalibSetEdgeEV, "calib_set_edge_eV"},
    {BatchCommand::CalibExec, "calib_exec"},
    {BatchCommand::CalibLoadMap, "calib_load_map"},
    {BatchCommand::CalibClearMap, "calib_clear_map"},
    {BatchCommand::CalibSaveMap, "calib_save_map"},
    {BatchCommand::CalibType, "calib_type"},
    {BatchCommand::SaveDataCfgShowWindow, "saveDataCfg_show_window"},
    {BatchCommand::SaveDataCfgSaveAsTiff, "saveDataCfg_save_as_tiff"},
    {BatchCommand::SaveDataCfgSaveAsText, "saveDataCfg_save_as_text"},
    {BatchCommand::SaveDataCfgTiffFixScale, "saveDataCfg_tiff_fix_scale"},
    {BatchCommand::SaveDataCfgTiffScaleMin, "saveDataCfg_tiff_scale_min"},
    {BatchCommand::SaveDataCfgTiffScaleMax, "saveDataCfg_tiff_scale_max"},
    {BatchCommand::SaveDataCfgTiffAsAnalyzed, "saveDataCfg_tiff_as_analyzed"},
    {BatchCommand::SaveDataCfgTextAsCsv, "saveDataCfg_text_as_csv"},
    {BatchCommand::SaveDataCfgTextAsSsv, "saveDataCfg_text_as_ssv"},
    {BatchCommand::SaveDataCfgTextAsXyz, "saveDataCfg_text_as_xyz"},
    {BatchCommand::SaveDataCfgTextAsVals, "saveDataCfg_text_as_vals"},
    {BatchCommand::Quit, "quit"},
    {BatchCommand::UseI0, "Use_I0"},
    {BatchCommand::SuggestElm, "Suggest_Elm"},
    {BatchCommand::SuggestingElm, "Suggesting_Elm"},
    {BatchCommand::SuggestingEdge, "Suggesting_Edge"},
    {BatchCommand::SuggestingEdgeEV, "Suggesting_Edge_eV"},
    {BatchCommand::SuggestingPreEndEV, "Suggesting_Pre_End_eV"},
    {BatchCommand::SuggestingPostStartEV, "Suggesting_Post_Start_eV"},
    {BatchCommand::SetI0DarkArea, "set_i0_dark_area"},
    {BatchCommand::SetI1DarkArea, "set_i1_dark_area"},
    {BatchCommand::ClearI0DarkArea, "clear_i0_dark_area"},
    {BatchCommand::ClearI1DarkArea, "clear_i1_dark_area"}};

// Two compile-time checks: the table holds 126 entries, and that count equals
// BatchCommand::Unknown. Adding a command to the enum without adding its word, or the reverse,
// stops the build.
constexpr int kCommandCount = int(sizeof(kCommands) / sizeof(kCommands[0]));
static_assert(kCommandCount == 126 && kCommandCount == int(BatchCommand::Unknown), "command table");

// Evaluated at compile time; it checks that entry i holds BatchCommand(i). In the full table a
// command's code is therefore its enum value.
constexpr bool inEnumOrder()
{
    for (int i = 0; i < kCommandCount; ++i) {
        if (kCommands[i].id != BatchCommand(i))
            return false;
    }
    return true;
}
static_assert(inEnumOrder(), "the command table and BatchCommand list the commands in one order");

// One table with its look-up by upper-cased name. Codes are positions: the tables are dense.
struct Table {
    // Index is the code; each entry stores that code with the word as written.
    QVector<BatchKeyword> entries;
    // Keyed by the upper-cased word, so matching ignores case: "QUIT", "Quit" and "quit" all find
    // the code of "quit".
    QHash<QString, int> byUpperName;

    // The new code is the size before appending, so codes run 0, 1, 2, ... with no gaps, whatever
    // was skipped.
    void add(const char *name)
    {
        const QString n = QString::fromLatin1(name);
        const int code = entries.size();
        entries.append(BatchKeyword{code, n});
        byUpperName.insert(n.toUpper(), code);
    }
    // The table's size is never a valid code, so it marks a miss. For example, with ":let" the
    // control table has 7 entries, and an unknown word gives 7.
    int lookUp(const QString &word) const { return byUpperName.value(word.toUpper(), entries.size()); }
};

// One build's control table, its command table, and a map from each command code to its
// BatchCommand value.
struct Tables {
    Table control;
    Table commands;
    QVector<BatchCommand> commandIds; // by code

    // Leaving "calib_type" out shifts the codes of every later command down by one. Their codes
    // then no longer equal their enum values, and commandIds is what maps them back.
    Tables(bool withLet, bool withCalibType)
    {
        for (const char *name : kControlNames) {
            if (withLet || qstrcmp(name, ":let") != 0)
                control.add(name);
        }
        for (const auto &c : kCommands) {
            if (withCalibType || c.id != BatchCommand::CalibType) {
                commands.add(c.word);
                commandIds.append(c.id);
            }
        }
    }
};

// A function-local static, so all four combinations are built once, on the first call from any
// caller, and then shared.
const Tables &tablesOf(qmk::Build build)
{
    // ":let" came with the variables, "calib_type" with the choice of calibration method.
    static const Tables all[2][2] = {{Tables(false, false), Tables(false, true)},
                                     {Tables(true, false), Tables(true, true)}};
    // Each feature flag, converted to 0 or 1, picks a row or column. For example, variables
    // without inner-product calibration select all[1][0], built as Tables(true, false).
    return all[build.hasBatchVariables()][build.hasInnerProductCalibration()];
}

} // namespace

const QVector<BatchKeyword> &controlKeywords(qmk::Build build)
{
    return tablesOf(build).control.entries;
}

const QVector<BatchKeyword> &batchCommands(qmk::Build build)
{
    return tablesOf(build).commands.entries;
}

// Forces the tables to be built now, so the first lookup during a script does not pay for it.
void initBatchKeywords(qmk::Build build)
{
    tablesOf(build);
}

// The control table's size, 6 or 7 depending on ":let". ctrlKeywordCode returns exactly this value
// for any word that is not a control keyword.
int noControlKeyword(qmk::Build build)
{
    return controlKeywords(build).size();
}

// 125 without "calib_type", 126 with it. This is commandCode's result for a word that names no
// command in this build.
int unknownCommand(qmk::Build build)
{
    return batchCommands(build).size();
}

// Looks up only the command item cmd.command, not its arguments, case-insensitively. A miss gives
// noControlKeyword(build).
int ctrlKeywordCode(const CmdLine &cmd, qmk::Build build)
{
    return tablesOf(build).control.lookUp(cmd.command);
}

// Same lookup in the command table. The result is a position in this build's table, not a
// BatchCommand value; batchCommand makes that conversion.
int commandCode(const CmdLine &cmd, qmk::Build build)
{
    return tablesOf(build).commands.lookUp(cmd.command);
}

BatchCommand batchCommand(const CmdLine &cmd, qmk::Build build)
{
    const Tables &t = tablesOf(build);
    // A miss gives the table's size, which is one past the end of commandIds. QVector::value then
    // returns the default given, BatchCommand::Unknown, instead of reading out of range.
    return t.commandIds.value(t.commands.lookUp(cmd.command), BatchCommand::Unknown);
}
