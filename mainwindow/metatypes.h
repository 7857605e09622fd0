#pragma once

// Registers every type that crosses threads in a queued signal, layer by layer. Called once at start-up
// before any connection is made (and by every test executable).
void registerMetaTypes();
