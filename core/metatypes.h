#pragma once

// Registers the core types that cross threads in queued signals: spectra and the edge suggestion.
void registerCoreMetaTypes();
