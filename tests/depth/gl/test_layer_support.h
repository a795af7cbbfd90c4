/*
 * Sets up a fresh document for each test, then lets the test add a layer to it, edit the layer's
 * sub-layers and read them back. SetUp has to run first, since Add works on the document it
 * creates. The writing helpers change a sub-layer's depth or alpha in place and then tell the
 * object which rectangle changed, while the reading helpers hand out const references or compare
 * labels. Alerts raised meanwhile collect in a list the fixture owns.
 */
#pragma once

// A document with a 2D-to-3D layer made through the document's own entry point, and small
// pictures to make it from.

#include "document/SettingsTestSupport.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "image/VxImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace layertest {

using PixelFn = std::function<std::vector<unsigned char>(int x, int y)>;

// An image whose pixels come from fn; border 0 so that a read past its edge is caught.
inline std::unique_ptr<VxImage> MakeImage(long w, long h, const ImageModel& model,
                                          const PixelFn& fn, int border = 0)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, border);
    // Samples that fn leaves out stay 0, as a shorter vector writes only its own bytes.
    image->Clear(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // fn must return no more bytes than the model has samples: with border 0, a fourth
            // byte for the last RGB pixel would land outside the picture.
            const std::vector<unsigned char> p = fn(x, y);
            for (size_t i = 0; i < p.size(); ++i)
                image->GetPixel(x, y)[i] = p[i];
        }
    return image;
}

// Keeps the texts of plain alerts.
class AlertLog : public settingstest::ScriptedUI
{
public:
    AlertLog(std::vector<settingstest::DialogCall>* calls, std::vector<tstring>* alerts)
        : ScriptedUI(calls), m_alerts(alerts)
    {}
    void _OKDlg(tstring message, tstring) override { m_alerts->push_back(message); }

private:
    std::vector<tstring>* m_alerts;
};

class LayerTest : public settingstest::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_ui = new AlertLog(&m_calls, &m_alerts);
        UIServices::SetUIServices(m_ui);
        RegisterDepthClasses();
        m_doc = new LenticularImage();
        m_doc->AddRef();
        m_doc->SetDimensions(10, 8, 2);
        m_doc->SetNumberOfViews(12);
    }
    void TearDown() override
    {
        // gtest runs TearDown even after SetUp has failed, so the document may not exist yet.
        if (m_doc)
            m_doc->Release();
        // An empty factory replaces the current one, so that none carries over into the next test.
        LenticularImage::InstallDepthLayerFactory({});
        SettingsTest::TearDown();
    }

    GraphicalObject2DTo3D* Add(const std::vector<VxImage*>& images,
                               const std::vector<VxRect<long>>& rects)
    {
        auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(
            m_doc->Add2DTo3DLayer(images, rects, VxSize<double>(100, 50), L"picture.tif"));
        // ASSERT_NE would not compile here, because its bare return needs a void function.
        EXPECT_NE(layer, nullptr);
        return layer;
    }

    static boost::shared_ptr<const VxImage> Alpha(GraphicalObject2DTo3D* layer, int i)
    {
        return layer->GetDepthObject(i)->GetAlpha().GetConstRef();
    }
    static boost::shared_ptr<const VxImage> Texture(GraphicalObject2DTo3D* layer, int i)
    {
        return layer->GetDepthObject(i)->GetTexture()->GetConstRef();
    }
    // Only the first byte of what expected returns is compared, so it must return at least one.
    static void ExpectLabels(GraphicalObject2DTo3D* layer, const PixelFn& expected)
    {
        LabelImage& labels = layer->GetMultiLabelImage();
        for (int y = 0; y < labels.GetHeight(); ++y)
            for (int x = 0; x < labels.GetWidth(); ++x)
                EXPECT_EQ(labels.GetRow(y)[x].v, expected(x, y)[0]) << x << "," << y;
    }

    // Sets sub-layer i's depth everywhere.
    static void SetDepth(GraphicalObject2DTo3D* layer, int i, float depth)
    {
        SurfaceObject& surface = layer->GetDepthObject(i)->GetSurface();
        {
            // The inner scope drops this reference before DepthMapUpdated is called.
            boost::shared_ptr<SurfaceObject::DepthMap> map = surface.GetDepthMap(false);
            map->Fill(IntensityPix<float>{depth});
        }
        const VxSize<long> size = surface.GetDepthMapSize();
        surface.DepthMapUpdated(VxRect<long>(0, 0, size.width, size.height));
    }
    // Right and bottom are excluded: (40, 24, 56, 40) writes 16 x 16 pixels. Nothing is clipped,
    // so r must lie within the alpha image.
    static void SetAlphaRect(GraphicalObject2DTo3D* layer, int i, VxRect<long> r,
                             unsigned char value)
    {
        DepthObject* object = layer->GetDepthObject(i);
        {
            boost::shared_ptr<VxImage> alpha = object->GetAlpha().GetRef();
            for (long y = r.top; y < r.bottom; ++y)
                for (long x = r.left; x < r.right; ++x)
                    *alpha->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) = value;
        }
        object->AlphaUpdated(r);
    }

    LenticularImage* m_doc = nullptr;
    std::vector<tstring> m_alerts;
};

} // namespace layertest
