#pragma once

// Registers the batch types that cross threads in queued signals: the parsed script line.
void registerBatchMetaTypes();
