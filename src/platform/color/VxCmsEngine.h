#pragma once

// Internal to this folder: the colour engine's one-time set-up.

#include <mutex>

// Silences the engine's error log (failures are reported through our results instead) and
// runs once, whatever thread asks first.
void VxCmsEngineInit();

// Building a transform reads tags of shared profile handles; builds are serialised so that
// no two threads read one handle at the same time. Applying transforms needs no lock.
std::mutex& VxCmsBuildMutex();
