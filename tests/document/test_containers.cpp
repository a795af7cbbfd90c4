/*
 * Exercises how a container of graphical objects keeps its ordered child list and the reference
 * counts of its children through insert, replace, move, remove, copy and duplicate. A fixture
 * builds a parent from a string of one-letter names and reads the order back as a string, so a
 * case is a start, a call and an expected string. The container's entries hold the children, which
 * the tests reach by raw pointers. A test that needs an object to survive without an entry takes
 * its own hold with AddRef.
 */
#include "DocTestSupport.h"

#include "foundation/VxException.h"

#include <map>
#include <memory>
#include <string>

using namespace doctest;

namespace {

// A container of named children A, B, C, D as the cases need them.
struct Fixture
{
    explicit Fixture(const std::string& names)
    {
        for (char c : names) {
            auto* node = new Node();
            node->SetName(std::wstring(1, wchar_t(c)));
            byName[c] = node;
            parent.InsertGraphicalObject(node, nullptr);
        }
    }
    // Throws for a letter the fixture was not built with, where the map's own operator[] would add
    // a null entry.
    Node* operator[](char c) { return byName.at(c); }
    std::string Order() const
    {
        std::string out;
        for (int i = 0; i < parent.GetNumberOfGraphicalObjects(); ++i)
            out += char(parent.GetGraphicalObject(i)->GetName()[0]);
        return out;
    }
    Node parent;
    // Borrowed pointers: the hold belongs to the parent's entry, so a pointer here dangles once
    // that entry was the last hold and is removed.
    std::map<char, Node*> byName;
};

} // namespace

using ContainerTest = DocumentTest;

TEST_F(ContainerTest, InsertRemoveReplaceMoveCases)
{
    struct Case
    {
        const char* start;
        const char* operation;
        char a;
        // 0 stands for a null pointer, which makes insert append: "BC" with A and 0 gives "BCA",
        // while A before B gives "ABC".
        char b;
        const char* expected;
    };
    // A moved child takes the index its target had: in ABCD, A onto C goes to index 2 and gives
    // BCAD, D onto B goes to index 1 and gives ADBC.
    const Case cases[] = {
        {"BC", "insert", 'A', 'B', "ABC"},  {"BC", "insert", 'A', 0, "BCA"},
        {"AB", "insert", 'A', 0, "AB"}, // already a child: no second entry
        {"AB", "replace", 'A', 'A', "AB"},  {"AB", "replace", 'A', 'B', "BB"},
        {"ABCD", "move", 'A', 'C', "BCAD"}, {"ABCD", "move", 'D', 'B', "ADBC"},
        {"AB", "remove", 'C', 0, "AB"},
    };
    for (const Case& c : cases) {
        Fixture f(c.start);
        Node* extra = nullptr;
        // Makes a node for a letter outside the start string. Only one letter per case may be such
        // a newcomer, because extra remembers just one node to release.
        auto get = [&](char name) -> Node* {
            if (!name)
                return nullptr;
            if (f.byName.count(name))
                return f[name];
            extra = new Node();
            extra->SetName(std::wstring(1, wchar_t(name)));
            extra->AddRef(); // the test's own hold
            return extra;
        };
        Node* a = get(c.a);
        Node* b = get(c.b);
        const std::string op = c.operation;
        if (op == "insert")
            f.parent.InsertGraphicalObject(a, b);
        else if (op == "replace")
            f.parent.ReplaceGraphicalObject(a, b);
        else if (op == "move")
            f.parent.MoveGraphicalObject(a, b);
        else
            EXPECT_FALSE(f.parent.RemoveGraphicalObject(a));
        EXPECT_EQ(f.Order(), c.expected) << c.start << " " << op;
        // Replacing A by B in "AB" leaves the same B in two entries, and each entry holds one
        // reference.
        if (op == "replace" && c.a != c.b) {
            EXPECT_EQ(b->GetRefCount(), 2);
        }
        if (extra)
            extra->Release();
    }
}

TEST_F(ContainerTest, ReferencesFollowTheEntries)
{
    Fixture f("AB");
    Node* a = f['A'];
    EXPECT_EQ(a->GetRefCount(), 1);
    // Inserting a child again must not add a hold, or the object would outlive its single entry.
    f.parent.InsertGraphicalObject(a, nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);

    // Removing the last holder's entry deletes the object and, with it, its own children.
    auto* grandchild = new Node();
    a->InsertGraphicalObject(grandchild, nullptr);
    // The id is read before the removal, because the pointer is dead afterwards; the lookup by id
    // shows the deletion without touching freed memory.
    const int32_t grandchildId = grandchild->GetGraphicalObjectID();
    EXPECT_TRUE(f.parent.RemoveGraphicalObject(a));
    EXPECT_EQ(GraphicalObject::GetGraphicalObjectByID(grandchildId), nullptr);

    // A copied container holds its own references.
    Node* b = f['B'];
    {
        auto copy = std::make_unique<ContainerOfGraphicalObjects>(f.parent);
        EXPECT_EQ(b->GetRefCount(), 2);
        EXPECT_EQ(copy->GetWorkingGraphicalObject(), nullptr);
    }
    // The copy went with its block and gave back its hold on B.
    EXPECT_EQ(b->GetRefCount(), 1);

    // The working index is not kept in step: out of range reads as none.
    f.parent.SetIndexOfWorkingGraphicalObject(5);
    EXPECT_EQ(f.parent.GetWorkingGraphicalObject(), nullptr);
    f.parent.SetIndexOfWorkingGraphicalObject(0);
    EXPECT_EQ(f.parent.GetWorkingGraphicalObject(), b);
}

TEST_F(ContainerTest, CallsLeftToTheCallerAreRefusedWithTheListUnchanged)
{
    Fixture f("AB");
    Node stranger;
    // The stranger lives on the stack, so this hold keeps a matched AddRef and Release inside a
    // refused call from taking its count to zero.
    stranger.AddRef();
    GraphicalObject plain; // its class makes nothing

    auto expectLogicalError = [&](auto&& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << " was accepted";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR) << what;
        }
        EXPECT_EQ(f.Order(), "AB") << what;
        EXPECT_EQ(f['A']->GetRefCount(), 1) << what;
    };
    auto* newcomer = new Node();
    newcomer->AddRef();
    expectLogicalError([&] { f.parent.InsertGraphicalObject(newcomer, &stranger); },
                       "insert before a non-child");
    // Still only the test's hold, so the refused insert took no reference and the Release below
    // drops the last one.
    EXPECT_EQ(newcomer->GetRefCount(), 1);
    newcomer->Release();
    expectLogicalError([&] { f.parent.MoveGraphicalObject(&stranger, f['A']); },
                       "move of a non-child");
    expectLogicalError([&] { f.parent.MoveGraphicalObject(f['A'], &stranger); },
                       "move onto a non-child");
    expectLogicalError([&] { f.parent.DuplicateGraphicalObject(&plain); },
                       "duplicate of a class that makes nothing");
    EXPECT_EQ(stranger.GetRefCount(), 1);
}

TEST_F(ContainerTest, DuplicateAppendsANamedCopyWithItsSubtree)
{
    Root root;
    auto* layer = new Node(Cube(0, 0, 0, 2, 2, 0));
    root.Adopt(layer);
    layer->SetName(L"Node 1");
    auto* inner = new Node();
    layer->InsertGraphicalObject(inner, nullptr);
    inner->SetContainer(layer);
    auto* last = new Node();
    root.Adopt(last);
    last->SetName(L"last");

    GraphicalObject* copy = root.DuplicateGraphicalObject(layer);
    ASSERT_EQ(root.GetNumberOfGraphicalObjects(), 3);
    // The copy goes to the end, after "last", and not next to its original.
    EXPECT_EQ(root.GetGraphicalObject(2), copy);
    EXPECT_EQ(copy->GetName(), L"Node 2");
    EXPECT_EQ(copy->GetContainer(), &root);
    EXPECT_EQ(copy->GetRefCount(), 1);
    ASSERT_EQ(copy->GetNumberOfGraphicalObjects(), 1);
    EXPECT_NE(copy->GetGraphicalObject(0), inner);
}

TEST_F(ContainerTest, NextAvailableNameComparesWholeNamesOfDirectChildren)
{
    struct Case
    {
        std::vector<const wchar_t*> names;
        const wchar_t* expected;
    };
    // The lowest free number wins, so 1, 2 and 4 give 3. A leading zero, a suffix or another
    // letter case makes a different name, which leaves "Layer 1" free.
    const Case cases[] = {
        {{}, L"Layer 1"},
        {{L"Layer 1", L"Layer 2", L"Layer 4"}, L"Layer 3"},
        {{L"Layer 01", L"Layer 1a", L"layer 1"}, L"Layer 1"},
    };
    for (const Case& c : cases) {
        Node parent;
        for (const wchar_t* name : c.names) {
            auto* child = new Node();
            child->SetName(name);
            parent.InsertGraphicalObject(child, nullptr);
        }
        EXPECT_EQ(parent.GetNextAvailableName(L"Layer"), c.expected);
    }
}
