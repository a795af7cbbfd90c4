#pragma once
// Small timeline documents built by hand: layers with segments over chosen views, effects
// with key points, and a stand-in for a 2D-to-3D picture whose sub-layers are layers.

#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"

#include <vector>

namespace timelinetest {

// A flat picture of the given canvas cube.
class Picture : public GraphicalObject
{
public:
    explicit Picture(const VxCube<double>& cube = {}) : m_cube(cube) {}
    GraphicalObject* Create() override { return new Picture(); }
    VxCube<double> GetRelativeCubeInSelfCoordinates(int) const override { return m_cube; }
    VxCube<double> GetRelativeBoundingCube(int) const override { return m_cube; }
    tstring GetBaseName() const override { return L"Picture"; }
    VxCube<double> m_cube;
};

// Keeps its own selection and holds its sub-layers as children, as a 2D-to-3D picture does.
class DepthPicture : public VxSelectionOwner
{
public:
    GraphicalObject* Create() override { return new DepthPicture(); }
    tstring GetBaseName() const override { return L"Depth"; }
};

inline VxSegment* AddSegment(VxLayer* layer, int start, int end, GraphicalObject* object = nullptr)
{
    VxSegmentCollection* collection = layer->GetSegmentCollection();
    // A layer's name lives in its first segment's object: keep the one given before.
    const tstring name = layer->GetName();
    auto* segment = new VxSegment();
    segment->SetContainer(collection);
    segment->SetDocument(layer->GetDocument());
    if (!object)
        object = new Picture();
    object->SetContainer(segment);
    object->SetDocument(layer->GetDocument());
    segment->SetObject(object);
    segment->SetStartFrame(start);
    segment->SetEndFrame(end);
    collection->InsertGraphicalObject(segment, nullptr);
    if (collection->GetNumberOfSegments() == 1)
        layer->SetName(name);
    return segment;
}

inline VxKeyPoint* AddKeyPoint(VxEffect* effect, int view)
{
    auto* keyPoint = new VxKeyPoint(view);
    keyPoint->SetContainer(effect);
    keyPoint->SetDocument(effect->GetDocument());
    effect->InsertGraphicalObject(keyPoint, nullptr);
    return keyPoint;
}

// A named layer added at the back of the document (the last row).
inline VxLayer* AddLayer(LenticularImage& document, const tstring& name)
{
    VxLayer* layer = document.AddTimeLineLayer(-1);
    layer->SetName(name);
    return layer;
}

// An effect placed on the layer's chain; it takes its place by kind.
inline VxEffect* AddEffect(VxLayer* layer, VxEffect* effect, const tstring& name)
{
    effect->SetDocument(layer->GetDocument());
    layer->SetFirstEffect(effect);
    effect->SetName(name);
    return effect;
}

// Three layers front to back in an 8×6-inch, ten-view document: Sky over every view fading
// from 0 to 9, Tree in views 2–4 and 6–8 moving from 2 to 7 and zooming from 4 to 8, Ground in
// views 0–5. Returns Ground.
inline VxLayer* AddSkyTreeGround(LenticularImage& document)
{
    document.SetDimensions(8, 6, 2);
    document.SetNumberOfViews(10);
    VxLayer* sky = AddLayer(document, L"Sky");
    AddSegment(sky, 0, 9);
    VxEffect* fade = AddEffect(sky, new VxOpacityEffect(), L"Fade");
    AddKeyPoint(fade, 0);
    AddKeyPoint(fade, 9);
    VxLayer* tree = AddLayer(document, L"Tree");
    AddSegment(tree, 2, 4);
    AddSegment(tree, 6, 8);
    VxEffect* move = AddEffect(tree, new VxTranslationEffect(), L"Move");
    AddKeyPoint(move, 2);
    AddKeyPoint(move, 7);
    VxEffect* zoom = AddEffect(tree, new VxZoomEffect(), L"Zoom");
    AddKeyPoint(zoom, 4);
    AddKeyPoint(zoom, 8);
    VxLayer* ground = AddLayer(document, L"Ground");
    AddSegment(ground, 0, 5);
    return ground;
}

// A sub-layer inside a 2D-to-3D picture.
inline VxLayer* AddSubLayer(DepthPicture* picture, const tstring& name)
{
    auto* sub = new VxLayer();
    sub->SetContainer(picture);
    sub->SetDocument(picture->GetDocument());
    sub->SetName(name);
    picture->InsertGraphicalObject(sub, nullptr);
    return sub;
}

// Every notice a document sends, kept for the test to read.
class NoticeLog : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint* hint) override { m_hints.push_back(*hint); }
    std::vector<UpdateHint> m_hints;
};

} // namespace timelinetest
