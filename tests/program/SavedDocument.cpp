/*
 * Opens a saved package with the program's own document classes and copies what a test compares
 * into plain structs. The three readers take the same path: register the classes, link the
 * package, find the wanted layers by dynamic_cast and copy their values out. The link is a local
 * of the reader and holds the document, so pointers into the document serve until the reader
 * returns, which is why results are copied by value. A reader that returns false has put the cause
 * in error.
 */
#include "SavedDocument.h"

#include "depth/DepthObject.h"
#include "depth/DepthSurface.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/ElementManager.h"
#include "document/ImageFileComponent.h"
#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"


namespace programtest {

namespace {

void RegisterOnce()
{
    // The initializer of a function-local static runs once, on the first call, so a test may use
    // the readers repeatedly without registering the classes again.
    static const bool s_done = [] {
        InitXmlSerialization();
        VxSerialization::RegisterSerializationClasses();
        RegisterImageClasses();
        RegisterImageIOClasses();
        RegisterDocumentClasses();
        RegisterDepthClasses();
        return true;
    }();
    (void)s_done;
}

// The linked package's lenticular document, held while the link lives; null with error saying
// why.
LenticularImage* OpenPackage(TElementLink<LenticularImage>& link, std::string& error)
{
    LenticularImage* document = nullptr;
    // A VxException from loading becomes text here, so the test can report it as an ordinary
    // failure; other exceptions pass through to the caller.
    try {
        document = link.LinkTyped(true);
    } catch (VxException& e) {
        error = "the package does not open: message " + std::to_string(e.GetMessageId()) + " " +
                VxCharConverter::TStringToString(e.GetText());
        return nullptr;
    }
    // The link can also give null without throwing, which gets its own message; the readers test
    // just the returned pointer.
    if (!document)
        error = "the package holds no lenticular document";
    return document;
}

} // namespace

bool ReadSavedLayer(const std::filesystem::path& package, SavedLayer& out, std::string& error)
{
    RegisterOnce();
    TElementLink<LenticularImage> link{FileLocation(package.wstring())};
    LenticularImage* document = OpenPackage(link, error);
    if (!document)
        return false;
    GraphicalObject2DTo3D* layer = nullptr;
    // The condition also tests layer, so the search ends at the first match. An object that is no
    // VxLayer, or whose object 0 is of another kind, leaves layer null and the search goes on.
    for (int i = 0; i < document->GetNumberOfGraphicalObjects() && !layer; ++i)
        if (auto* timeline = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i)))
            layer = dynamic_cast<GraphicalObject2DTo3D*>(timeline->GetActualObject(0));
    if (!layer) {
        error = "the document holds no 2D-to-3D layer";
        return false;
    }
    LabelImage& labels = layer->GetMultiLabelImage();
    // The checks that can return false lie above, so a failed read leaves out as the caller passed
    // it.
    out.width = int(labels.GetWidth());
    out.height = int(labels.GetHeight());
    out.labels.clear();
    // Row after row puts pixel (x, y) at y * width + x, the index SavedLayer::Label uses: in a
    // picture 4 wide, (1, 2) is element 9.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.labels.push_back(labels.GetRow(y)[x].v);
    out.alphas.clear();
    out.meanDepths.clear();
    for (int i = 0; i < layer->GetNumberOfGraphicalObjects(); ++i) {
        DepthObject* sub = layer->GetDepthObject(i);
        boost::shared_ptr<const VxImage> alpha = sub->GetAlpha().GetConstRef();
        std::vector<unsigned char> alphas;
        // The alpha is sampled over the label image's size, so one index serves both. A sub-layer
        // without an alpha image gives zeros, not an empty vector, which keeps one entry per
        // pixel.
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                alphas.push_back(alpha ? *alpha->GetPixel(x, y) : 0);
        out.alphas.push_back(std::move(alphas));
        boost::shared_ptr<SurfaceObject::DepthMap> map = sub->GetSurface().GetDepthMap(false);
        double sum = 0;
        for (int32_t y = 0; y < map->GetHeight(); ++y)
            for (int32_t x = 0; x < map->GetWidth(); ++x)
                sum += map->GetRow(y)[x].v;
        // The mean is taken over the map's own width and height, not the picture's: a 2x2 map of
        // 1, 2, 3 and 6 gives 12 / 4 = 3. The cast makes the product a double, so a large map
        // cannot overflow an int32_t.
        out.meanDepths.push_back(sum / (double(map->GetWidth()) * map->GetHeight()));
    }
    return true;
}

bool ReadSavedEffects(const std::filesystem::path& package,
                      std::vector<std::vector<SavedEffect>>& layers, std::string& error)
{
    RegisterOnce();
    TElementLink<LenticularImage> link{FileLocation(package.wstring())};
    LenticularImage* document = OpenPackage(link, error);
    if (!document)
        return false;
    // Cleared once the package is open: a failed open leaves the caller's layers alone, while an
    // object that is no layer ends the read with the layers before it already stored.
    layers.clear();
    for (int i = 0; i < document->GetNumberOfGraphicalObjects(); ++i) {
        auto* layer = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i));
        if (!layer) {
            error = "object " + std::to_string(i) + " of the document is no layer";
            return false;
        }
        std::vector<SavedEffect> effects;
        for (VxEffect* effect : layer->GetEffects()) {
            SavedEffect saved;
            // 'Z' is what remains when the three casts fail, so an effect of a further class would
            // be recorded as zoom too.
            saved.kind = dynamic_cast<VxTranslationEffect*>(effect) ? 'M'
                         : dynamic_cast<VxOpacityEffect*>(effect)   ? 'O'
                         : dynamic_cast<VxRotationEffect*>(effect)  ? 'R'
                                                                    : 'Z';
            for (int k = 0; k < effect->GetNumberOfKeyPoints(); ++k) {
                const VxKeyPoint* point = effect->GetKeyPoint(k);
                const VxMatrix4x4 m = point->GetLocationMatrix(-1);
                const VxPoint3d<double>& turn = point->GetRotation();
                // The braces fill SavedKeyPoint by position (view, dx, dy, then the three turns),
                // so reordering its fields means changing this line. The move comes from the
                // matrix entries (0, 3) and (1, 3).
                saved.keyPoints.push_back({point->GetFrame(), m.Get(0, 3), m.Get(1, 3), turn.x,
                                           turn.y, turn.z});
            }
            effects.push_back(std::move(saved));
        }
        layers.push_back(std::move(effects));
    }
    return true;
}

bool ReadSavedPicture(const std::filesystem::path& package, SavedPicture& out, std::string& error)
{
    RegisterOnce();
    TElementLink<LenticularImage> link{FileLocation(package.wstring())};
    LenticularImage* document = OpenPackage(link, error);
    if (!document)
        return false;
    ImageFileComponent* layer = nullptr;
    for (int i = 0; i < document->GetNumberOfGraphicalObjects() && !layer; ++i)
        if (auto* timeline = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i)))
            layer = dynamic_cast<ImageFileComponent*>(timeline->GetActualObject(0));
    if (!layer) {
        error = "the document holds no flat picture layer";
        return false;
    }
    // This shared pointer is kept until the copy is done, because the loop below reads through raw
    // pointers into its pixels.
    boost::shared_ptr<const VxImage> image = layer->GetFile().GetConstRef();
    if (!image) {
        error = "the picture layer's pixels do not read";
        return false;
    }
    const ImageModel& model = image->GetModel();
    // The offset of the first colour byte. With an extra byte in front the colours start at byte
    // 1; with it at the end, or with none, they start at byte 0.
    const int first = model.HasExtraByte() && !model.IsExtraByteLast() ? 1 : 0;
    out.width = int(image->GetWidth());
    out.height = int(image->GetHeight());
    out.rgb.clear();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const unsigned char* p = image->GetPixel(x, y) + first;
            // Three bytes per pixel whatever the image's own layout, as SavedPicture::At counts on
            // when it multiplies by 3.
            out.rgb.insert(out.rgb.end(), p, p + 3);
        }
    return true;
}

} // namespace programtest
