/*
 * Forwards the drawing, naming and measuring of a timeline entry to the object it shows, adding
 * the entry's own placement on the way. A collection picks the segment for a view, multiplies its
 * location into the model-view matrix and hands over to the segment, which does the same for its
 * object; cubes and centres come back up that path through the same locations. A segment keeps a
 * counted reference to its object, which SetObject swaps and the destructor releases. The two
 * functions at the end switch an alpha-scaling texture unit on and off around other drawing.
 */
#include "document/VxSegment.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Converters.h"

#include <algorithm>

namespace timeline {

void MultiplyModelView(VxMatrix4x4 m)
{
    // OpenGL reads the sixteen doubles column by column, while the matrix here is stored row by
    // row. Without the transpose a translation would land in the bottom row and distort w instead
    // of moving the drawing. The parameter is a copy, so the caller's matrix keeps its layout.
    m.Transpose();
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixd(m.Data());
}

} // namespace timeline

// --- VxSegment ---------------------------------------------------------------------------

VxSegment::VxSegment(GraphicalObject* object) : m_object(object) {}

VxSegment::~VxSegment()
{
    if (m_object)
        m_object->Release();
}

int VxSegment::Serialize(VxSerialization::SerializationStream& stream, int version, void* context)
{
    using namespace VxSerialization;
    BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    stream.Serialize(m_startFrame, "startFrame");
    stream.Serialize(m_endFrame, "endFrame");
    if (stream.IsReading()) {
        // The pointer is read into a local so that SetObject can do the reference counting;
        // reading straight into m_object would overwrite the old pointer without a Release.
        GraphicalObject* object = nullptr;
        PointerConverter<GraphicalObject*> pointer(&object, FieldOwnership::Alias);
        stream.Serialize(pointer, "object", context);
        // An object still being read is this segment or one around it: drawing and every
        // lookup of the shown object would follow the loop until the stack runs out.
        if (object && stream.IsBeingRead(object))
            throw ErrorException(L"VxSegment::Serialize", LOAD_ELEMENT_ERR);
        SetObject(object);
    } else {
        PointerConverter<GraphicalObject*> pointer(&m_object, FieldOwnership::Alias);
        stream.Serialize(pointer, "object", context);
    }
    (void)version;
    return 0;
}

void VxSegment::SetObject(GraphicalObject* object)
{
    if (object == m_object)
        return;
    // The new object is referenced before the old one is released: the old one may hold the last
    // other reference to it, and destroying the old one would then take the new one along.
    if (object)
        object->AddRef();
    if (m_object)
        m_object->Release();
    m_object = object;
}

GraphicalObject* VxSegment::Create()
{
    return new VxSegment();
}

void VxSegment::CopyMembersTo(GraphicalObject* target)
{
    // The base part is copied even when the target is no segment. The frames and the object need
    // the cast to succeed, and a segment copied onto itself stops before its object is replaced by
    // a duplicate.
    auto* segment = dynamic_cast<VxSegment*>(target);
    GraphicalObject::CopyMembersTo(target);
    if (!segment || segment == this)
        return;
    segment->m_startFrame = m_startFrame;
    segment->m_endFrame = m_endFrame;
    if (!m_object)
        return;
    // The shown object is duplicated, not shared. Create may return null, as VxSegmentCollection's
    // does, and the target then gets the frames but no new object.
    GraphicalObject* copy = m_object->Create();
    if (!copy)
        return;
    segment->SetObject(copy);
    copy->SetContainer(segment);
    copy->SetDefaultName();
    m_object->CopyMembersTo(copy);
}

GraphicalObject* VxSegment::GetActualObject(int view)
{
    // A negative view means no particular view and skips the range test. For a segment over 5 to
    // 9, view 3 gives null, while -1 still reaches the object.
    if (view >= 0 && !HoldsView(view))
        return nullptr;
    return m_object ? m_object->GetActualObject(view) : nullptr;
}

const tstring& VxSegment::GetName() const
{
    return m_object ? m_object->GetName() : GraphicalObject::GetName();
}

void VxSegment::SetName(tstring name)
{
    // The base takes a copy because the string is moved away below. Keeping the name here as well
    // gives GetName something to return when there is no object.
    GraphicalObject::SetName(name);
    if (m_object)
        m_object->SetName(std::move(name));
}

void VxSegment::Draw(VxOpenGLContext* context, int view)
{
    if (!m_object)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    timeline::MultiplyModelView(m_location);
    m_object->Draw(context, view);
    // glPopMatrix works on the stack of the current mode, and the object's drawing may have left
    // another mode set, so the mode is chosen again to match the push.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

VxCube<double> VxSegment::GetRelativeBoundingCube(int view) const
{
    const VxCube<double> cube =
        m_object ? m_object->GetRelativeBoundingCube(view) : VxCube<double>();
    return MapCube(cube, m_location);
}

VxPoint3d<double> VxSegment::GetRelativeCenter(int view) const
{
    return m_location * (m_object ? m_object->GetRelativeCenter(view) : VxPoint3d<double>());
}

void VxSegment::GetChildren(std::vector<GraphicalObject*>& out) const
{
    if (m_object)
        out.push_back(m_object);
}

int VxSegment::GetUpdateSubType() const
{
    return 11;
}

tstring VxSegment::GetBaseName() const
{
    return L"Segment";
}

// --- VxSegmentCollection -----------------------------------------------------------------

VxSegmentCollection::VxSegmentCollection() = default;

VxSegmentCollection::~VxSegmentCollection() = default;

int VxSegmentCollection::Serialize(VxSerialization::SerializationStream& stream, int version,
                                   void* context)
{
    // The class adds no fields of its own; its segments are held as the base class's child
    // objects.
    VxSerialization::BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    (void)version;
    return 0;
}

int VxSegmentCollection::GetSegmentOfView(int view) const
{
    // The search stops at the first match, so with ranges 0 to 4 and 4 to 9, view 4 gives index 0.
    // A view in a gap gives -1, which GetSegment turns into null, so callers can chain the two
    // calls without a test between them.
    const int v = std::max(view, 0);
    for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i) {
        const VxSegment* segment = GetSegment(i);
        if (segment && segment->HoldsView(v))
            return i;
    }
    return -1;
}

VxSegment* VxSegmentCollection::GetSegment(int index) const
{
    if (index < 0 || index >= GetNumberOfGraphicalObjects())
        return nullptr;
    return dynamic_cast<VxSegment*>(GetGraphicalObject(index));
}

GraphicalObject* VxSegmentCollection::Create()
{
    return nullptr;
}

GraphicalObject* VxSegmentCollection::GetActualObject(int view)
{
    // A negative view selects the segment holding view 0 but is passed on unchanged, so the
    // segment skips its own range test.
    VxSegment* segment = GetSegment(GetSegmentOfView(view));
    return segment ? segment->GetActualObject(view) : nullptr;
}

const tstring& VxSegmentCollection::GetName() const
{
    if (const VxSegment* first = GetSegment(0))
        return first->GetName();
    return GraphicalObject::GetName();
}

void VxSegmentCollection::SetName(tstring name)
{
    GraphicalObject::SetName(name);
    if (VxSegment* first = GetSegment(0))
        first->SetName(std::move(name));
}

void VxSegmentCollection::Draw(VxOpenGLContext* context, int view)
{
    // Here the clamped view is passed on, unlike in GetActualObject, so -1 draws as view 0. A view
    // in a gap returns before the push, which keeps the matrix stack balanced.
    const int v = std::max(view, 0);
    VxSegment* segment = GetSegment(GetSegmentOfView(v));
    if (!segment)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    timeline::MultiplyModelView(m_location);
    segment->Draw(context, v);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

VxSegment* VxSegmentCollection::GetSegmentForExtent(int view) const
{
    // The fallback keeps an extent available where nothing is drawn: with a single segment over 5
    // to 9, view 2 still measures that segment.
    VxSegment* segment = GetSegment(GetSegmentOfView(view));
    return segment ? segment : GetSegment(0);
}

VxCube<double> VxSegmentCollection::GetRelativeBoundingCube(int view) const
{
    const VxSegment* segment = GetSegmentForExtent(view);
    const VxCube<double> cube = segment ? segment->GetRelativeBoundingCube(view) : VxCube<double>();
    return MapCube(cube, m_location);
}

VxPoint3d<double> VxSegmentCollection::GetRelativeCenter(int view) const
{
    const VxSegment* segment = GetSegmentForExtent(view);
    return m_location * (segment ? segment->GetRelativeCenter(view) : VxPoint3d<double>());
}

bool VxSegmentCollection::GraphicalObjectChanged(GraphicalObjectChangeData* change)
{
    bool changed = GraphicalObject::GraphicalObjectChanged(change);
    // The loop goes on after a child reports a change, so later children get the notice too; a
    // short-circuiting "or" would leave them out.
    for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i)
        if (GetGraphicalObject(i)->GraphicalObjectChanged(change))
            changed = true;
    return changed;
}

void VxSegmentCollection::VerifySubType(GraphicalObject*) const {}

int VxSegmentCollection::GetUpdateSubType() const
{
    return 12;
}

tstring VxSegmentCollection::GetBaseName() const
{
    return L"Flip";
}

namespace timeline {

void BeginOpacityUnit(float alpha)
{
    // A fixed-function texture stage takes effect only with texturing enabled and a complete
    // texture bound, hence the dummy. Its texels are not among the combiner's sources, so one
    // fixed coordinate is enough.
    const auto texture =
        static_cast<GLuint>(VxSharedOpenGLContext::GetInstance()->LoadDummyTexture());
    glActiveTexture(GL_TEXTURE3);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    // Alpha becomes the previous stage's alpha times the constant's: 0.5 arriving with alpha 0.5
    // leaves as 0.25. The constant's colour part is not used, since the colour is replaced by the
    // previous stage's.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    const GLfloat constant[4] = {1.0f, 1.0f, 1.0f, alpha};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    glMultiTexCoord2f(GL_TEXTURE3, 0.5f, 0.5f);
    // Whatever is drawn next sets up unit 0 as it expects.
    glActiveTexture(GL_TEXTURE0);
}

void EndOpacityUnit()
{
    // Disabling texturing on the unit is enough to bypass the stage. Its combiner settings stay
    // behind until BeginOpacityUnit writes them again.
    glActiveTexture(GL_TEXTURE3);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace timeline
