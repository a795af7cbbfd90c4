/*
 * Writes small trees of graphical objects to XML, reads them back and compares the result with
 * what was written. The trees are mostly built by hand: InsertGraphicalObject puts a child into a
 * parent's list and takes a reference, while SetContainer sets the link back to the parent and
 * takes none. Reading must rebuild both, keep a shared child shared and refuse links that form a
 * loop; for the loops the XML text is edited between Write and Read. The remaining tests cover
 * what the global factory knows about the base classes and the state of a selection owner after
 * reading.
 */
#include "DocTestSupport.h"
#include "StoredTreeSupport.h"

#include "foundation/VxException.h"
#include "serialization/Converters.h"
#include "serialization/XmlSerStream.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <memory>
#include <string>

using namespace doctest;
using namespace VxSerialization;

using StoredTreeTest = DocumentTest;

TEST_F(StoredTreeTest, RoundTripKeepsFieldsOrderAndCounts)
{
    auto* root = new Node();
    // The root is in no list, so the test itself holds the reference that the last Release() gives
    // back. The children are kept by the lists they are inserted into.
    root->AddRef();
    root->SetName(L"root");
    for (const wchar_t* name : {L"first", L"second"}) {
        auto* child = new Node();
        child->SetName(name);
        root->InsertGraphicalObject(child, nullptr);
        child->SetContainer(root);
    }
    auto* second = root->GetGraphicalObject(1);
    second->m_locked = true;
    second->m_visible = false;
    second->GraphicalObjectTranslated(1.5, -2, 3);
    auto* leaf = new Node();
    second->InsertGraphicalObject(leaf, nullptr);
    leaf->SetContainer(second);

    const std::string xml = Write(root);

    GraphicalObject* read = Read(xml);
    ASSERT_NE(read, nullptr);
    // Reading makes new objects with IDs of their own, so both trees can exist side by side.
    EXPECT_NE(read->GetGraphicalObjectID(), root->GetGraphicalObjectID());
    EXPECT_EQ(read->GetName(), L"root");
    ASSERT_EQ(read->GetNumberOfGraphicalObjects(), 2);
    GraphicalObject* readSecond = read->GetGraphicalObject(1);
    EXPECT_EQ(read->GetGraphicalObject(0)->GetName(), L"first");
    EXPECT_EQ(readSecond->GetName(), L"second");
    EXPECT_TRUE(readSecond->m_locked);
    EXPECT_FALSE(readSecond->m_visible);
    EXPECT_TRUE(readSecond->GetLocationMatrix(-1) == second->GetLocationMatrix(-1));
    EXPECT_EQ(readSecond->GetContainer(), read);
    // The one reference is that of the parent's list. The reader must have dropped any it held
    // while reading, and the leaf's link back to its container adds none.
    EXPECT_EQ(readSecond->GetRefCount(), 1);
    ASSERT_EQ(readSecond->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(readSecond->GetGraphicalObject(0)->GetRefCount(), 1);

    // "alpha" is written as 0 and is not needed on reading.
    EXPECT_NE(xml.find("<alpha>0</alpha>"), std::string::npos);
    std::string trimmed = xml;
    // Each pass cuts from the '<' before the first "alpha" to the end of that line, which takes
    // the opening and the closing tag together because the element sits on one line. The line
    // break stays, and the loop ends when no "alpha" is left.
    while (trimmed.find("alpha") != std::string::npos) {
        const size_t at = trimmed.find("alpha");
        const size_t open = trimmed.rfind('<', at);
        const size_t close = trimmed.find('\n', at);
        trimmed.erase(open, close - open);
    }
    GraphicalObject* again = Read(trimmed);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetNumberOfGraphicalObjects(), 2);

    // Read() leaves its caller with a reference, so a tree that was read needs a Release() just
    // like the one built here.
    again->Release();
    read->Release();
    root->Release();
}

TEST_F(StoredTreeTest, AChildInTwoListsTakesOneReferencePerList)
{
    auto* root = new Node();
    root->AddRef();
    auto* a = new Node();
    auto* b = new Node();
    auto* shared = new Node();
    for (Node* n : {a, b}) {
        root->InsertGraphicalObject(n, nullptr);
        n->SetContainer(root);
        n->InsertGraphicalObject(shared, nullptr);
    }
    // An object has a single container even when two lists hold it, so a is recorded as the parent
    // although b also has a reference.
    shared->SetContainer(a);
    EXPECT_EQ(shared->GetRefCount(), 2);

    GraphicalObject* read = Read(Write(root));
    ASSERT_NE(read, nullptr);
    GraphicalObject* first = read->GetGraphicalObject(0)->GetGraphicalObject(0);
    // The second list must lead to the same object and not to a copy. Its count is then 2 again,
    // one for each list.
    EXPECT_EQ(read->GetGraphicalObject(1)->GetGraphicalObject(0), first);
    EXPECT_EQ(first->GetRefCount(), 2);
    read->Release();
    root->Release();
}

TEST_F(StoredTreeTest, ChildListsLeadingBackToAnAncestorAreRefused)
{
    auto* root = new Node();
    root->AddRef();
    auto* child = new Node();
    root->InsertGraphicalObject(child, nullptr);
    child->SetContainer(root);
    auto* grandchild = new Node();
    child->InsertGraphicalObject(grandchild, nullptr);
    grandchild->SetContainer(child);
    const std::string xml = Write(root);
    // The XML text does not depend on the objects, so the tree can go before the edited copies are
    // read.
    root->Release();

    // The grandchild's empty list (the last one written) gets one item referring back to an
    // object still being read: the root (id 1), the child (id 3), the grandchild itself (5).
    const size_t list = xml.rfind("<containedObjects");
    ASSERT_NE(list, std::string::npos);
    // 19 is the length of the closing tag, so listEnd lies just behind it. The last list has no
    // other list inside it, so the first closing tag found from there is its own.
    const size_t listEnd = xml.find("</containedObjects>", list) + 19;
    for (const char* id : {"1", "3", "5"}) {
        std::string bad = xml.substr(0, list) +
                          "<containedObjects storage=\"container\" size=\"1\" >\n"
                          "<item storage=\"ptr_ref\" id=\"" +
                          id + "\" />\n</containedObjects>" + xml.substr(listEnd);
        try {
            // Reading has to end in an exception. If it returns instead, any result is released
            // and the failure is noted, and the loop still goes on to the next id.
            GraphicalObject* read = Read(bad);
            if (read)
                read->Release();
            ADD_FAILURE() << "a cycle through id " << id << " was read";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR) << id;
        }
    }
    // A container link naming the object itself would make the walks up the tree endless.
    std::string selfContained = xml;
    // Id 3 is the child, and the grandchild is the one object contained in it, so this link is the
    // grandchild's. Changing it to 5 makes the grandchild its own container.
    const std::string link = "<container storage=\"ptr_ref\" id=\"3\" />";
    const size_t at = selfContained.find(link);
    ASSERT_NE(at, std::string::npos);
    selfContained.replace(at, link.size(), "<container storage=\"ptr_ref\" id=\"5\" />");
    try {
        GraphicalObject* read = Read(selfContained);
        if (read)
            read->Release();
        ADD_FAILURE() << "an object containing itself was read";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), LOAD_ELEMENT_ERR);
    }

    // The untouched file still reads.
    GraphicalObject* read = Read(xml);
    // Shows that the refusals above came from the edits and not from the text they were made in.
    ASSERT_NE(read, nullptr);
    read->Release();
}

// Being registered and being creatable are separate: the factory has version numbers for these
// names, yet returns null when asked for an object.
TEST_F(StoredTreeTest, TheLayersClassesAreRegisteredByTheirStoredNames)
{
    const auto& factory = ObjectFactory::GetGlobalObjectFactory();
    for (const char* name :
         {"GraphicalObject", "ContainerOfGraphicalObjects", "VxSelectionOwner"}) {
        EXPECT_EQ(factory.GetCurrentClassVersion(name), 1) << name;
        EXPECT_EQ(factory.GetClassMinReadVersion(name), 1) << name;
        // Stored only as base parts: nothing is made by these names.
        EXPECT_EQ(factory.CreateObject(name), nullptr) << name;
    }
}

TEST_F(StoredTreeTest, AnOwnerReadBackHasAnEmptySelectionOnItsDocument)
{
    // A static local is initialized once per process, so the global factory gets the class a
    // single time even when the test is repeated.
    static const bool s_registered = [] {
        ObjectFactory::GetGlobalObjectFactory().RegisterClass<Root>("DocTestRoot", 1, 1);
        return true;
    }();
    (void)s_registered;
    auto* root = new Root();
    root->AddRef();
    auto* child = new Node();
    root->Adopt(child);
    // Something is selected before writing, so that the empty selection after reading shows that
    // it is not carried over.
    root->AddToSelection(child);

    GraphicalObject* read = Read(Write(root));
    auto* owner = dynamic_cast<Root*>(read);
    ASSERT_NE(owner, nullptr);
    // A Root is its own document. After reading, the owner, its selection and its child must point
    // to the new root and not to the one that was written.
    EXPECT_EQ(owner->GetDocument(), static_cast<VxDocument*>(owner));
    EXPECT_EQ(owner->GetNumSelectedObjects(), 0);
    EXPECT_EQ(owner->GetSelection()->GetDocument(), static_cast<VxDocument*>(owner));
    ASSERT_EQ(owner->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(owner->GetGraphicalObject(0)->GetDocument(), static_cast<VxDocument*>(owner));
    EXPECT_FALSE(owner->GetGraphicalObject(0)->m_selected);
    read->Release();
    root->Release();
}
