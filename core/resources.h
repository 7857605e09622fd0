#pragma once

// Registers the compiled-in resources of the static library (edge tables, translation). Idempotent;
// programs and tests that read a resource call it first, since a static library's resources are not
// registered by themselves.
void initResources();
