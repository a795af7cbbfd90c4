/*
 * Keeps identity, lifetime, stored form and placement for the objects of a scene tree. A
 * default-constructed object enters a static registry that maps objects to ids and back, and
 * leaves it in its destructor, so an id never leads to a deleted object. Placement rests on one
 * matrix from the object's own coordinates to its container's: moves and scalings arrive as change
 * records, alter that matrix and then notify the document's observers. Bounds and centres are
 * worked out from it on demand. Questions about ancestors follow the container pointers upwards,
 * so these must never form a loop.
 */
#include "document/GraphicalObject.h"

#include "document/VxDocument.h"
#include "document/VxSelection.h"
#include "foundation/FileLocation.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "serialization/Converters.h"
#include "serialization/MatrixConverters.h"

#include <algorithm>

GraphicalObjectChangeData::~GraphicalObjectChangeData() = default;

// --- registry -----------------------------------------------------------------------------

int32_t GraphicalObject::GraphicalObjectRegistry::ms_curId = 1;
GraphicalObject::GraphicalObjectRegistry GraphicalObject::m_registry;

int32_t GraphicalObject::GraphicalObjectRegistry::Register(GraphicalObject* object)
{
    // Ids are picking names and must stay unique: once they are used up no object can be
    // made any more in this run.
    if (ms_curId == INT32_MAX)
        throw ErrorException(L"GraphicalObjectRegistry::Register", LOGICAL_ERROR);
    // Ids count up from 1, so neither 0 nor GetID's -1 can name a registered object. The check
    // above stops the signed counter before it overflows; the last id handed out is INT32_MAX - 1.
    const int32_t id = ms_curId++;
    // Both maps need the entry, as UnRegister finds the id through m_ids and clears m_objects with
    // it. An object goes in once only: a second call would replace its id here and leave the first
    // one behind in m_objects.
    m_ids[object] = id;
    m_objects[id] = object;
    return id;
}

void GraphicalObject::GraphicalObjectRegistry::UnRegister(GraphicalObject* object)
{
    // Copies reach this from the destructor without ever having been registered, so a missing
    // entry is normal.
    const auto it = m_ids.find(object);
    if (it == m_ids.end())
        return;
    // The id is read through the iterator, so this erase has to come before the one that
    // invalidates it.
    m_objects.erase(it->second);
    m_ids.erase(it);
}

GraphicalObject* GraphicalObject::GraphicalObjectRegistry::GetGraphicalObjectByID(int32_t id) const
{
    const auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

int32_t GraphicalObject::GraphicalObjectRegistry::GetID(const GraphicalObject* object) const
{
    const auto it = m_ids.find(object);
    return it == m_ids.end() ? -1 : it->second;
}

// --- life ---------------------------------------------------------------------------------

GraphicalObject::GraphicalObject()
{
    m_registry.Register(this);
}

// Serializable is a virtual base, which the most derived class initialises, so a subclass with its
// own copy constructor has to pass other on to it as well.
GraphicalObject::GraphicalObject(const GraphicalObject& other)
    : VxSerialization::Serializable(other),
      ContainerOfGraphicalObjects(other),
      m_locked(other.m_locked),
      m_visible(other.m_visible),
      m_selected(other.m_selected),
      m_container(other.m_container),
      m_name(other.m_name),
      m_location(other.m_location),
      m_document(other.m_document),
      m_refCount(0)
{
    // A copy belongs to whoever made it, so it starts without holders and without an id.
}

GraphicalObject::~GraphicalObject()
{
    m_registry.UnRegister(this);
}

// A new object starts at 0 and needs an AddRef before its first Release. When the count goes from
// 1 to 0 the object is gone, so the caller must not use the pointer afterwards. The count is a
// plain integer without any locking.
void GraphicalObject::Release()
{
    if (--m_refCount == 0)
        delete this;
}

int32_t GraphicalObject::GetGraphicalObjectID() const
{
    return m_registry.GetID(this);
}

GraphicalObject* GraphicalObject::GetGraphicalObjectByID(int32_t id)
{
    return m_registry.GetGraphicalObjectByID(id);
}

// --- stored form --------------------------------------------------------------------------

int GraphicalObject::Serialize(VxSerialization::SerializationStream& stream, int version,
                               void* context)
{
    using namespace VxSerialization;
    PointerConverter<VxDocument*> doc(&m_document, FieldOwnership::Alias);
    stream.Serialize(doc, "doc", context);
    PointerConverter<GraphicalObject*> container(&m_container, FieldOwnership::Alias);
    stream.Serialize(container, "container", context);
    // A stored reference can only name an object whose reading began earlier, so the one
    // loop a file can make of container links is an object that contains itself; the walks
    // up the tree would never end.
    if (stream.IsReading() && m_container == this) {
        // The link is cut before the throw, so code that still meets this object after the failed
        // read does not climb in a circle.
        m_container = nullptr;
        throw ErrorException(L"GraphicalObject::Serialize", LOAD_ELEMENT_ERR);
    }
    // The selected flag, the reference count and the id hold only for the current run and are not
    // written here.
    stream.Serialize(m_name, "name", m_name, true);
    stream.Serialize(m_locked, "locked", m_locked, true);
    stream.Serialize(m_visible, "visible", m_visible, true);
    if (stream.IsWriting()) {
        // Kept for older readers; nothing reads it back.
        int alpha = 0;
        stream.Serialize(alpha, "alpha");
    }
    VxMatrix4x4Converter location(&m_location);
    stream.Serialize(location, "location", context);
    BaseConverter<ContainerOfGraphicalObjects> base(this);
    stream.Serialize(base, "containerOfGraphicalObjects", context);
    (void)version;
    return 0;
}

// --- plain members ------------------------------------------------------------------------

GraphicalObject* GraphicalObject::Create()
{
    return nullptr;
}

// The target keeps its own name, container, id and reference count. Its old children are dropped,
// and it gets duplicates of this object's children.
void GraphicalObject::CopyMembersTo(GraphicalObject* target)
{
    // Copying onto itself has to stop here, since clearing the target would empty the very list to
    // be copied.
    if (!target || target == this)
        return;
    target->m_locked = m_locked;
    target->m_visible = m_visible;
    target->m_selected = m_selected;
    target->m_location = m_location;
    target->m_document = m_document;
    target->ClearGraphicalObjects();
    // A copy of the list: duplicating into a target below this object must not see the
    // list grow while it is walked.
    const std::vector<GraphicalObject*> children = m_children;
    for (GraphicalObject* child : children)
        target->DuplicateGraphicalObject(child);
}

VxDocument* GraphicalObject::GetDocument() const
{
    return m_document;
}

void GraphicalObject::SetDocument(VxDocument* document)
{
    m_document = document;
}

// Sets the upward link only. The container's child list and the reference count stay as they are,
// so whoever moves an object has to keep them in step.
void GraphicalObject::SetContainer(GraphicalObject* container)
{
    m_container = container;
}

GraphicalObject* GraphicalObject::GetContainer() const
{
    return m_container;
}

// Replaces whatever out held. The drawing and inquiry walks call this virtual method instead of
// reading m_children, so a class that keeps children elsewhere takes part by overriding it.
void GraphicalObject::GetChildren(std::vector<GraphicalObject*>& out) const
{
    out = m_children;
}

const tstring& GraphicalObject::GetName() const
{
    return m_name;
}

void GraphicalObject::SetName(tstring name)
{
    m_name = std::move(name);
}

// The object must already hang below a selection owner, because the owner supplies the free name;
// without one the old name stays.
void GraphicalObject::SetDefaultName()
{
    VxSelectionOwner* owner = GetSelectionOwner();
    if (!owner)
        return;
    SetName(owner->GetNextAvailableName(GetBaseName()));
}

bool GraphicalObject::GetLock() const
{
    return m_locked;
}

GraphicalObject* GraphicalObject::GetActualObject(int)
{
    return this;
}

// kNoSpace marks an object without an image model of its own: GetImageModels leaves it out of the
// list but still visits its children.
ImageModel GraphicalObject::GetImageModel() const
{
    return ImageModel(ImageModel::kNoSpace, ImageModel::kNoAlpha);
}

// -1 is the mark for "no pixel size". GetCurrentResolution hands it through and GetResolutions
// then lists nothing for this object.
VxSize<double> GraphicalObject::GetOrigPixelSize() const
{
    return VxSize<double>(-1.0, -1.0);
}

FileList GraphicalObject::GetWorkingFiles()
{
    return FileList();
}

void GraphicalObject::UpdateWorkingFile(const FileLocation&) {}

VxCube<double> GraphicalObject::GetRelativeCubeInSelfCoordinates(int) const
{
    return VxCube<double>();
}

// All eight corners are mapped, since after a rotation any of them can be the outermost. A quarter
// turn taking (x, y) to (-y, x) maps x 0..2, y 0..1 to x -1..0, y 0..2.
VxCube<double> MapCube(const VxCube<double>& s, const VxMatrix4x4& m)
{
    VxCube<double> r;
    bool first = true;
    for (double x : {s.left, s.right})
        for (double y : {s.top, s.bottom})
            for (double z : {s.back, s.front}) {
                const VxPoint3d<double> p = m * VxPoint3d<double>(x, y, z);
                // The first corner sets the bounds, which keeps r's initial values out of the
                // result: corners between 5 and 7 give 5..7 and are not stretched to some starting
                // value.
                if (first) {
                    r.left = r.right = p.x;
                    r.top = r.bottom = p.y;
                    r.back = r.front = p.z;
                    first = false;
                    continue;
                }
                r.left = std::min(r.left, p.x);
                r.right = std::max(r.right, p.x);
                r.top = std::min(r.top, p.y);
                r.bottom = std::max(r.bottom, p.y);
                r.back = std::min(r.back, p.z);
                r.front = std::max(r.front, p.z);
            }
    return r;
}

VxCube<double> GraphicalObject::GetRelativeBoundingCube(int view) const
{
    return MapCube(GetRelativeCubeInSelfCoordinates(view), GetLocationMatrix(view));
}

VxPoint3d<double> GraphicalObject::GetRelativeCenter(int view) const
{
    const VxCube<double> c = GetRelativeBoundingCube(view);
    return VxPoint3d<double>((c.left + c.right) / 2, (c.top + c.bottom) / 2,
                             (c.back + c.front) / 2);
}

VxMatrix4x4 GraphicalObject::GetLocationMatrix(int) const
{
    return m_location;
}

// No notice goes out from here or from MultiplyMatrixBy; a caller that wants the views to follow
// has to send one.
void GraphicalObject::SetLocationMatrix(VxMatrix4x4 matrix)
{
    m_location = matrix;
}

// --- geometric changes --------------------------------------------------------------------

void GraphicalObject::SendPlacementChanged()
{
    if (!m_document)
        return;
    UpdateHint hint(this, this, nullptr, UpdateHint::kPlacementSubType, UpdateHint::kChanged);
    m_document->UpdateAllObservers(&hint);
}

bool GraphicalObject::GraphicalObjectChanged(GraphicalObjectChangeData* change)
{
    if (!change)
        return true;
    if (auto* scaling = dynamic_cast<ScalingChangeData*>(change)) {
        const VxPoint3d<double>& c = scaling->m_center;
        VxMatrix4x4 m;
        // Translate, scale, translate back keeps the centre fixed. With centre x 10 and factor 2,
        // x 15 becomes 5, then 10, then 20, while x 10 stays at 10.
        m.Translate(c.x, c.y, c.z, true);
        m.Scale(scaling->m_sx, scaling->m_sy, 1.0, true);
        m.Translate(-c.x, -c.y, -c.z, true);
        // true multiplies on the right, so the scaling acts on own coordinates before the old
        // placement. The move below passes false, multiplies on the left and so acts in the
        // container's coordinates.
        m_location.MultBy(m, true);
    } else if (auto* move = dynamic_cast<TranslationChangeData*>(change)) {
        VxMatrix4x4 t;
        t.Translate(move->m_dx, move->m_dy, move->m_dz, true);
        m_location.MultBy(t, false);
    } else {
        return true;
    }
    // Sent after the matrix has changed, so observers that ask for the placement get the new one.
    SendPlacementChanged();
    return true;
}

// Goes through the virtual GraphicalObjectChanged, so one override there also covers this call and
// GraphicalObjectScaled. The record lives on the stack and must not be kept.
bool GraphicalObject::GraphicalObjectTranslated(double dx, double dy, double dz)
{
    TranslationChangeData change(dx, dy, dz);
    return GraphicalObjectChanged(&change);
}

bool GraphicalObject::GraphicalObjectScaled(const VxPoint3d<double>& center, double sx, double sy,
                                            double sz)
{
    ScalingChangeData change(center, sx, sy, sz);
    return GraphicalObjectChanged(&change);
}

// Takes the old rotation out and puts the new one in, both about the centre of the bounding cube.
// That centre is in the container's coordinates, which is why the product goes on the left of the
// location.
void GraphicalObject::SetNewRotation(const VxMatrix4x4& oldRotation, const VxMatrix4x4& newRotation,
                                     int view)
{
    const VxPoint3d<double> c = GetRelativeBoundingCube(view).GetCenterPoint();
    VxMatrix4x4 oldInverse = oldRotation;
    oldInverse.Inverse();
    VxMatrix4x4 m;
    m.Translate(c.x, c.y, c.z, true);
    m.MultBy(newRotation, true);
    m.MultBy(oldInverse, true);
    m.Translate(-c.x, -c.y, -c.z, true);
    m_location.MultBy(m, false);
    SendPlacementChanged();
}

void GraphicalObject::MultiplyMatrixBy(const VxMatrix4x4& matrix, bool post)
{
    m_location.MultBy(matrix, post);
}

VxPoint3d<double> GraphicalObject::GetLastRotationValuesRad()
{
    return VxPoint3d<double>(0, 0, 0);
}

void GraphicalObject::SetLastRotationValuesRad(const VxPoint3d<double>&) {}

// Walks a copy of the list from the last child to the first, so a child that changes the list does
// not upset the iteration.
void GraphicalObject::PostTracking()
{
    const std::vector<GraphicalObject*> children = m_children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->PostTracking();
}

int GraphicalObject::GetUpdateSubType() const
{
    return UpdateHint::kPlacementSubType;
}

tstring GraphicalObject::GetBaseName() const
{
    return L"Graphical Object";
}

// --- the tree -----------------------------------------------------------------------------

bool GraphicalObject::IsContainedIn(GraphicalObject* other) const
{
    // The walk starts at the container, so an object is not contained in itself.
    for (GraphicalObject* c = GetContainer(); c; c = c->GetContainer())
        if (c == other)
            return true;
    return other == nullptr;
}

// Finds the nearest owner above; the object itself is not considered, even if it is an owner.
VxSelectionOwner* GraphicalObject::GetSelectionOwner() const
{
    for (GraphicalObject* c = GetContainer(); c; c = c->GetContainer())
        if (auto* owner = dynamic_cast<VxSelectionOwner*>(c))
            return owner;
    return nullptr;
}

VxMatrix4x4 GraphicalObject::GetMatrixBetweenLevels(const GraphicalObject* upper,
                                                    const GraphicalObject* object, int view)
{
    // Iterative, from the object upwards: each level's matrix applies after the ones below.
    VxMatrix4x4 result;
    for (const GraphicalObject* o = object; o; o = o->GetContainer()) {
        // The matrix of upper is multiplied in before the loop stops, so the result leads into the
        // coordinates of upper's container. If upper is null or not on the chain, the product runs
        // to the root. Example: an object moved by 5 in a container scaled by 2 takes x 1 to 6 and
        // then to 12.
        result.MultBy(o->GetLocationMatrix(view), false);
        if (o == upper)
            break;
    }
    return result;
}
