/*
 * Changes how one held object, m_firstObject, appears from view to view by blending values stored
 * in key points. That object may itself be an effect, so drawing, bounds and copying pass down a
 * chain. For a given view GetNeighbours picks two key points and their weights, and each kind
 * blends its own values from them: offsets, opacity, angles or scales. Edits of placement go to
 * the selected key point. The neighbour searches assume that the key points are sorted by frame,
 * which SortKeyPointsByFrames restores.
 */
#include "document/VxEffect.h"

#include "document/VxDocument.h"
#include "document/VxSegment.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Converters.h"
#include "serialization/GeometryConverters.h"

#include <algorithm>
#include <cmath>

namespace {

// Marks the notices sent while a key point is being dragged.
constexpr int32_t kTrackingSubType = 16;

// An object without a document has nobody to tell, so the call then does nothing. The hint is a
// local, valid only while the observers are being called.
void Notify(GraphicalObject* about, void* sender, void* object, int32_t subType)
{
    VxDocument* document = about->GetDocument();
    if (!document)
        return;
    UpdateHint hint(sender, object, nullptr, subType, UpdateHint::kChanged);
    document->UpdateAllObservers(&hint);
}

// The effects whose stored form is being read, innermost last: a first object that is one
// of them closes a loop.
std::vector<const GraphicalObject*> s_effectsBeingRead;

// Keeps an effect on the list for as long as its reading lasts. The destructor takes it off again,
// so an exception thrown halfway through a chain leaves no stale entry behind.
class ReadingScope
{
public:
    explicit ReadingScope(const GraphicalObject* effect) { s_effectsBeingRead.push_back(effect); }
    ~ReadingScope() { s_effectsBeingRead.pop_back(); }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;
};

} // namespace

// --- VxKeyPoint --------------------------------------------------------------------------

VxKeyPoint::VxKeyPoint(int32_t view) : m_frame(view) {}

VxKeyPoint::~VxKeyPoint() = default;

int VxKeyPoint::Serialize(VxSerialization::SerializationStream& stream, int version, void* context)
{
    using namespace VxSerialization;
    BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    VxPoint3dConverter<double> pivot(&m_pivot);
    stream.Serialize(pivot, "pivot", context);
    // The field order here is the stored order. Opacity exists from version 2 on; reading an older
    // version leaves the member as it was.
    if (version >= 2)
        stream.Serialize(m_opacity, "opacity");
    stream.Serialize(m_frame, "frame");
    // Version 3 stores the rotation as one point and version 1 as three separate numbers. Version
    // 2 carries no rotation at all, so reading it leaves m_rotation unchanged.
    if (version >= 3) {
        VxPoint3dConverter<double> rotation(&m_rotation);
        stream.Serialize(rotation, "rotation", context);
    } else if (version == 1) {
        stream.Serialize(m_rotation.x, "xRadians");
        stream.Serialize(m_rotation.y, "yRadians");
        stream.Serialize(m_rotation.z, "zRadians");
    }
    return 0;
}

bool VxKeyPoint::TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation,
                                   MouseTracker*, MouseTracker::TrackCallBackInfo* info,
                                   MouseTracker::TrackKeysDownInfo)
{
    // The user data is an untyped pointer cast without a check, so whoever starts the tracking
    // must pass a VxOpenGLContext there and nothing else.
    auto* context = static_cast<VxOpenGLContext*>(info ? info->userData : nullptr);
    if (!context)
        return false;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    // Each push needs its pop on both ways out: the conversion below may throw, and the handler
    // pops before passing the exception on.
    shared->PushContext();
    double dataX = 0.0;
    try {
        context->SetCurrent();
        VxPoint<double> p(static_cast<double>(point.x), static_cast<double>(point.y));
        dataX = context->Context2Data(p, nullptr).x;
    } catch (...) {
        shared->PopContext();
        throw;
    }
    shared->PopContext();

    // Without a document there is one view, so the key point can only land on 0.
    const VxDocument* document = GetDocument();
    const int32_t views = document ? document->GetNumberOfViews() : 1;
    // A mouse far outside the pane must not overflow the conversion.
    const double f = std::floor(std::clamp(dataX, -1.0, static_cast<double>(views)));
    // With 10 views, 3.7 gives view 3. A mouse at 25 is clamped to 10 and then limited to 9, and
    // one at -0.4 is floored to -1 and becomes 0. The clamp needs views to be at least 0, which
    // the document's minimum of 1 ensures.
    m_frame = f < 0 ? 0 : std::min(static_cast<int32_t>(f), views - 1);

    // Both pointers travel as void*, so they are first cast to GraphicalObject*. A receiver has to
    // cast back to that same type, as the address of a base part can differ from that of the whole
    // object.
    Notify(this, static_cast<GraphicalObject*>(this), static_cast<GraphicalObject*>(this),
           kTrackingSubType);
    return true;
}

GraphicalObject* VxKeyPoint::Create()
{
    // The frame -1 is a placeholder outside the timeline, until CopyMembersTo brings in the real
    // one.
    return new VxKeyPoint(-1);
}

// The selection mark is not among the fields copied here. A target of another type gets just the
// base members.
void VxKeyPoint::CopyMembersTo(GraphicalObject* target)
{
    GraphicalObject::CopyMembersTo(target);
    auto* keyPoint = dynamic_cast<VxKeyPoint*>(target);
    if (!keyPoint || keyPoint == this)
        return;
    keyPoint->m_frame = m_frame;
    keyPoint->m_pivot = m_pivot;
    keyPoint->m_opacity = m_opacity;
    keyPoint->m_rotation = m_rotation;
}

void VxKeyPoint::Draw(VxOpenGLContext*, int) {}

// A key point has no extent of its own and answers with that of its container, or with a default
// cube once it is detached.
VxCube<double> VxKeyPoint::GetRelativeBoundingCube(int view) const
{
    return m_container ? m_container->GetRelativeBoundingCube(view) : VxCube<double>();
}

VxPoint3d<double> VxKeyPoint::GetLastRotationValuesRad()
{
    return m_rotation;
}

void VxKeyPoint::SetLastRotationValuesRad(const VxPoint3d<double>& values)
{
    m_rotation = values;
}

// --- VxEffect ----------------------------------------------------------------------------

VxEffect::VxEffect() = default;

// Children that have since moved to another container keep it; only links back to this effect are
// cut.
VxEffect::~VxEffect()
{
    // A key point that someone else still holds (an undo action) must not point at a
    // destroyed effect.
    for (GraphicalObject* child : m_children)
        if (child->GetContainer() == this)
            child->SetContainer(nullptr);
    // Gives back the reference that SetFirstObject took.
    if (m_firstObject)
        m_firstObject->Release();
}

int VxEffect::Serialize(VxSerialization::SerializationStream& stream, int version, void* context)
{
    using namespace VxSerialization;
    if (stream.IsWriting()) {
        BaseConverter<GraphicalObject> base(this);
        stream.Serialize(base, "GraphicalObject", context);
        PointerConverter<GraphicalObject*> pointer(&m_firstObject, FieldOwnership::Alias);
        stream.Serialize(pointer, "object", context);
        return 0;
    }

    // Has to be open before the first object is read below, since a nested effect is read inside
    // that call and looks for its ancestors in the list.
    ReadingScope scope(this);
    BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    // Every child must be a key point: GetKeyPoint gives null for anything else, and the load then
    // fails. The container link is set here for each one.
    for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i) {
        VxKeyPoint* keyPoint = GetKeyPoint(i);
        if (!keyPoint)
            throw ErrorException(L"VxEffect::Serialize", LOAD_ELEMENT_ERR);
        keyPoint->SetContainer(this);
    }

    // Read into a local, not into m_firstObject, so that a refused object never becomes the member
    // and SetFirstObject does the reference counting.
    GraphicalObject* object = nullptr;
    PointerConverter<GraphicalObject*> pointer(&object, FieldOwnership::Alias);
    stream.Serialize(pointer, "object", context);
    if (object) {
        // A chain that loops would make every walk down it endless; one whose link is
        // already held by another effect or layer would be destroyed twice.
        const bool loops = std::find(s_effectsBeingRead.begin(), s_effectsBeingRead.end(),
                                     object) != s_effectsBeingRead.end();
        // An object that has just been read is expected to have no holder yet; the count becomes
        // positive once SetFirstObject takes it.
        if (loops || object->GetRefCount() > 0)
            throw ErrorException(L"VxEffect::Serialize", LOAD_ELEMENT_ERR);
    }
    SetFirstObject(object);
    // Every interpolation assumes the key points in view order.
    SortKeyPointsByFrames();
    (void)version;
    return 0;
}

// Puts one key point at each end of the timeline: with 10 views they stand on 0 and 9. With a
// single view both stand on 0, a case GetNeighbours handles through its zero distance.
void VxEffect::Initialize(int32_t views)
{
    for (int32_t view : {0, views - 1}) {
        auto* keyPoint = new VxKeyPoint(view);
        keyPoint->SetContainer(this);
        keyPoint->SetDocument(GetDocument());
        InsertGraphicalObject(keyPoint, nullptr);
    }
}

void VxEffect::SetFirstObject(GraphicalObject* object)
{
    if (object == m_firstObject)
        return;
    // The new object is referenced before the old one is released. When an effect is dropped from
    // a chain, the new object may be held by the old one alone and would otherwise be destroyed
    // with it.
    if (object)
        object->AddRef();
    if (m_firstObject)
        m_firstObject->Release();
    m_firstObject = object;
}

GraphicalObject* VxEffect::GetFirstObject() const
{
    return m_firstObject;
}

// Null stands for an index out of range as well as for a child that is no key point. Callers rely
// on this when they ask for index -1 of an empty list.
VxKeyPoint* VxEffect::GetKeyPoint(int index) const
{
    if (index < 0 || index >= GetNumberOfGraphicalObjects())
        return nullptr;
    return dynamic_cast<VxKeyPoint*>(GetGraphicalObject(index));
}

// Runs to the end without stopping, so of several key points on the same view the last one is
// returned. GetNeighbours needs that one.
VxKeyPoint* VxEffect::GetKeyPointInFrame(int view) const
{
    VxKeyPoint* found = nullptr;
    for (int i = 0; i < GetNumberOfKeyPoints(); ++i)
        if (VxKeyPoint* k = GetKeyPoint(i); k && k->GetFrame() == view)
            found = k;
    return found;
}

// Finds the last key point strictly before the view and falls back to the first one. With frames
// 0, 4 and 9, view 6 gives the one at 4, view 4 the one at 0, and view 0 also the one at 0.
VxKeyPoint* VxEffect::GetLeftKeyPoint(int view) const
{
    VxKeyPoint* found = GetKeyPoint(0);
    for (int i = 1; i < GetNumberOfKeyPoints(); ++i)
        if (VxKeyPoint* k = GetKeyPoint(i); k && k->GetFrame() < view)
            found = k;
    return found;
}

// The mirror of GetLeftKeyPoint: the first key point strictly after the view, or else the last.
// With frames 0, 4 and 9, both view 4 and view 9 give the one at 9.
VxKeyPoint* VxEffect::GetRightKeyPoint(int view) const
{
    for (int i = 0; i < GetNumberOfKeyPoints(); ++i)
        if (VxKeyPoint* k = GetKeyPoint(i); k && k->GetFrame() > view)
            return k;
    return GetKeyPoint(GetNumberOfKeyPoints() - 1);
}

VxKeyPoint* VxEffect::GetSelectedKeyPoint() const
{
    const int index = GetIndexOfSelectedKeyPoint();
    return index < 0 ? nullptr : GetKeyPoint(index);
}

// The first marked key point wins if several are marked; -1 means none.
int VxEffect::GetIndexOfSelectedKeyPoint() const
{
    for (int i = 0; i < GetNumberOfKeyPoints(); ++i)
        if (VxKeyPoint* k = GetKeyPoint(i); k && k->m_selected)
            return i;
    return -1;
}

void VxEffect::TurnOffKeyPoints()
{
    for (int i = 0; i < GetNumberOfKeyPoints(); ++i)
        if (VxKeyPoint* k = GetKeyPoint(i))
            k->m_selected = false;
}

void VxEffect::SortKeyPointsByFrames()
{
    // A child that is no key point sorts as if it stood on frame 0.
    auto frame = [](GraphicalObject* o) {
        auto* k = dynamic_cast<VxKeyPoint*>(o);
        return k ? k->GetFrame() : 0;
    };
    // Neighbours are swapped only when strictly out of order, so key points on the same view keep
    // their relative order, which decides whose values count there. Writing pass + 1 < size rather
    // than subtracting from the size keeps the unsigned arithmetic right for an empty list.
    for (size_t pass = 0; pass + 1 < m_children.size(); ++pass)
        for (size_t i = 0; i + 1 < m_children.size() - pass; ++i)
            if (frame(m_children[i + 1]) < frame(m_children[i]))
                std::swap(m_children[i], m_children[i + 1]);
}

// Outside the span from the first to the last key point acts stays unset and callers leave the
// object unchanged. Inside it the two weights add up to 1. With frames 0, 4 and 9, view 6 lies
// between 4 and 9 and gets 0.4 for the right and 0.6 for the left.
VxEffect::Neighbours VxEffect::GetNeighbours(int view) const
{
    Neighbours n;
    const VxKeyPoint* first = GetKeyPoint(0);
    const VxKeyPoint* last = GetKeyPoint(GetNumberOfKeyPoints() - 1);
    if (!first || !last || view < first->GetFrame() || view > last->GetFrame())
        return n;
    n.left = GetLeftKeyPoint(view);
    // A key point exactly on the view is taken as the right one and gets the full weight. If it is
    // also the left one, as on the first key point, the next one becomes the right and the left
    // has weight 1.
    n.right = GetKeyPointInFrame(view);
    if (!n.right || n.right == n.left)
        n.right = GetRightKeyPoint(view);
    if (!n.left || !n.right)
        return n;
    n.acts = true;
    // Zero also when the effect has a single key point, which is then both neighbours; dividing by
    // it must be avoided.
    const double d = (n.right->GetFrame() - n.left->GetFrame() + 1.0) - 1.0;
    if (d == 0.0) {
        // Two key points on one view (a drag can put them there): the later one's values.
        n.rightWeight = 1.0;
        n.leftWeight = 0.0;
        return n;
    }
    n.rightWeight = (view - n.left->GetFrame()) / d;
    n.leftWeight = (n.right->GetFrame() - view) / d;
    return n;
}

VxMatrix4x4 VxEffect::GetInterpolatedMatrix(int) const
{
    return VxMatrix4x4();
}

VxMatrix4x4 VxEffect::GetRealLocationMatrix(int) const
{
    return VxMatrix4x4();
}

// Goes through the virtual GetInterpolatedMatrix, so a kind that overrides only that one also
// changes its bounds and centre.
VxMatrix4x4 VxEffect::GetLocationMatrix(int view) const
{
    return GetInterpolatedMatrix(view);
}

void VxEffect::SetColor()
{
    glColor3d(0.0, 0.0, 0.0);
}

int VxEffect::GetRank() const
{
    return 0;
}

// Orders effects by rank: 0 in the base, 1 for rotation, 2 for zoom. Of two effects with equal
// rank neither is greater.
bool VxEffect::operator>(const VxEffect& other) const
{
    return GetRank() > other.GetRank();
}

GraphicalObject* VxEffect::DuplicateGraphicalObject(GraphicalObject* object)
{
    if (!object)
        throw ErrorException(L"VxEffect::DuplicateGraphicalObject", LOGICAL_ERROR);
    GraphicalObject* copy = object->Create();
    if (!copy)
        throw ErrorException(L"VxEffect::DuplicateGraphicalObject", LOGICAL_ERROR);
    copy->SetContainer(this);
    // A copied effect is returned without joining the children, which hold key points only:
    // Serialize refuses to load anything else there. The caller has to place it.
    if (dynamic_cast<VxEffect*>(copy)) {
        object->CopyMembersTo(copy);
        return copy;
    }
    InsertGraphicalObject(copy, nullptr);
    object->CopyMembersTo(copy);
    return copy;
}

void VxEffect::CopyMembersTo(GraphicalObject* target)
{
    GraphicalObject::CopyMembersTo(target);
    auto* effect = dynamic_cast<VxEffect*>(target);
    if (!effect || effect == this)
        return;
    if (m_firstObject) {
        if (GraphicalObject* copy = m_firstObject->Create()) {
            // The copy is held by the target before its members are filled in. If the first object
            // is an effect, its own CopyMembersTo repeats this, so the whole chain is duplicated
            // and not shared.
            effect->SetFirstObject(copy);
            copy->SetContainer(effect);
            m_firstObject->CopyMembersTo(copy);
        }
    }
    // A fresh copy starts with no key point selected.
    effect->TurnOffKeyPoints();
}

// Reports the first object alone; the key points are not listed.
void VxEffect::GetChildren(std::vector<GraphicalObject*>& out) const
{
    if (m_firstObject)
        out.push_back(m_firstObject);
}

// Each effect passes the question on, so the answer comes from the end of the chain, or is null if
// the chain ends in an empty effect.
GraphicalObject* VxEffect::GetActualObject(int view)
{
    return m_firstObject ? m_firstObject->GetActualObject(view) : nullptr;
}

void VxEffect::Draw(VxOpenGLContext*, int) {}

void VxEffect::DrawFirstObjectWith(VxOpenGLContext* context, int view, const VxMatrix4x4& m)
{
    if (!m_firstObject)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    timeline::MultiplyModelView(m);
    m_firstObject->Draw(context, view);
    // The object just drawn may have left another matrix mode current, and the pop must hit the
    // stack that was pushed.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The extent of the first object before this effect's own matrix. GetRelativeBoundingCube applies
// the matrix on top.
VxCube<double> VxEffect::GetRelativeCubeInSelfCoordinates(int view) const
{
    return m_firstObject ? m_firstObject->GetRelativeBoundingCube(view) : VxCube<double>();
}

VxCube<double> VxEffect::GetRelativeBoundingCube(int view) const
{
    return MapCube(GetRelativeCubeInSelfCoordinates(view), GetLocationMatrix(view));
}

VxPoint3d<double> VxEffect::GetRelativeCenter(int view) const
{
    const VxPoint3d<double> c =
        m_firstObject ? m_firstObject->GetRelativeCenter(view) : VxPoint3d<double>();
    return GetLocationMatrix(view) * c;
}

// Rotation values belong to the selected key point. With none selected, reading gives a default
// point and writing is ignored.
VxPoint3d<double> VxEffect::GetLastRotationValuesRad()
{
    VxKeyPoint* k = GetSelectedKeyPoint();
    return k ? k->GetLastRotationValuesRad() : VxPoint3d<double>();
}

void VxEffect::SetLastRotationValuesRad(const VxPoint3d<double>& values)
{
    if (VxKeyPoint* k = GetSelectedKeyPoint())
        k->SetLastRotationValuesRad(values);
}

int VxEffect::GetUpdateSubType() const
{
    return 13;
}

tstring VxEffect::GetBaseName() const
{
    return L"Effect";
}

// Returns true whenever a key point is selected, even if the change does not suit the kind of
// effect; in that case the matrix is written back as it was and no notice is sent.
bool VxEffect::ChangeSelectedKeyPoint(GraphicalObjectChangeData* change)
{
    VxKeyPoint* k = GetSelectedKeyPoint();
    if (!k)
        return false;
    VxMatrix4x4 m = k->GetLocationMatrix(-1);
    bool applied = false;
    if (auto* scaling = dynamic_cast<ScalingChangeData*>(change);
        scaling && dynamic_cast<VxZoomEffect*>(this)) {
        const VxPoint3d<double>& c = scaling->m_center;
        // Moving to the centre, scaling and moving back keeps the centre fixed. With centre x 4
        // and factor 2, x 10 goes to 4 + 2 * 6 = 16 while 4 stays at 4. Depth is not scaled.
        m.Translate(c.x, c.y, c.z, true);
        m.Scale(scaling->m_sx, scaling->m_sy, 1.0, true);
        m.Translate(-c.x, -c.y, -c.z, true);
        applied = true;
    } else if (auto* move = dynamic_cast<TranslationChangeData*>(change);
               move && dynamic_cast<VxTranslationEffect*>(this)) {
        m.Translate(move->m_dx, move->m_dy, move->m_dz, true);
        applied = true;
    }
    k->SetLocationMatrix(m);
    if (applied && GetDocument()) {
        UpdateHint hint(static_cast<GraphicalObject*>(this), static_cast<GraphicalObject*>(this),
                        nullptr, UpdateHint::kPlacementSubType, UpdateHint::kChanged);
        GetDocument()->UpdateAllObservers(&hint);
    }
    return true;
}

// --- kinds -------------------------------------------------------------------------------

namespace {

// Shared by the four kinds: stores the common effect part under one name. A kind with fields of
// its own adds them afterwards.
template <typename T>
int SerializeKind(T* effect, VxSerialization::SerializationStream& stream, void* context)
{
    VxSerialization::BaseConverter<VxEffect> base(effect);
    stream.Serialize(base, "Effect", context);
    return 0;
}

double Blend(double left, double right, double leftWeight, double rightWeight)
{
    return rightWeight * right + leftWeight * left;
}

// Whether the matrix only moves: its upper left 3 by 3 is the identity.
bool OnlyMoves(const VxMatrix4x4& m)
{
    // The tolerance absorbs rounding, since one caller passes a product that includes an inverted
    // matrix.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (std::abs(m.Get(row, column) - (row == column ? 1.0 : 0.0)) > 1e-9)
                return false;
    return true;
}

} // namespace

VxTranslationEffect::VxTranslationEffect()
{
    SetName(L"Movement");
}

int VxTranslationEffect::Serialize(VxSerialization::SerializationStream& stream, int, void* context)
{
    return SerializeKind(this, stream, context);
}

GraphicalObject* VxTranslationEffect::Create()
{
    return new VxTranslationEffect();
}

void VxTranslationEffect::SetDefaultName()
{
    SetName(L"Movement");
}

void VxTranslationEffect::SetColor()
{
    glColor3d(0.48, 0.6, 0.44);
}

VxMatrix4x4 VxTranslationEffect::GetInterpolatedMatrix(int view) const
{
    VxMatrix4x4 m;
    const Neighbours n = GetNeighbours(view);
    if (!n.acts)
        return m;
    const VxMatrix4x4 l = n.left->GetLocationMatrix(-1);
    const VxMatrix4x4 r = n.right->GetLocationMatrix(-1);
    // Only the offset column is blended, so any scale in a key point's matrix has no effect here.
    // From x 0 on view 0 to x 100 on view 4, view 1 gets 25.
    for (int row = 0; row < 3; ++row)
        m.Set(row, 3, Blend(l.Get(row, 3), r.Get(row, 3), n.leftWeight, n.rightWeight));
    return m;
}

// The movement acts above the layer's own matrix and is therefore left out here, and with it out
// of the bounds, the centre and Draw. GetRealLocationMatrix is where it can be asked for.
VxMatrix4x4 VxTranslationEffect::GetLocationMatrix(int) const
{
    return VxMatrix4x4();
}

VxMatrix4x4 VxTranslationEffect::GetRealLocationMatrix(int view) const
{
    return GetInterpolatedMatrix(view);
}

void VxTranslationEffect::Draw(VxOpenGLContext* context, int view)
{
    DrawFirstObjectWith(context, view, GetLocationMatrix(view));
}

bool VxTranslationEffect::GraphicalObjectChanged(GraphicalObjectChangeData* change)
{
    return ChangeSelectedKeyPoint(change);
}

void VxTranslationEffect::MultiplyMatrixBy(const VxMatrix4x4& matrix, bool)
{
    VxKeyPoint* k = GetSelectedKeyPoint();
    if (!k)
        return;
    // The change comes in the effect's own coordinates, but the movement acts above the
    // layer's own matrix: it is carried up there. The effects between move nothing themselves.
    GraphicalObject* layer = GetContainer();
    // Ends at the first container that is no effect, or at null when there is none.
    while (dynamic_cast<VxEffect*>(layer))
        layer = layer->GetContainer();
    const VxMatrix4x4 above = GetMatrixBetweenLevels(layer, GetContainer(), -1);
    VxMatrix4x4 below = above;
    // Without an inverse the change cannot be carried up, and the key point stays as it is.
    if (!below.Inverse())
        return;
    // Computes above * matrix * inverse of above. If above scales by 2, a move by 3 inside the
    // effect becomes a move by 6 at the layer's level.
    VxMatrix4x4 change = above;
    change.MultBy(matrix, true);
    change.MultBy(below, true);
    // A movement can hold offsets only, so a change that also turns or scales is dropped whole.
    if (!OnlyMoves(change))
        return;
    VxMatrix4x4 m = k->GetLocationMatrix(-1);
    m.Translate(change.Get(0, 3), change.Get(1, 3), change.Get(2, 3), true);
    k->SetLocationMatrix(m);
}

VxOpacityEffect::VxOpacityEffect()
{
    SetName(L"Opacity");
}

int VxOpacityEffect::Serialize(VxSerialization::SerializationStream& stream, int, void* context)
{
    return SerializeKind(this, stream, context);
}

GraphicalObject* VxOpacityEffect::Create()
{
    return new VxOpacityEffect();
}

void VxOpacityEffect::SetDefaultName()
{
    SetName(L"Opacity");
}

void VxOpacityEffect::SetColor()
{
    glColor3d(0.38, 0.54, 0.74);
}

// False means that no key points act on this view; opacity is then left untouched, so the caller's
// own value stands.
bool VxOpacityEffect::GetInterpolatedOpacity(int view, double& opacity) const
{
    const Neighbours n = GetNeighbours(view);
    if (!n.acts)
        return false;
    opacity = Blend(n.left->GetOpacity(), n.right->GetOpacity(), n.leftWeight, n.rightWeight);
    return true;
}

void VxOpacityEffect::Draw(VxOpenGLContext* context, int view)
{
    if (!m_firstObject)
        return;
    double opacity = 1.0;
    // Outside the key points' span the object is drawn directly, with no opacity unit around it.
    if (!GetInterpolatedOpacity(view, opacity)) {
        m_firstObject->Draw(context, view);
        return;
    }
    timeline::BeginOpacityUnit(static_cast<float>(opacity));
    m_firstObject->Draw(context, view);
    timeline::EndOpacityUnit();
}

bool VxOpacityEffect::GraphicalObjectChanged(GraphicalObjectChangeData*)
{
    return true;
}

VxRotationEffect::VxRotationEffect()
{
    SetName(L"Rotation");
}

int VxRotationEffect::Serialize(VxSerialization::SerializationStream& stream, int version,
                                void* context)
{
    SerializeKind(this, stream, context);
    // The axis is stored from version 2 on. For older data it must not be asked for, and the
    // member keeps its value.
    if (version >= 2)
        stream.Serialize(m_axis, "Axis");
    VxPoint3dConverter<double> pivot(&m_pivot);
    stream.Serialize(pivot, "pivot", context);
    return 0;
}

// Accepts 0, 1 and 2; with anything else the former axis stays.
void VxRotationEffect::SetAxis(int32_t axis)
{
    if (axis >= 0 && axis <= 2)
        m_axis = axis;
}

GraphicalObject* VxRotationEffect::Create()
{
    return new VxRotationEffect();
}

void VxRotationEffect::SetDefaultName()
{
    SetName(L"Rotation");
}

void VxRotationEffect::SetColor()
{
    glColor3d(0.734, 0.4, 0.46);
}

void VxRotationEffect::CopyMembersTo(GraphicalObject* target)
{
    // The base copies the chain first; the fields below are added only if the target is a rotation
    // too.
    VxEffect::CopyMembersTo(target);
    if (auto* rotation = dynamic_cast<VxRotationEffect*>(target); rotation && rotation != this) {
        rotation->m_pivot = m_pivot;
        rotation->m_axis = m_axis;
    }
}

int VxRotationEffect::GetRank() const
{
    return 1;
}

VxMatrix4x4 VxRotationEffect::GetInterpolatedMatrix(int view) const
{
    const Neighbours n = GetNeighbours(view);
    if (!n.acts)
        return VxMatrix4x4();
    const VxPoint3d<double> l = n.left->GetRotation();
    const VxPoint3d<double> r = n.right->GetRotation();
    // Each angle is blended as a plain number, without taking the shorter way round: values from 0
    // to two full turns really make two turns.
    const double ax = Blend(l.x, r.x, n.leftWeight, n.rightWeight);
    const double ay = Blend(l.y, r.y, n.leftWeight, n.rightWeight);
    const double az = Blend(l.z, r.z, n.leftWeight, n.rightWeight);
    // Uses the cube before this effect's matrix. GetRelativeBoundingCube would ask for the
    // location matrix, which leads back here, and never end.
    const VxPoint3d<double> c = GetRelativeCubeInSelfCoordinates(view).GetCenterPoint();

    // Right-handed about every axis, positive angles turning y towards z, z towards x and
    // x towards y.
    auto rotation = [](int a, int b, double angle) {
        // Only four cells are set, so this relies on a new matrix being the identity.
        VxMatrix4x4 m;
        m.Set(a, a, std::cos(angle));
        m.Set(a, b, -std::sin(angle));
        m.Set(b, a, std::sin(angle));
        m.Set(b, b, std::cos(angle));
        return m;
    };
    VxMatrix4x4 m;
    // The factors act on a point from last to first: it is moved so that the centre lies at the
    // origin, turned about x, then y, then z, and moved back. Changing the order changes the
    // result as soon as two angles are not zero.
    m.Translate(c.x, c.y, c.z, true);
    m.MultBy(rotation(0, 1, az), true);
    m.MultBy(rotation(2, 0, ay), true);
    m.MultBy(rotation(1, 2, ax), true);
    m.Translate(-c.x, -c.y, -c.z, true);
    return m;
}

void VxRotationEffect::Draw(VxOpenGLContext* context, int view)
{
    DrawFirstObjectWith(context, view, GetLocationMatrix(view));
}

VxZoomEffect::VxZoomEffect()
{
    SetName(L"Zoom");
}

int VxZoomEffect::Serialize(VxSerialization::SerializationStream& stream, int, void* context)
{
    return SerializeKind(this, stream, context);
}

GraphicalObject* VxZoomEffect::Create()
{
    return new VxZoomEffect();
}

void VxZoomEffect::SetDefaultName()
{
    SetName(L"Zoom");
}

void VxZoomEffect::SetColor()
{
    glColor3d(0.98, 0.726, 0.16);
}

int VxZoomEffect::GetRank() const
{
    return 2;
}

VxMatrix4x4 VxZoomEffect::GetInterpolatedMatrix(int view) const
{
    VxMatrix4x4 m;
    const Neighbours n = GetNeighbours(view);
    if (!n.acts)
        return m;
    const VxMatrix4x4 l = n.left->GetLocationMatrix(-1);
    const VxMatrix4x4 r = n.right->GetLocationMatrix(-1);
    if (l.Get(0, 0) == r.Get(0, 0) && l.Get(1, 1) == r.Get(1, 1))
        return m;
    // Scales and offsets must be blended together to keep the zoom's centre fixed. Doubling about
    // x 4 is stored as scale 2 with offset -4; halfway from the identity this gives scale 1.5 and
    // offset -2, and 4 still maps to 4.
    for (auto [row, col] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 3}, std::pair{1, 3}})
        m.Set(row, col, Blend(l.Get(row, col), r.Get(row, col), n.leftWeight, n.rightWeight));
    return m;
}

void VxZoomEffect::Draw(VxOpenGLContext* context, int view)
{
    DrawFirstObjectWith(context, view, GetInterpolatedMatrix(view));
}

bool VxZoomEffect::GraphicalObjectChanged(GraphicalObjectChangeData* change)
{
    return ChangeSelectedKeyPoint(change);
}

void VxZoomEffect::MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post)
{
    VxKeyPoint* k = GetSelectedKeyPoint();
    // Pure moves, the identity included, are ignored: a zoom takes only changes that scale or
    // turn.
    if (!k || OnlyMoves(matrix))
        return;
    VxMatrix4x4 m = k->GetLocationMatrix(-1);
    // The flag picks the side on which the change is multiplied, so it has to be passed on as
    // received.
    m.MultBy(matrix, post);
    k->SetLocationMatrix(m);
}
