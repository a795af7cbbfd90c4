#pragma once

// Operations on masks and label images held in byte images: what a stroke changed (XOR), the
// outlines between labelled regions as unit segments in pixel-corner units (pixel (x, y)
// covers the square (x, y) to (x + 1, y + 1)), the bounding box of the non-zero bytes and a
// small smoothing of a gray mask.

#include "foundation/VxGeometry.h"
#include "image/VxImage.h"

#include <vector>

// output = first ^ second, row y of the output from row y + offset.y of each source, starting
// at column offset.x (scaled by the output's samples per pixel).
void XorVxImages(const VxImage& first, const VxPoint<long>& firstOffset, const VxImage& second,
                 const VxPoint<long>& secondOffset, VxImage& output);
void XorVxImages(const VxImage& first, const VxImage& second, VxImage& output);

// The boundaries between different non-zero labels (never between a label and 0), every
// segment shifted by offset. The border takes part: boundaries with labels in it are found.
void ExtractContourFromMask(VxImage* mask, std::vector<VxLine<double>>& lines, double offset);
// The segments of scan rows [y0, y1) of the above (scan row y, 0 to the height, holds the
// boundaries between image rows y - 1 and y, and those between columns of row y - 1),
// appended to lines in the same order; rowStarts, when given, receives the index in lines of
// each of those rows' first segment. A change to image rows [a, b) changes scan rows a to b.
void ExtractContourRows(const VxImage& mask, int32_t y0, int32_t y1, double offset,
                        std::vector<VxLine<double>>& lines, std::vector<size_t>* rowStarts);
// The same for the columns [x0, x1) of those rows alone: the segments made at pixel x of the
// row above (x from -1 to the width), the one under it and the one on its right. Segment
// (x, y)-(x + 1, y) and (x + 1, y - 1)-(x + 1, y), before the offset, are made at x; a row's
// segments come by x, the one under a pixel before the one on its right. A change to image
// columns [a, b) changes the segments made at a - 1 to b - 1.
void ExtractContourRows(const VxImage& mask, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                        double offset, std::vector<VxLine<double>>& lines,
                        std::vector<size_t>* rowStarts);

// Horizontal and vertical segments that continue one another on one line (one's end the
// next one's start, whatever else meets them there) joined into single segments, each from
// its smaller to its larger coordinate; a boundary's unit edges become its straight runs,
// which cover the same points. Sloped segments are kept as they are. Ordered by line, then
// along it: horizontal ones first, then vertical ones, then the rest.
std::vector<VxLine<double>> JoinCollinearEdges(const std::vector<VxLine<double>>& edges);

// The same boundaries, each label's moved by its own offset (offsets[label]; -0.5 for every
// label when null), with segments lengthened or shortened so that they meet at corners. The
// table needs an entry for every label in the mask and its border. The mask is not changed.
void ExtractContourFromMask(VxImage* mask, std::vector<VxLine<double>>& lines, double* offsets);

// The rectangle (right and bottom exclusive) of the non-zero bytes inside the search
// rectangle (clipped to the image) or the whole image; (-1, -1, -1, -1) when there is none.
// Pixels with several samples count when any of their bytes is non-zero.
VxRect<long> FindBoundingBox(const VxImage& image, const VxRect<long>* searchRect);

// Smooths the first sample of each pixel inside the rectangle (clipped to the image) with the
// separable [1 2 1] / 4 kernel, truncating after each pass; a missing neighbour at the
// rectangle's edge is replaced by the edge pixel. Pixels outside are not changed.
void SmoothGrayImg(VxImage& image, const VxRect<long>& rect);
