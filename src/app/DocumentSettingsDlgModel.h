#pragma once
// The document's side of the Document Settings dialog: the values the dialog shows and the
// rules that tie them together, apart from its controls so tests can drive them directly.

#include "document/LensType.h"
#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>

class LenticularImage;
class VxColorProfile;

namespace docsettings {

struct Values
{
    double width = 0;
    double height = 0;
    double depth = 0;
    LensType lens;
    double viewingDistance = 0;
    int views = 0;
    boost::shared_ptr<VxColorProfile> profile;
};

// Width and height of the bounding cube, half its thickness as the depth, and the settings.
Values Read(LenticularImage* document);
// One undoable step: the canvas of width × height with room for depth in front and behind.
void Apply(LenticularImage* document, const Values& values, bool resizeContents);

size_t StandardSizeCount();
tstring StandardSizeName(size_t index);
VxSize<double> StandardSize(size_t index);
// The preset item (from 1) showing that size: the matching standard size, else the item
// after the last standard size.
int32_t StandardItem(double width, double height);

double RecommendedDepth(const LensType& lens, double width, double viewingDistance, int views);

} // namespace docsettings
