#pragma once

// Small scene objects and observers shared by the document tests.

#include "document/DocumentClasses.h"
#include "document/GraphicalObject.h"
#include "document/VxDocument.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "serialization/ObjectFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace doctest {

// A concrete object with an extent of its own; duplicable.
class Node : public GraphicalObject
{
public:
    Node() = default;
    explicit Node(const VxCube<double>& cube) : m_cube(cube) {}
    GraphicalObject* Create() override { return new Node(); }
    void CopyMembersTo(GraphicalObject* target) override
    {
        if (auto* node = dynamic_cast<Node*>(target))
            node->m_cube = m_cube;
        GraphicalObject::CopyMembersTo(target);
    }
    VxCube<double> GetRelativeCubeInSelfCoordinates(int) const override { return m_cube; }
    tstring GetBaseName() const override { return L"Node"; }

    VxCube<double> m_cube;
};

// Shows its first child at every view but -1, where it shows nothing (as a layer with no
// segment there).
class Showing : public Node
{
public:
    GraphicalObject* GetActualObject(int view) override
    {
        return view < 0 ? nullptr : GetGraphicalObject(0);
    }
};

// A selection owner that is its own document, like the real document.
class Root : public VxSelectionOwner, public VxDocument
{
public:
    Root() { SetDocument(this); }
    ~Root() override { ClearGraphicalObjects(); }
    int Serialize(VxSerialization::SerializationStream& stream, int version, void* context) override
    {
        return VxSelectionOwner::Serialize(stream, version, context);
    }

    // Places child under this root.
    void Adopt(GraphicalObject* child)
    {
        InsertGraphicalObject(child, nullptr);
        child->SetContainer(this);
        child->SetDocument(this);
    }
};

struct Notice
{
    void* sender;
    void* object;
    void* data;
    int32_t subType;
    int32_t type;
};

class Recorder : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        notices.push_back(
            Notice{hint->m_sender, hint->m_object, hint->m_data, hint->m_subType, hint->m_type});
    }
    std::vector<int32_t> Types() const
    {
        std::vector<int32_t> types;
        for (const Notice& n : notices)
            types.push_back(n.type);
        return types;
    }
    int32_t CountOf(int32_t type) const
    {
        int32_t count = 0;
        for (const Notice& n : notices)
            count += n.type == type ? 1 : 0;
        return count;
    }
    std::vector<Notice> notices;
};

inline void RegisterOnce()
{
    static const bool s_done = [] {
        auto& factory = VxSerialization::ObjectFactory::GetGlobalObjectFactory();
        VxSerialization::RegisterSerializationClasses(factory);
        RegisterDocumentClasses(factory);
        factory.RegisterClass<Node>("DocTestNode", 1, 1);
        return true;
    }();
    (void)s_done;
}

// Every scenario ends with the run-time registry as it found it: nothing leaked into it and
// nothing left it early.
class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterOnce();
        m_registrySize = GraphicalObject::GetRegistry().GetSize();
    }
    void TearDown() override
    {
        EXPECT_EQ(GraphicalObject::GetRegistry().GetSize(), m_registrySize);
    }

private:
    size_t m_registrySize = 0;
};

inline VxCube<double> Cube(double left, double top, double back, double right, double bottom,
                           double front)
{
    VxCube<double> c;
    c.left = left;
    c.top = top;
    c.back = back;
    c.right = right;
    c.bottom = bottom;
    c.front = front;
    return c;
}

inline void ExpectPoint(const VxPoint3d<double>& p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

} // namespace doctest
