#pragma once

// A tree of graphical objects written to XML text under the key "root" of a document "R", and
// read back from it.

#include "serialization/Converters.h"
#include "serialization/StringTarget.h"
#include "serialization/XmlSerStream.h"

#include "document/GraphicalObject.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <gtest/gtest.h>

#include <string>

namespace doctest {

inline std::string Write(GraphicalObject* root)
{
    using namespace VxSerialization;
    EXPECT_EQ(InitXmlSerialization(), 0);
    std::string out;
    XmlSerStream stream(SerializationStream::SER_WRITE, new testsupport::StringTarget(out));
    int version = 1;
    stream.BeginDocument(L"R", version);
    PointerConverter<GraphicalObject*> pointer(&root);
    stream.Serialize(pointer, "root", nullptr);
    stream.EndDocument();
    stream.Close();
    return out;
}

// The tree read back; its root holds one reference taken here.
inline GraphicalObject* Read(const std::string& bytes)
{
    using namespace VxSerialization;
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                      "memory");
    XmlSerStream stream(SerializationStream::SER_READ, &source);
    int version = 0;
    stream.BeginDocument(L"R", version);
    GraphicalObject* root = nullptr;
    PointerConverter<GraphicalObject*> pointer(&root);
    stream.Serialize(pointer, "root", nullptr);
    stream.EndDocument();
    stream.Close();
    if (root)
        root->AddRef();
    return root;
}

} // namespace doctest
