#pragma once

// Shared fixtures of the serialization tests: an in-memory format target, documents written
// and parsed in memory, and a few small stored classes.

#include "StringTarget.h"
#include "foundation/tstring.h"
#include "serialization/Converters.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sertest {

using namespace VxSerialization;

using testsupport::StringTarget;

// Starts the XML library and registers the layer's classes and the ones below, once.
void StartUp();

// A document named root with version, whose content body writes.
std::string WriteDocument(const wchar_t* root, int version,
                          const std::function<void(XmlSerStream&)>& body);

// A read-mode stream over the bytes, parsed now.
std::unique_ptr<XmlSerStream> ParseDocument(const std::string& bytes);

// A read-mode stream whose root R has been accepted; flags as given.
std::unique_ptr<XmlSerStream> OpenDocument(const std::string& bytes, uint32_t flags = 0);

// "<?xml ...?>\n<R ver="1" libVer="1" libMinReadVer="1" >\n" + body + "</R>\n".
std::string Doc(const std::string& body);

// --- stored classes ---------------------------------------------------------------------

// Counts live objects, so tests see leaks and double deletes of what a read creates.
struct Counted
{
    Counted() { ++s_live; }
    Counted(const Counted&) { ++s_live; }
    ~Counted() { --s_live; }
    static inline int s_live = 0;
};

// "D": one int field.
struct D : Serializable, Counted
{
    int n = 0;
    int readVersion = -100;
    int Serialize(SerializationStream& stream, int version, void*) override
    {
        readVersion = version;
        stream.Serialize(n, "n");
        return 0;
    }
};

// "E": a class that is not a D, for wrong-type pointers.
struct E : Serializable, Counted
{
    tstring name;
    int Serialize(SerializationStream& stream, int, void*) override
    {
        stream.Serialize(name, "name");
        return 0;
    }
};

// "B": a base with one double.
struct B : Serializable
{
    double x = 0;
    int Serialize(SerializationStream& stream, int, void*) override
    {
        stream.Serialize(x, "x");
        return 0;
    }
};

// "C": the example class: base part b, owning pointer p, alias q, owning pointer r, strings s.
struct C : B
{
    D* p = nullptr;
    D* q = nullptr;
    D* r = nullptr;
    std::vector<tstring> s;
    ~C() override
    {
        delete p;
        delete r;
    }
    int Serialize(SerializationStream& stream, int, void* context) override
    {
        BaseConverter<B> base(this);
        stream.Serialize(base, "b", context);
        PointerConverter<D*> pConv(&p);
        stream.Serialize(pConv, "p", context);
        PointerConverter<D*> qConv(&q, FieldOwnership::Alias);
        stream.Serialize(qConv, "q", context);
        PointerConverter<D*> rConv(&r);
        stream.Serialize(rConv, "r", context);
        ContainerConverter<std::vector<tstring>, PrimitiveConverter<tstring>> sConv(&s);
        stream.Serialize(sConv, "s", context);
        return 0;
    }
};

// "Node": a tree node with owned children, an alias to its parent and one to itself.
struct Node : Serializable, Counted
{
    int value = 0;
    Node* parent = nullptr;
    Node* self = nullptr;
    std::vector<Node*> children;
    ~Node() override
    {
        for (Node* child : children)
            delete child;
    }
    int Serialize(SerializationStream& stream, int, void* context) override
    {
        stream.Serialize(value, "value");
        PointerConverter<Node*> parentConv(&parent, FieldOwnership::Alias);
        stream.Serialize(parentConv, "parent", context);
        PointerConverter<Node*> selfConv(&self, FieldOwnership::Alias);
        stream.Serialize(selfConv, "self", context);
        ContainerConverter<std::vector<Node*>, PointerConverter<Node*>> childConv(&children);
        stream.Serialize(childConv, "children", context);
        return 0;
    }
};

// "Holder": owning and shared pointers in turn, for ownership conflicts.
struct Holder : Serializable, Counted
{
    D* first = nullptr;
    D* second = nullptr;
    std::shared_ptr<D> sharedA;
    std::shared_ptr<D> sharedB;
    ~Holder() override
    {
        delete first;
        delete second;
    }
    int Serialize(SerializationStream& stream, int, void* context) override
    {
        PointerConverter<D*> a(&first);
        stream.Serialize(a, "first", context);
        SharedPtrConverter<D> sa(&sharedA);
        stream.Serialize(sa, "sharedA", context);
        PointerConverter<D*> b(&second);
        stream.Serialize(b, "second", context);
        SharedPtrConverter<D> sb(&sharedB);
        stream.Serialize(sb, "sharedB", context);
        return 0;
    }
};

// "Abstract": registered without a creator.
struct Abstract : Serializable
{
    int Serialize(SerializationStream&, int, void*) override { return 0; }
};

} // namespace sertest
