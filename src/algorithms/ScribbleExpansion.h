#pragma once

// Growing a brush stroke over the neighbouring pixels of similar colour. The growth runs on a
// reduced pyramid level (smaller side below 400 pixels when the pyramid allows), as a geodesic
// cost (the sum of colour differences along a path from the stroke) that must stay below the
// caller's limit, and the reached pixels are painted back at full size with a generous margin.

#include "foundation/VxGeometry.h"
#include "image/VxBaseImage.h"
#include "image/VxBaseImagePyramid.h"

#include <cstdint>
#include <vector>

struct ScribNode
{
    int32_t x = 0;
    int32_t y = 0;
    float cost = 0.0f;
};

// A first-in, first-out ring. A pixel is pushed again each time its cost falls, so the ring
// can hold more than its first capacity: a push into a full ring grows the storage (keeping
// the waiting entries in order) instead of overwriting the oldest ones.
template <class T>
class VxQueue
{
public:
    explicit VxQueue(int64_t capacity);

    void push(const T& value);
    // The ring must not be empty.
    T pop();
    bool empty() const { return m_count == 0; }
    int64_t size() const { return m_count; }
    int64_t capacity() const { return m_capacity; }

private:
    void Grow();

    std::vector<T> m_storage;
    int64_t m_head = 0;
    int64_t m_tail = 0;
    int64_t m_capacity = 0;
    int64_t m_count = 0;
};

// The cost of reaching a working pixel from a partly scribbled block: base + weight × the sum
// of the absolute channel differences / 255. Pixels whose cost stays below the limit grow.
struct VariationExpandCostFunc
{
    float m_base = 0.0f;
    float m_weight = 1.0f;
    float m_limit = 0.0f;
};

using ScribbleImage = VxBaseImage<IntensityPix<short>>;
using ScribbleColorImage = VxBaseImage<RgbPix<short>>;
using ScribbleCostImage = VxBaseImage<IntensityPix<float>>;

// Grows the scribble S (255 on stroke pixels, level-0 size) in place and returns the level-0
// rectangle (right and bottom exclusive) that covers every pixel it may have set. Running out
// of memory raises OUT_OF_MEM_ERR and leaves S as it was.
template <class SImage>
VxRect<int> expandScribblesGenereous_(SImage& scribble,
                                      const VxBaseImagePyramid<ScribbleColorImage>& pyramid,
                                      float limit);

// The growth of a stroke found on the working level, before it is painted back at full size.
struct ScribbleGrowth
{
    ScribbleImage reached; // the working level's reached pixels
    VxRect<int> rect;      // their box, in working-level pixels
    int scale = 1;         // level-0 pixels per working pixel
    int margin = 0;        // working pixels painted around each reached one
    VxRect<int> painted;   // the level-0 rectangle painting back may set, as returned above
    VxSize<int32_t> pictureSize;
};

// The two halves of expandScribblesGenereous_ for a stroke over a small part of a large
// picture, with no picture-sized scribble: seeds holds the stroke over the part of the picture
// whose top-left pixel is at (every pixel outside it counts as unpainted) and must lie inside
// the picture; the growth is then painted into a scribble placed by its top-left pixel, which
// must cover growth.painted. LOGICAL_ERROR when either does not; OUT_OF_MEM_ERR when memory
// runs out, with the scribble as it was.
ScribbleGrowth GrowScribble(const ScribbleImage& seeds, VxPoint<int32_t> at,
                            const VxBaseImagePyramid<ScribbleColorImage>& pyramid, float limit);
void PaintScribbleGrowth(const ScribbleGrowth& growth, ScribbleImage& scribble,
                         VxPoint<int32_t> at);

// Fills the reached map of the working level and returns the bounding rectangle of its reached
// pixels in working-level coordinates. The scribble's top-left pixel lies at picture pixel at.
template <class SImage, class CImage>
VxRect<int> expandScribbleOnSmallImage(const CImage& level0, const CImage& working,
                                       const SImage& scribble, SImage& reached, float limit,
                                       int scale);
template <class SImage, class CImage>
VxRect<int> expandScribbleOnSmallImage(const CImage& level0, const CImage& working,
                                       const SImage& scribble, VxPoint<int32_t> at, SImage& reached,
                                       float limit, int scale);

// Sets every cost to the limit and seeds the queue from the blocks of level-0 pixels centred
// on each working pixel: a fully scribbled block at cost 0 (and marked reached), a partly
// scribbled one at the colour difference between its scribbled pixels' mean and the working
// pixel.
template <class CostFunc, class CImage, class SImage>
void InitQueueFromImages(VxQueue<ScribNode>& queue, const CImage& level0, const CImage& working,
                         const SImage& scribble, SImage& reached, ScribbleCostImage& cost,
                         int scale, const CostFunc& costFunc);
template <class CostFunc, class CImage, class SImage>
void InitQueueFromImages(VxQueue<ScribNode>& queue, const CImage& level0, const CImage& working,
                         const SImage& scribble, VxPoint<int32_t> at, SImage& reached,
                         ScribbleCostImage& cost, int scale, const CostFunc& costFunc);

// Paints a square of side 2 × scale × margin (level-0 pixels) around every reached working
// pixel into the scribble, and turns the rectangle into level-0 coordinates grown by the
// same reach.
template <class SImage>
void enlargeScribImageGenereous(const SImage& reached, SImage& scribble, VxRect<int>& rect,
                                int scale, int margin);

extern template VxRect<int>
expandScribblesGenereous_<ScribbleImage>(ScribbleImage&,
                                         const VxBaseImagePyramid<ScribbleColorImage>&, float);
extern template VxRect<int> expandScribbleOnSmallImage<ScribbleImage, ScribbleColorImage>(
    const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&, ScribbleImage&,
    float, int);
extern template void
InitQueueFromImages<VariationExpandCostFunc, ScribbleColorImage, ScribbleImage>(
    VxQueue<ScribNode>&, const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&,
    ScribbleImage&, ScribbleCostImage&, int, const VariationExpandCostFunc&);
extern template void enlargeScribImageGenereous<ScribbleImage>(const ScribbleImage&, ScribbleImage&,
                                                               VxRect<int>&, int, int);
extern template VxRect<int> expandScribbleOnSmallImage<ScribbleImage, ScribbleColorImage>(
    const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&, VxPoint<int32_t>,
    ScribbleImage&, float, int);
extern template void
InitQueueFromImages<VariationExpandCostFunc, ScribbleColorImage, ScribbleImage>(
    VxQueue<ScribNode>&, const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&,
    VxPoint<int32_t>, ScribbleImage&, ScribbleCostImage&, int, const VariationExpandCostFunc&);
extern template class VxQueue<ScribNode>;
