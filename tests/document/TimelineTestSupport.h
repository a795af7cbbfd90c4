#pragma once

// Layers, segments and effects built by hand for the timeline tests.

#include "DocTestSupport.h"

#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace doctest {

// Appends a segment over [start, end] showing a fresh node with the given cube.
inline VxSegment* AddSegment(VxLayer* layer, int start, int end,
                             const VxCube<double>& cube = Cube(0, 0, 0, 1, 1, 0))
{
    VxSegmentCollection* collection = layer->GetSegmentCollection();
    auto* segment = new VxSegment();
    segment->SetContainer(collection);
    segment->SetDocument(layer->GetDocument());
    auto* node = new Node(cube);
    node->SetContainer(segment);
    segment->SetObject(node);
    segment->SetStartFrame(start);
    segment->SetEndFrame(end);
    collection->InsertGraphicalObject(segment, nullptr);
    return segment;
}

// A key point on view with the given x and y translation (movement) or location matrix.
inline VxKeyPoint* AddKeyPoint(VxEffect* effect, int view)
{
    auto* keyPoint = new VxKeyPoint(view);
    keyPoint->SetContainer(effect);
    keyPoint->SetDocument(effect->GetDocument());
    effect->InsertGraphicalObject(keyPoint, nullptr);
    return keyPoint;
}

inline VxMatrix4x4 Shifted(double dx, double dy)
{
    VxMatrix4x4 m;
    m.Set(0, 3, dx);
    m.Set(1, 3, dy);
    return m;
}

inline VxMatrix4x4 Zoomed(double s, double dx, double dy)
{
    VxMatrix4x4 m = Shifted(dx, dy);
    m.Set(0, 0, s);
    m.Set(1, 1, s);
    return m;
}

inline bool IsIdentity(const VxMatrix4x4& m)
{
    return m == VxMatrix4x4();
}

// The kinds of a layer's chain, top first: M movement, O opacity, R rotation, Z zoom.
inline std::string ChainKinds(const VxLayer* layer)
{
    std::string kinds;
    for (VxEffect* e : layer->GetEffects()) {
        if (dynamic_cast<VxTranslationEffect*>(e))
            kinds += 'M';
        else if (dynamic_cast<VxOpacityEffect*>(e))
            kinds += 'O';
        else if (dynamic_cast<VxRotationEffect*>(e))
            kinds += 'R';
        else if (dynamic_cast<VxZoomEffect*>(e))
            kinds += 'Z';
    }
    return kinds;
}

inline VxEffect* MakeEffect(char kind)
{
    switch (kind) {
    case 'M':
        return new VxTranslationEffect();
    case 'O':
        return new VxOpacityEffect();
    case 'R':
        return new VxRotationEffect();
    default:
        return new VxZoomEffect();
    }
}

// Every link of the chain points back up and the segment collection ends it; each object
// is held once by the chain, and once more when it is heldElsewhere.
inline void ExpectChainLinked(const VxLayer* layer, const GraphicalObject* heldElsewhere = nullptr)
{
    const GraphicalObject* above = layer;
    const GraphicalObject* current = layer->GetTop();
    while (auto* effect = dynamic_cast<const VxEffect*>(current)) {
        EXPECT_EQ(effect->GetContainer(), above);
        EXPECT_EQ(effect->GetRefCount(), effect == heldElsewhere ? 2 : 1);
        above = effect;
        current = effect->GetFirstObject();
    }
    EXPECT_EQ(current, layer->GetSegmentCollection());
    EXPECT_EQ(current->GetContainer(), above);
    EXPECT_EQ(current->GetRefCount(), 1);
}

} // namespace doctest
