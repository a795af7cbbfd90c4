/*
 * Carries out and reverses timeline edits, each action keeping what both directions need. The
 * segment move adds deltas to whatever frames the segments have at that moment, while the key
 * point move sets recorded frames. Adding and removing an effect share the same two steps, which
 * Do and Undo choose between by m_add; m_object links them, since Remove records where the effect
 * hung and Add starts its search for the layer there.
 */
#include "document/TimelineActions.h"

#include "document/VxDocument.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"

namespace {

// Walks up the containers starting with the object itself, so a layer is its own nearest layer.
// Null input or a chain without a layer gives null.
VxLayer* NearestLayer(GraphicalObject* object)
{
    for (GraphicalObject* o = object; o; o = o->GetContainer())
        if (auto* layer = dynamic_cast<VxLayer*>(o))
            return layer;
    return nullptr;
}

} // namespace

// --- MoveSegmentAction -------------------------------------------------------------------

MoveSegmentAction::MoveSegmentAction(VxSelection* selection, int32_t startDelta, int32_t endDelta)
    : Action(L"Undo Move Segments", L"Redo Move Segments"),
      m_selection(selection ? std::make_shared<VxSelection>(*selection)
                            : std::make_shared<VxSelection>()),
      m_startDelta(startDelta),
      m_endDelta(endDelta)
{}

MoveSegmentAction::~MoveSegmentAction() = default;

void MoveSegmentAction::Apply(int32_t startDelta, int32_t endDelta)
{
    // Members of the selection that are not segments are skipped. With deltas 2 and 0 a segment at
    // 3 to 7 is asked to run from 5 to 7, which trims its start; equal deltas shift it whole.
    for (int i = 0; i < m_selection->GetNumberOfGraphicalObjects(); ++i)
        if (auto* segment = dynamic_cast<VxSegment*>(m_selection->GetGraphicalObject(i))) {
            segment->SetStartFrame(segment->GetStartFrame() + startDelta);
            segment->SetEndFrame(segment->GetEndFrame() + endDelta);
        }
}

void MoveSegmentAction::Do()
{
    Apply(m_startDelta, m_endDelta);
}

void MoveSegmentAction::Undo()
{
    Apply(-m_startDelta, -m_endDelta);
}

// --- MoveKeyPointAction ------------------------------------------------------------------

MoveKeyPointAction::MoveKeyPointAction(VxKeyPoint* keyPoint, int32_t oldFrame, int32_t newFrame)
    : Action(L"Undo Move KeyPoint", L"Redo Move KeyPoint"),
      m_keyPoint(keyPoint),
      m_oldFrame(oldFrame),
      m_newFrame(newFrame)
{
    if (m_keyPoint)
        m_keyPoint->AddRef();
}

MoveKeyPointAction::~MoveKeyPointAction()
{
    if (m_keyPoint)
        m_keyPoint->Release();
}

void MoveKeyPointAction::Apply(int32_t frame)
{
    if (!m_keyPoint)
        return;
    // The frame is absolute, so running the same direction twice sets the same value again.
    m_keyPoint->SetFrame(frame);
    // Every interpolation assumes the key points in view order; a drag undone across a
    // neighbour would break it.
    if (auto* effect = dynamic_cast<VxEffect*>(m_keyPoint->GetContainer());
        effect && effect->GetGraphicalObjectIndex(m_keyPoint) >= 0)
        effect->SortKeyPointsByFrames();
    if (VxDocument* document = m_keyPoint->GetDocument()) {
        // The hint lives on the stack, so observers can use it only during the call below.
        UpdateHint hint(nullptr, this, nullptr, UpdateHint::kInteractiveValuesSubType,
                        UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
    }
}

void MoveKeyPointAction::Do()
{
    Apply(m_newFrame);
}

void MoveKeyPointAction::Undo()
{
    Apply(m_oldFrame);
}

// --- AddRemoveEffectAction ---------------------------------------------------------------

AddRemoveEffectAction::AddRemoveEffectAction(VxEffect* effect, GraphicalObject* object, bool add)
    : Action(add ? L"Undo Add Effect" : L"Undo Remove Effect",
             add ? L"Redo Add Effect" : L"Redo Remove Effect"),
      m_object(object),
      m_effect(effect),
      m_add(add)
{
    if (m_effect)
        m_effect->AddRef();
}

AddRemoveEffectAction::~AddRemoveEffectAction()
{
    if (m_effect)
        m_effect->Release();
}

void AddRemoveEffectAction::Do()
{
    if (m_add)
        Add();
    else
        Remove();
}

void AddRemoveEffectAction::Undo()
{
    if (m_add)
        Remove();
    else
        Add();
}

void AddRemoveEffectAction::Remove()
{
    if (!m_effect)
        return;
    VxLayer* layer = NearestLayer(m_effect->GetContainer());
    if (!layer)
        return;
    // Recorded before the layer lets go of the effect, because Add later climbs from this object
    // to find the layer again.
    m_object = m_effect->GetContainer();
    layer->RemoveEffect(m_effect);
    if (VxDocument* document = layer->GetDocument()) {
        // The effect is still read after its removal from the layer; the reference taken in the
        // constructor keeps it alive for that.
        UpdateHint hint(this, static_cast<GraphicalObject*>(m_effect),
                        static_cast<GraphicalObject*>(layer), m_effect->GetUpdateSubType(),
                        UpdateHint::kRemoved);
        document->UpdateAllObservers(&hint);
    }
}

void AddRemoveEffectAction::Add()
{
    // The search starts at the recorded object itself, so it may be the layer or something nested
    // in it.
    VxLayer* layer = NearestLayer(m_object);
    if (!layer || !m_effect)
        return;
    layer->SetFirstEffect(m_effect);
    if (VxDocument* document = layer->GetDocument()) {
        UpdateHint hint(this, static_cast<GraphicalObject*>(m_effect),
                        static_cast<GraphicalObject*>(layer), m_effect->GetUpdateSubType(),
                        UpdateHint::kAdded);
        document->UpdateAllObservers(&hint);
    }
}
