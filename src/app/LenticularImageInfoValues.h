#pragma once
// What the info window shows of a document, read apart from the window so tests can check
// the values without its controls.

#include "foundation/tstring.h"

class LenticularImage;
class Observable;

struct LenticularImageInfoValues
{
    double width = 0;  // inches
    double height = 0; // inches
    double depth = 0;  // inches, half the canvas cube's depth
    double viewingDistance = 0;
    long views = 0;
    tstring lens;
};

// The lenticular document behind the active document: itself, or the one that holds a
// layering window's 2D-to-3D layer; null otherwise.
LenticularImage* ActiveLenticularDocument();
// All zeros and an empty lens name without a document.
LenticularImageInfoValues ReadInfoValues(const LenticularImage* document);
Observable* DocumentObservable(LenticularImage* document);
