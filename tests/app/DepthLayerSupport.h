#pragma once
// 2D-to-3D layers made from pictures built in memory: a picture and one solid, fully opaque
// part per sub-layer, each part covering its own rectangle of the picture.

#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "image/VxImage.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace apptest {

inline void RegisterDepthOnce()
{
    static const bool s_done = [] {
        RegisterDepthClasses();
        return true;
    }();
    (void)s_done;
}

inline std::unique_ptr<VxImage> SolidImage(long width, long height,
                                           std::array<unsigned char, 4> rgba, bool alpha)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(width, height),
                                           alpha ? ImageModel::ms_RGBA : ImageModel::ms_RGB, 0);
    const size_t bytes = alpha ? 4 : 3;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            std::memcpy(image->GetPixel(int32_t(x), int32_t(y)), rgba.data(), bytes);
    return image;
}

struct Part
{
    VxRect<long> rect;
    std::array<unsigned char, 4> rgba;
};

// A 2D-to-3D layer added in front of the document's layers: a grey picture of width x height
// and one sub-layer per part, the first part becoming the last sub-layer (the front one).
inline GraphicalObject2DTo3D* AddDepthLayer(LenticularImage* document, long width, long height,
                                            const std::vector<Part>& parts)
{
    RegisterDepthOnce();
    std::vector<std::unique_ptr<VxImage>> owned;
    std::vector<VxImage*> images;
    std::vector<VxRect<long>> rects;
    owned.push_back(SolidImage(width, height, {128, 128, 128, 255}, false));
    images.push_back(owned.back().get());
    rects.emplace_back(0, 0, width, height);
    for (const Part& part : parts) {
        owned.push_back(SolidImage(part.rect.right - part.rect.left,
                                   part.rect.bottom - part.rect.top, part.rgba, true));
        images.push_back(owned.back().get());
        rects.push_back(part.rect);
    }
    return dynamic_cast<GraphicalObject2DTo3D*>(
        document->Add2DTo3DLayer(images, rects, VxSize<double>(72, 72), L"depth.tif"));
}

// The layer of the document whose object is the 2D-to-3D object.
inline VxLayer* LayerOf(LenticularImage* document, GraphicalObject2DTo3D* object)
{
    for (int i = 0; i < document->GetNumberOfGraphicalObjects(); ++i) {
        auto* layer = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i));
        for (int view = 0; layer && view < document->GetNumberOfViews(); ++view)
            if (layer->GetActualObject(view) == object)
                return layer;
    }
    return nullptr;
}

} // namespace apptest
