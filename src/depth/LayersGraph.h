#pragma once

// One rear-to-front draw order for the sub-layers of a 2D-to-3D layer: where two labelled
// regions meet, the depth maps say which sub-layer is in front; those claims form a graph
// whose cycles are broken before it is sorted.

#include "depth/DepthTraversal.h"

#include <utility>
#include <vector>

using LabelImage = VxBaseImage<IntensityPix<unsigned char>>;

class LayersGraph
{
public:
    using DiffMatrix = VxBaseImage<IntensityPix<float>>;
    using ClaimMatrix = VxBaseImage<IntensityPix<unsigned char>>;

    // A boundary sample: a pixel and the two sub-layer indices meeting there, a < b.
    struct PtAndLayers
    {
        int x;
        int y;
        int a;
        int b;
    };

    // One sample per boundary edge between differing labels, away from the picture's edge.
    static std::vector<PtAndLayers> FindDepthOrderingPreprocess(const LabelImage& labels);
    // The samples of the above taken from the boundary segments of scan rows [y0, y1) (see
    // ExtractContourRows), appended in the same order; rowStarts, when given, receives the
    // index of each row's first sample. A change to label rows [a, b) changes scan rows a - 1
    // to b + 1 (a sample reads the labels around its segment's start).
    static void PreprocessRows(const LabelImage& labels, int32_t y0, int32_t y1,
                               std::vector<PtAndLayers>& samples, std::vector<size_t>* rowStarts);
    // The same from the segments made at columns [x0, x1) alone (see ExtractContourRows): a
    // row's samples come by x, and a sample at x comes from a segment made at x - 1 or x. A
    // change to label columns [a, b) changes the samples at a - 1 to b.
    static void PreprocessRows(const LabelImage& labels, int32_t y0, int32_t y1, int32_t x0,
                               int32_t x1, std::vector<PtAndLayers>& samples,
                               std::vector<size_t>* rowStarts);
    // Samples in depth-map pixels; maps one per sub-layer. Returns 1 + sub-layer index,
    // rear-most first. Samples naming no sub-layer (a label outside 1..n) or lying off the
    // maps are skipped.
    static std::vector<int> FindDepthOrdering(const std::vector<PtAndLayers>& samples,
                                              const DepthMapList& maps);
    // D[a][b] (pixel (b, a)): the most that b was found in front of a. Returns the claims
    // A[r][c] = 1 (pixel (c, r)), c in front of r, with every cycle broken.
    static ClaimMatrix removeCycles(const DiffMatrix& D);
    static void removeCyclesDFS(ClaimMatrix& A, int u, int root, std::vector<char>& visited);
    // edges (i, j): i is in front of j. Returns every index once, rear-most first.
    static std::vector<int> topologicalSort(const std::vector<std::pair<int, int>>& edges, int n);
};

// The draw order of the sub-layers whose depth maps are given (one per sub-layer), rear-most
// first, from a label image holding 1..n. scale: depth-map pixels per label pixel. With no
// sub-layer the result is empty and the caller keeps the order it has.
std::vector<int> ComputeDrawOrder(const LabelImage& labels, const DepthMapList& maps,
                                  const VxPoint<double>& scale);
