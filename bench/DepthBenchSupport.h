#pragma once
// Set-up for benchmarks of documents with 2D-to-3D layers: a private home, every class the
// packages hold registered, XML ready. Done once per process.

#include "BenchSupport.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

namespace bench {

// The private home of the process's depth benchmarks.
inline const std::filesystem::path& DepthBenchHome()
{
    static const std::filesystem::path home = [] {
        std::filesystem::path root = UsePrivateHome("vxbench-depth");
        auto& factory = VxSerialization::ObjectFactory::GetGlobalObjectFactory();
        VxSerialization::RegisterSerializationClasses(factory);
        RegisterDocumentClasses(factory);
        RegisterImageClasses(factory);
        RegisterImageIOClasses(factory);
        RegisterDepthClasses(factory);
        InitXmlSerialization();
        return root;
    }();
    return home;
}

} // namespace bench
