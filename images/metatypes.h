#pragma once

// Registers the image types that cross threads in queued signals: the loaders' records and bad-pixel lists.
void registerImagesMetaTypes();
