/*
 * Keeps an ordered list of children that are shared by reference counting: an entry accounts for
 * one reference, taken when an object enters and released when it leaves. Lookups compare
 * addresses in FindIndex, a linear search. Reading a stored list runs through ChildListConverter
 * and ChildReader, which take references as items arrive and use a per-thread stack of open lists
 * to refuse cycles. Subclasses can refuse children through VerifySubType, which runs before an
 * insert, removal, replacement or move changes the list.
 */
#include "document/ContainerOfGraphicalObjects.h"

#include "document/GraphicalObject.h"
#include "foundation/VxException.h"
#include "serialization/Converters.h"

#include <algorithm>
#include <string>

namespace {

// The containers whose child lists are being read on this thread, outermost first. A list
// item that is one of them would make the tree a cycle, which drawing would follow for ever.
thread_local std::vector<const ContainerOfGraphicalObjects*> s_listsBeingRead;

// Marks a container as being read for the length of a scope. Popping in the destructor keeps the
// stack right when a read throws. Copying is deleted because a second pop would remove an outer
// container's entry.
class ListReadScope
{
public:
    explicit ListReadScope(const ContainerOfGraphicalObjects* container)
    {
        s_listsBeingRead.push_back(container);
    }
    ~ListReadScope() { s_listsBeingRead.pop_back(); }
    ListReadScope(const ListReadScope&) = delete;
    ListReadScope& operator=(const ListReadScope&) = delete;
};

const std::string& ChildItemTypeName()
{
    static const std::string s_name = VxSerialization::PortableTypeName(typeid(GraphicalObject*));
    return s_name;
}

// Reads one item of a stored child list straight into the list, taking the list's reference
// at once, so a read that fails later releases what it had already taken.
class ChildReader : public VxSerialization::Converter
{
public:
    explicit ChildReader(std::vector<GraphicalObject*>& children) : m_children(children) {}

    int Read(VxSerialization::SerializationStream& stream, const char* key, void* context,
             long occurrence) override
    {
        GraphicalObject* child = nullptr;
        VxSerialization::PointerConverter<GraphicalObject*> pointer(
            &child, VxSerialization::FieldOwnership::Alias);
        pointer.Read(stream, key, context, occurrence);
        // A null item is dropped, so the list can end up shorter than the stored count.
        if (!child)
            return 0;
        // An item still being read is an object around this list (whose own list may be
        // read already, as a layer's is before its segments).
        const ContainerOfGraphicalObjects* asContainer = child;
        // If A lists B and B lists A, reading B's list meets A while A is still on the stack, and
        // the load fails here.
        if (std::find(s_listsBeingRead.begin(), s_listsBeingRead.end(), asContainer) !=
                s_listsBeingRead.end() ||
            stream.IsBeingRead(child))
            throw ErrorException(L"ContainerOfGraphicalObjects::Serialize", LOAD_ELEMENT_ERR);
        // A repeated item keeps its first place and gets no second reference, so one removal takes
        // the object out fully.
        if (std::find(m_children.begin(), m_children.end(), child) != m_children.end())
            return 0;
        m_children.push_back(child);
        child->AddRef();
        return 0;
    }

private:
    std::vector<GraphicalObject*>& m_children;
};

// Reads item by item through ChildReader, for its cycle and duplicate checks, and writes with the
// stock container converter. Items read go behind whatever the list holds already.
class ChildListConverter : public VxSerialization::Converter
{
public:
    explicit ChildListConverter(std::vector<GraphicalObject*>& children) : m_children(children) {}

    int Read(VxSerialization::SerializationStream& stream, const char* key, void* context,
             long occurrence) override
    {
        unsigned long storedCount = 0;
        stream.BeginContainer(key, storedCount, ChildItemTypeName().c_str(), occurrence);
        try {
            int count = stream.GetContainerSize();
            int next = 0;
            while (next < count) {
                ChildReader reader(m_children);
                // ReadNextContainerItem moves next on; nothing else in this loop does.
                stream.ReadNextContainerItem(reader, next, count, context);
            }
        } catch (...) {
            // The container is closed on failure too, so begin and end calls stay paired for
            // whoever catches the error.
            stream.EndContainer();
            throw;
        }
        stream.EndContainer();
        return 0;
    }

    int Write(VxSerialization::SerializationStream& stream, const char* key, void* context) override
    {
        VxSerialization::ContainerConverter<std::vector<GraphicalObject*>,
                                            VxSerialization::PointerConverter<GraphicalObject*>>
            list(&m_children);
        return list.Write(stream, key, context);
    }

private:
    std::vector<GraphicalObject*>& m_children;
};

void Reject(const wchar_t* where)
{
    throw ErrorException(where, LOGICAL_ERROR);
}

} // namespace

ContainerOfGraphicalObjects::ContainerOfGraphicalObjects() = default;

ContainerOfGraphicalObjects::ContainerOfGraphicalObjects(const ContainerOfGraphicalObjects& other)
    : VxSerialization::Serializable(other), m_children(other.m_children)
{
    // The vector copy duplicated just the pointers; without these references both lists would
    // release the same ones.
    for (GraphicalObject* child : m_children)
        child->AddRef();
}

ContainerOfGraphicalObjects::~ContainerOfGraphicalObjects()
{
    // Not the virtual one: subclasses are already gone.
    ContainerOfGraphicalObjects::ClearGraphicalObjects();
}

int ContainerOfGraphicalObjects::Serialize(VxSerialization::SerializationStream& stream, int,
                                           void* context)
{
    if (stream.IsReading()) {
        ListReadScope scope(this);
        ChildListConverter list(m_children);
        stream.Serialize(list, "containedObjects", context);
    } else {
        ChildListConverter list(m_children);
        stream.Serialize(list, "containedObjects", context);
    }
    return 0;
}

void ContainerOfGraphicalObjects::ReleaseChild(GraphicalObject* object)
{
    if (object)
        object->Release();
}

int ContainerOfGraphicalObjects::FindIndex(const GraphicalObject* object) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), object);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

// Checks come before any change and the reference is taken last, so an insert that throws leaves
// the list and the count as they were. With children A, C, placing B before C finds index 1 and
// gives A, B, C.
void ContainerOfGraphicalObjects::InsertGraphicalObject(GraphicalObject* object,
                                                        GraphicalObject* before)
{
    if (!object)
        Reject(L"ContainerOfGraphicalObjects::InsertGraphicalObject");
    VerifySubType(object);
    if (FindIndex(object) >= 0)
        return;
    if (before) {
        VerifySubType(before);
        const int index = FindIndex(before);
        if (index < 0)
            Reject(L"ContainerOfGraphicalObjects::InsertGraphicalObject");
        m_children.insert(m_children.begin() + index, object);
    } else {
        m_children.push_back(object);
    }
    object->AddRef();
}

bool ContainerOfGraphicalObjects::RemoveGraphicalObject(GraphicalObject* object)
{
    VerifySubType(object);
    const int index = FindIndex(object);
    if (!object || index < 0)
        return false;
    // Taken out before the release, which can run the destructor. A caller that goes on using
    // object needs a reference of its own.
    m_children.erase(m_children.begin() + index);
    ReleaseChild(object);
    return true;
}

void ContainerOfGraphicalObjects::ClearGraphicalObjects()
{
    // Taken out first: a child's destructor may look at this list.
    std::vector<GraphicalObject*> children;
    children.swap(m_children);
    for (GraphicalObject* child : children)
        ReleaseChild(child);
}

bool ContainerOfGraphicalObjects::IsEmpty() const
{
    return GetNumberOfGraphicalObjects() == 0;
}

GraphicalObject* ContainerOfGraphicalObjects::GetGraphicalObject(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

int ContainerOfGraphicalObjects::GetGraphicalObjectIndex(GraphicalObject* object) const
{
    VerifySubType(object);
    return FindIndex(object);
}

int ContainerOfGraphicalObjects::GetNumberOfGraphicalObjects() const
{
    return static_cast<int>(m_children.size());
}

GraphicalObject* ContainerOfGraphicalObjects::DuplicateGraphicalObject(GraphicalObject* object)
{
    if (!object)
        Reject(L"ContainerOfGraphicalObjects::DuplicateGraphicalObject");
    GraphicalObject* copy = object->Create();
    if (!copy)
        Reject(L"ContainerOfGraphicalObjects::DuplicateGraphicalObject");
    // Only GraphicalObjects have children; a bare container cannot be a copy's container.
    copy->SetContainer(dynamic_cast<GraphicalObject*>(this));
    try {
        copy->SetDefaultName();
    } catch (...) {
        delete copy;
        throw;
    }
    // From here on the list holds a reference to the copy; the returned pointer brings the caller
    // none.
    InsertGraphicalObject(copy, nullptr);
    object->CopyMembersTo(copy);
    return copy;
}

void ContainerOfGraphicalObjects::ReplaceGraphicalObject(GraphicalObject* old,
                                                         GraphicalObject* replacement)
{
    VerifySubType(old);
    VerifySubType(replacement);
    const int index = FindIndex(old);
    // An old that is not a child is ignored, even with a null replacement; null is refused just
    // when there is a slot to fill.
    if (index < 0 || old == replacement)
        return;
    if (!replacement)
        Reject(L"ContainerOfGraphicalObjects::ReplaceGraphicalObject");
    m_children[static_cast<size_t>(index)] = replacement;
    // Referenced before old is released, in case old held the last other reference to it.
    replacement->AddRef();
    ReleaseChild(old);
}

void ContainerOfGraphicalObjects::MoveGraphicalObject(GraphicalObject* object,
                                                      GraphicalObject* target)
{
    VerifySubType(object);
    VerifySubType(target);
    const int from = FindIndex(object);
    const int to = FindIndex(target);
    if (!object || !target || from < 0 || to < 0)
        Reject(L"ContainerOfGraphicalObjects::MoveGraphicalObject");
    // Both indices date from before the erase. With A, B, C, moving A to C has from 0 and to 2:
    // erasing leaves B, C and inserting at 2 gives B, C, A. Moving C to A gives C, A, B. The
    // reference count is untouched, since the same entry returns.
    m_children.erase(m_children.begin() + from);
    m_children.insert(m_children.begin() + to, object);
}

tstring ContainerOfGraphicalObjects::GetNextAvailableName(tstring base)
{
    // Takes the lowest free number, so gaps are filled: with base Layer and children Layer 1 and
    // Layer 3 the result is Layer 2. Only direct children are compared.
    for (long k = 1;; ++k) {
        const tstring candidate = base + L" " + std::to_wstring(k);
        const bool taken =
            std::any_of(m_children.begin(), m_children.end(), [&](const GraphicalObject* child) {
                return child->GetName() == candidate;
            });
        if (!taken)
            return candidate;
    }
}

GraphicalObject* ContainerOfGraphicalObjects::GetWorkingGraphicalObject() const
{
    // The working object is kept as an index that this class does not adjust on inserts, removals
    // or moves, so it names whichever child stands there now. The initial -1, like other
    // out-of-range values, gives null.
    return GetGraphicalObject(m_workingIndex);
}

void ContainerOfGraphicalObjects::SetIndexOfWorkingGraphicalObject(int index)
{
    m_workingIndex = index;
}

// Accepts everything, null included; an override can throw to refuse a child.
void ContainerOfGraphicalObjects::VerifySubType(GraphicalObject*) const {}
