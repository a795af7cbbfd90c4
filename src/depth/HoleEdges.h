#pragma once

// The band along a sub-layer's edge that views from the side can uncover: the sub-layer's own
// pixels grown sideways by the parallax between the front-most sub-layer and a depth somewhat
// behind this one. Edge inpainting fills the part of it that nearer sub-layers cover.

#include "image/VxImage.h"

#include <functional>
#include <memory>
#include <vector>

// Document-space depths of one sub-layer (larger is nearer): the front of its cube and the
// back of its bounding cube.
struct HoleEdgeDepths
{
    double front;
    double back;
};

// The nearest front over all sub-layers; -2^30 when there is none.
double HoleEdgeFrontDepth(const std::vector<HoleEdgeDepths>& depths);

// The band's half-width in pixels, between 0 and the picture's width (NaN gives 0).
// resolution: the picture's horizontal pixels per document unit.
int HoleEdgeHalfWidth(double zFront, double zBack,
                      const std::function<double(double)>& depthToDisparity, long pictureWidth,
                      double resolution);

// A grey image of the alpha's size: 255 where the alpha is 2 or more, or where such a pixel
// lies within halfWidth + 2 columns to the left, halfWidth to the right, or one row below;
// 0 elsewhere. The alpha must be an 8-bit grey image (LOGICAL_ERROR otherwise).
std::shared_ptr<VxImage> BuildHoleEdgeBand(const VxImage& alpha, int halfWidth);

// The band of the sub-layer being processed (index working), whichever sub-layers are
// selected besides it.
std::shared_ptr<VxImage> GetHoleEdges(const std::vector<HoleEdgeDepths>& depths,
                                      const std::vector<std::shared_ptr<const VxImage>>& alphas,
                                      int working,
                                      const std::function<double(double)>& depthToDisparity,
                                      long pictureWidth, double resolution);
