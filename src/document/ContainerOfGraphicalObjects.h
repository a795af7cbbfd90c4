#pragma once

// The ordered child list every scene object has. Each entry holds one reference on its
// object; the list that drops the last reference deletes the object.

#include "foundation/tstring.h"
#include "serialization/SerializationStream.h"

#include <cstdint>
#include <vector>

class GraphicalObject;

class ContainerOfGraphicalObjects : public virtual VxSerialization::Serializable
{
public:
    ContainerOfGraphicalObjects();
    // Holds its own reference on each child; no working object.
    ContainerOfGraphicalObjects(const ContainerOfGraphicalObjects& other);
    ContainerOfGraphicalObjects& operator=(const ContainerOfGraphicalObjects&) = delete;
    ~ContainerOfGraphicalObjects() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // An object already in the list is left alone. A before that is not a child raises
    // LOGICAL_ERROR with the list unchanged.
    virtual void InsertGraphicalObject(GraphicalObject* object, GraphicalObject* before);
    // False when object is not a child.
    virtual bool RemoveGraphicalObject(GraphicalObject* object);
    virtual void ClearGraphicalObjects();
    virtual bool IsEmpty() const;
    virtual GraphicalObject* GetGraphicalObject(int index) const;
    virtual int GetGraphicalObjectIndex(GraphicalObject* object) const;
    virtual int GetNumberOfGraphicalObjects() const;
    // Appends a fresh copy of object (which need not be a child). LOGICAL_ERROR when its
    // class makes no objects.
    virtual GraphicalObject* DuplicateGraphicalObject(GraphicalObject* object);
    virtual void ReplaceGraphicalObject(GraphicalObject* old, GraphicalObject* replacement);
    // object ends at the index target had. Both must be children (else LOGICAL_ERROR).
    virtual void MoveGraphicalObject(GraphicalObject* object, GraphicalObject* target);
    virtual tstring GetNextAvailableName(tstring base);
    virtual GraphicalObject* GetWorkingGraphicalObject() const;
    virtual void SetIndexOfWorkingGraphicalObject(int index);
    virtual void VerifySubType(GraphicalObject* object) const;

protected:
    // Gives back one reference; deletes the object when it was the last.
    static void ReleaseChild(GraphicalObject* object);
    int FindIndex(const GraphicalObject* object) const;

    std::vector<GraphicalObject*> m_children;
    int32_t m_workingIndex = -1;
};
