#pragma once

// Registers the analysis types that cross threads in queued signals: the scan cursor and the fitting
// worker's requests and results.
void registerAnalysisMetaTypes();
