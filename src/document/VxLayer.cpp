/*
 * Keeps a timeline layer's effects and segment collection linked in one chain, and loads, copies,
 * measures and draws through it. The layer counts a reference on m_top alone; m_effect and
 * m_segCol point into the same chain uncounted, and each effect holds the object below it.
 * Relinking therefore has to keep first objects, containers, m_effect and m_top in step. Loading
 * discards the constructor's chain, then adopts the stored one or drops it and throws. Drawing and
 * measuring start at m_top and so pass through the effects to reach the segments.
 */
#include "document/VxLayer.h"

#include "document/VxEffect.h"
#include "document/VxSegment.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "serialization/Converters.h"
#include "serialization/GeometryConverters.h"

VxLayer::VxLayer() : m_segCol(new VxSegmentCollection())
{
    m_segCol->SetContainer(this);
    m_segCol->SetDefaultName();
    m_segCol->m_visible = true;
    m_segCol->AddRef();
    m_top = m_segCol;
}

VxLayer::~VxLayer()
{
    if (m_top)
        m_top->Release();
}

int VxLayer::Serialize(VxSerialization::SerializationStream& stream, int version, void* context)
{
    using namespace VxSerialization;
    // One list of fields serves reading and writing, so its order is the stored format. Streams
    // below version 3 carry no rotation, and reading one leaves m_rotation as it was.
    const auto fields = [&] {
        BaseConverter<GraphicalObject> base(this);
        stream.Serialize(base, "GraphicalObject", context);
        PointerConverter<VxEffect*> effect(&m_effect, FieldOwnership::Alias);
        stream.Serialize(effect, "effect", context);
        PointerConverter<VxSegmentCollection*> segCol(&m_segCol, FieldOwnership::Alias);
        stream.Serialize(segCol, "segCol", context);
        stream.Serialize(m_opacity, "opacity");
        if (version >= 3) {
            VxPoint3dConverter<double> rotation(&m_rotation);
            stream.Serialize(rotation, "rotation", context);
        }
    };
    if (stream.IsWriting()) {
        fields();
        return 0;
    }

    // The stored chain replaces the one the constructor made.
    if (m_top)
        m_top->Release();
    // Cleared before the read, since after a failure DropStoredChain would otherwise look at
    // objects already released.
    m_top = nullptr;
    m_effect = nullptr;
    m_segCol = nullptr;
    try {
        fields();
    } catch (...) {
        DropStoredChain();
        throw;
    }
    AdoptStoredChain();
    return 0;
}

// Checks the links before the layer takes its count. With effects, the top one must be unheld and
// the walk down must end at m_segCol; without them, the collection itself must be unheld. Below an
// effect the collection's count is not tested, because that effect already holds it.
void VxLayer::AdoptStoredChain()
{
    bool valid = m_segCol != nullptr;
    bool segColInChain = false;
    if (m_effect) {
        // An effect held elsewhere belongs to another chain.
        valid = valid && m_effect->GetRefCount() == 0;
        GraphicalObject* end = m_effect;
        while (auto* effect = dynamic_cast<VxEffect*>(end))
            end = effect->GetFirstObject();
        segColInChain = end == m_segCol && m_segCol;
        valid = valid && segColInChain;
    } else {
        valid = valid && m_segCol->GetRefCount() == 0;
    }

    if (!valid) {
        DropStoredChain();
        throw ErrorException(L"VxLayer::Serialize", LOAD_ELEMENT_ERR);
    }

    m_top = m_effect ? static_cast<GraphicalObject*>(m_effect) : m_segCol;
    m_top->AddRef();
    // Each object's container is the one directly above it.
    GraphicalObject* above = this;
    for (GraphicalObject* o = m_top; o;) {
        o->SetContainer(above);
        above = o;
        auto* effect = dynamic_cast<VxEffect*>(o);
        o = effect ? effect->GetFirstObject() : nullptr;
    }
}

// The AddRef and Release pair sends an object with a count of zero through the normal freeing
// path. A collection at the end of the dropped chain is left to the effect above it, or it would
// be freed twice.
void VxLayer::DropStoredChain()
{
    // Nothing holds what this read made yet; objects that others hold are left to them.
    bool segColInChain = false;
    if (m_effect && m_effect->GetRefCount() == 0) {
        GraphicalObject* end = m_effect;
        while (auto* effect = dynamic_cast<VxEffect*>(end))
            end = effect->GetFirstObject();
        segColInChain = end == m_segCol;
    }
    if (m_segCol && !segColInChain && m_segCol->GetRefCount() == 0) {
        m_segCol->AddRef();
        m_segCol->Release();
    }
    if (m_effect && m_effect->GetRefCount() == 0) {
        m_effect->AddRef();
        m_effect->Release();
    }
    m_effect = nullptr;
    m_segCol = nullptr;
}

std::vector<VxEffect*> VxLayer::GetEffects() const
{
    std::vector<VxEffect*> effects;
    for (VxEffect* e = m_effect; e; e = dynamic_cast<VxEffect*>(e->GetFirstObject()))
        effects.push_back(e);
    return effects;
}

// The old top is released only after the lowest new effect has taken it, so its count does not
// reach zero in between.
void VxLayer::SetFirstEffect(VxEffect* effect)
{
    if (!effect)
        return;
    VxEffect* lowest = effect;
    while (auto* below = dynamic_cast<VxEffect*>(lowest->GetFirstObject()))
        lowest = below;

    GraphicalObject* oldTop = m_top;
    effect->AddRef();
    if (oldTop) {
        oldTop->SetContainer(lowest);
        // The layer's reference on the old top becomes the lowest effect's.
        lowest->SetFirstObject(oldTop);
        oldTop->Release();
    }
    m_effect = effect;
    effect->SetContainer(this);
    m_top = effect;
    SortEffects();
}

// Either branch drops the chain's count on the effect, so a caller that needs it afterwards must
// hold a reference.
void VxLayer::RemoveEffect(VxEffect* effect)
{
    if (!effect)
        return;
    VxEffect* above = nullptr;
    VxEffect* current = m_effect;
    while (current && current != effect) {
        above = current;
        current = dynamic_cast<VxEffect*>(current->GetFirstObject());
    }
    if (!current)
        return;

    GraphicalObject* below = effect->GetFirstObject();
    if (below)
        below->AddRef();
    effect->SetFirstObject(nullptr);
    effect->SetContainer(nullptr);
    if (!above) {
        // The collection is not an effect, so removing the last effect makes m_effect null while
        // m_top becomes the collection.
        m_effect = dynamic_cast<VxEffect*>(below);
        m_top = below;
        if (below) {
            below->SetContainer(this);
            below->AddRef();
        }
        effect->Release();
    } else {
        above->SetFirstObject(below);
        if (below)
            below->SetContainer(above);
    }
    if (below)
        below->Release();
}

// Turns parent, upper, lower, bottom into parent, lower, upper, bottom. Upper takes bottom before
// lower gives it up, so bottom stays held throughout.
void VxLayer::SwapEffects(VxEffect* upper, VxEffect* lower)
{
    if (!upper || !lower || upper->GetFirstObject() != lower)
        return;
    GraphicalObject* parent = upper->GetContainer();
    GraphicalObject* bottom = lower->GetFirstObject();

    // Held here while the links change hands.
    upper->AddRef();
    lower->AddRef();
    upper->SetFirstObject(bottom);
    lower->SetFirstObject(upper);
    // At the top of the chain the layer's own count moves from upper to lower; further down, the
    // parent effect's SetFirstObject makes the exchange.
    if (parent == this || m_effect == upper) {
        lower->AddRef();
        upper->Release();
        m_effect = lower;
        m_top = lower;
        lower->SetContainer(this);
    } else if (auto* effect = dynamic_cast<VxEffect*>(parent)) {
        effect->SetFirstObject(lower);
        lower->SetContainer(effect);
    }
    upper->SetContainer(lower);
    if (bottom)
        bottom->SetContainer(upper);
    lower->Release();
    upper->Release();
}

// Sinks only the first effect, so those below must already be in order. A zoom placed over a
// movement and a rotation swaps twice and ends lowest. Equal ranks stop the walk, leaving the
// newer effect above.
void VxLayer::SortEffects()
{
    VxEffect* first = m_effect;
    if (!first)
        return;
    while (auto* lower = dynamic_cast<VxEffect*>(first->GetFirstObject())) {
        if (!(*first > *lower))
            break;
        SwapEffects(first, lower);
    }
}

void VxLayer::TurnAllKeyPointsOff()
{
    for (VxEffect* effect : GetEffects())
        effect->TurnOffKeyPoints();
}

void VxLayer::RearrangeSegmentsToRange(int32_t views)
{
    const int n = m_segCol ? m_segCol->GetNumberOfSegments() : 0;
    if (n == 0)
        return;
    // The division drops the remainder and the last segment takes it: 10 views over 3 segments
    // give 0 to 2, 3 to 5 and 6 to 9.
    const int32_t step = views / n;
    for (int i = 0; i < n; ++i) {
        VxSegment* segment = m_segCol->GetSegment(i);
        if (!segment)
            continue;
        segment->SetStartFrame(i * step);
        segment->SetEndFrame(i == n - 1 ? views - 1 : (i + 1) * step - 1);
        // Layers nested in a segment's object receive the full number of views, not the segment's
        // share.
        if (GraphicalObject* object = segment->GetObject())
            for (int c = 0; c < object->GetNumberOfGraphicalObjects(); ++c)
                if (auto* inner = dynamic_cast<VxLayer*>(object->GetGraphicalObject(c)))
                    inner->RearrangeSegmentsToRange(views);
    }
}

VxMatrix4x4 VxLayer::GetLocationMatrix(int view) const
{
    VxMatrix4x4 m = m_location;
    for (VxEffect* effect : GetEffects())
        m.MultBy(effect->GetRealLocationMatrix(view), false);
    return m;
}

VxCube<double> VxLayer::GetRelativeCubeInSelfCoordinates(int view) const
{
    return m_top ? m_top->GetRelativeBoundingCube(view) : VxCube<double>();
}

// Maps by m_location, not GetLocationMatrix, so movement effects count only as far as the cube
// from m_top includes them.
VxCube<double> VxLayer::GetRelativeBoundingCube(int view) const
{
    return MapCube(GetRelativeCubeInSelfCoordinates(view), m_location);
}

VxPoint3d<double> VxLayer::GetRelativeCenter(int view) const
{
    return m_location * (m_top ? m_top->GetRelativeCenter(view) : VxPoint3d<double>());
}

GraphicalObject* VxLayer::GetActualObject(int view)
{
    return m_segCol ? m_segCol->GetActualObject(view) : nullptr;
}

void VxLayer::Draw(VxOpenGLContext* context, int view)
{
    if (!m_top)
        return;
    timeline::BeginOpacityUnit(static_cast<float>(m_opacity));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    timeline::MultiplyModelView(GetLocationMatrix(view));
    m_top->Draw(context, view);
    // Drawing may have left another matrix mode set, and glPopMatrix acts on the current mode's
    // stack.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    timeline::EndOpacityUnit();
}

// The name lives in the segment collection; the layer's own is used only when there is no
// collection.
const tstring& VxLayer::GetName() const
{
    return m_segCol ? m_segCol->GetName() : GraphicalObject::GetName();
}

void VxLayer::SetName(tstring name)
{
    if (m_segCol)
        m_segCol->SetName(std::move(name));
    else
        GraphicalObject::SetName(std::move(name));
}

void VxLayer::SetDocument(VxDocument* document)
{
    GraphicalObject::SetDocument(document);
    if (m_segCol)
        m_segCol->SetDocument(document);
}

void VxLayer::GetChildren(std::vector<GraphicalObject*>& out) const
{
    if (m_top)
        out.push_back(m_top);
}

VxPoint3d<double> VxLayer::GetLastRotationValuesRad()
{
    return m_rotation;
}

void VxLayer::SetLastRotationValuesRad(const VxPoint3d<double>& values)
{
    m_rotation = values;
}

GraphicalObject* VxLayer::DuplicateGraphicalObject(GraphicalObject* object)
{
    if (!object)
        throw ErrorException(L"VxLayer::DuplicateGraphicalObject", LOGICAL_ERROR);
    GraphicalObject* copy = object->Create();
    if (!copy)
        throw ErrorException(L"VxLayer::DuplicateGraphicalObject", LOGICAL_ERROR);
    copy->SetContainer(this);
    // An effect copy goes into a chain, never into the child list.
    if (!dynamic_cast<VxEffect*>(copy))
        InsertGraphicalObject(copy, nullptr);
    object->CopyMembersTo(copy);
    return copy;
}

GraphicalObject* VxLayer::Create()
{
    return new VxLayer();
}

// The target keeps its own collection object and receives this one's contents. Copied effects go
// on top of those the target already has, and copying onto itself is refused, as it would stack
// the layer's effects a second time.
void VxLayer::CopyMembersTo(GraphicalObject* target)
{
    GraphicalObject::CopyMembersTo(target);
    auto* layer = dynamic_cast<VxLayer*>(target);
    if (!layer || layer == this)
        return;
    layer->m_opacity = m_opacity;
    layer->m_rotation = m_rotation;
    if (m_segCol && layer->m_segCol) {
        m_segCol->CopyMembersTo(layer->m_segCol);
        layer->m_segCol->SetContainer(layer);
    }
    if (m_effect) {
        GraphicalObject* created = m_effect->Create();
        auto* copy = dynamic_cast<VxEffect*>(created);
        if (!copy) {
            delete created;
            return;
        }
        // The copied chain must end without a first object, since SetFirstEffect hangs the
        // target's chain there.
        m_effect->CopyMembersTo(copy);
        layer->SetFirstEffect(copy);
    }
}

int VxLayer::GetUpdateSubType() const
{
    return UpdateHint::kTimelineLayerSubType;
}

tstring VxLayer::GetBaseName() const
{
    return L"Layer";
}

// The smaller back value comes first: -2 against 1 gives true, and equal values give false.
bool VxLayerMore::operator()(VxLayer* a, VxLayer* b) const
{
    if (!a || !b || !a->GetActualObject(m_view) || !b->GetActualObject(m_view))
        return false;
    return a->GetRelativeBoundingCube(m_view).back < b->GetRelativeBoundingCube(m_view).back;
}
