/*
 * Lets a test paint with the brush tool and compare the resulting bytes. The fixture builds the
 * layer, gives sub-layers 0 and 1 one opaque half each, and shows the layer in a pane at the
 * origin. Work selects the sub-layer to paint on, and Stroke loads a path and clicks. The tool's
 * drag then comes back to the scripted tool pane, which plays the path. The byte readers flatten
 * alphas, textures and labels so that states before and after can be compared whole.
 */
#pragma once

// A 32 x 32 two-colour picture split into three sub-layers (left half, right half, and an empty
// third) shown in a separation pane whose pixels are the picture's pixels, with scripted drags.

#include "depth/gl/test_layer_support.h"
#include "ui/UiTestSupport.h"
#include "tools/gl/FixedViewToolPane.h"

#include "tools/BrushTool.h"
#include "tools/LayerPlane.h"
#include "tools/ToolPane.h"
#include "ui/UIWindow.h"
#include "ui/VxPane.h"

#include <memory>
#include <vector>

namespace brushtest {

using namespace layertest;

// Picture, pane and coordinate conversion share this one size; the pixel-for-pixel mapping depends
// on that.
constexpr long kSide = 32;

using SeparationPane = tooltest::QuietPane;
using tooltest::PanelWindow;

// One pane pixel is one picture pixel: a pane point is the layer's unit-square point taken into
// the layer's container by toData (identity unless a test sets it).
class ScriptedToolPane : public tooltest::FixedViewToolPane
{
public:
    using FixedViewToolPane::FixedViewToolPane;
    int GetPaneMode() override { return mode; }
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        const double u = double(p.x) / kSide, v = double(p.y) / kSide;
        double out[4];
        // Multiplies the matrix by the point (u, v, 0, 1), which is why column 2 is left out.
        // Dividing by the fourth component covers perspective, and it must not be zero. With the
        // identity, pixel (16, 8) gives u = 0.5, v = 0.25 and the data point (0.5, 0.25, 0).
        for (int r = 0; r < 4; ++r)
            out[r] = toData.Get(r, 0) * u + toData.Get(r, 1) * v + toData.Get(r, 3);
        return VxPoint3d<double>(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>& d, VxPoint<double>& p) override
    {
        // Scales data straight to pixels without using toData: (0.5, 0.25) gives (16, 8).
        p = VxPoint<double>(d.x * kSide, d.y * kSide);
        return true;
    }
    // The press at start, then each point of the path; the tracker reports pane-relative
    // points as they come, even outside the pane.
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t,
                   const VxRect<long>*) override
    {
        ++drags;
        const long result = tooltest::PlayScriptedDrag(trackable, this, start, path, {}, shift);
        // A path serves one drag only. A further drag without a new path is just the press at its
        // start.
        path.clear();
        return result;
    }

    int mode = BrushTool::kSeparationMode;
    VxMatrix4x4 toData;
    bool shift = false;
    std::vector<VxPoint<long>> path;
    int drags = 0;
};

// Holds the images, layer, panes and panel windows of one brush test. Images and windows are kept
// until the end, since the layer and earlier tools may still point to them.
class BrushTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        vxtest::EnsureApplication();
        VxWidgets::SetScreenFactsProvider(&vxtest::TestScreen);
        // The sketch images are shared by all brush tools, so they are released before and after
        // each test to keep strokes from carrying over.
        BrushTool::ReleaseSketchImages();
        // Left half red, right half blue; sub-layer textures of their own colours.
        m_images.push_back(MakeImage(kSide, kSide, ImageModel::ms_RGB, [](int x, int) {
            return x < kSide / 2 ? std::vector<unsigned char>{220, 20, 20}
                                 : std::vector<unsigned char>{20, 20, 220};
        }));
        const unsigned char shades[3] = {10, 120, 240};
        // The picture comes first and the three textures follow, each covering the full square.
        // The plain pointers stay valid while m_images grows, because the vector moves only the
        // owning pointers and not the images.
        std::vector<VxImage*> images{m_images[0].get()};
        std::vector<VxRect<long>> rects{VxRect<long>(0, 0, kSide, kSide)};
        for (unsigned char shade : shades) {
            m_images.push_back(MakeImage(kSide, kSide, ImageModel::ms_RGB, [shade](int, int) {
                return std::vector<unsigned char>{shade, shade, shade};
            }));
            images.push_back(m_images.back().get());
            rects.emplace_back(0, 0, kSide, kSide);
        }
        m_layer = Add(images, rects);
        ASSERT_NE(m_layer, nullptr);
        // Four images make three sub-layers: the first is the picture itself, the others are one
        // texture each.
        ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 3);
        SetDepth(m_layer, 0, 0.5f);
        SetDepth(m_layer, 1, 0.0f);
        SetDepth(m_layer, 2, -0.5f);
        // All three alphas are emptied first, then two halves are filled. Sub-layer 0 covers x
        // from 0 to 15, sub-layer 1 covers 16 to 31, and sub-layer 2 stays empty.
        SetAlphaRect(m_layer, 0, VxRect<long>(0, 0, kSide, kSide), 0);
        SetAlphaRect(m_layer, 1, VxRect<long>(0, 0, kSide, kSide), 0);
        SetAlphaRect(m_layer, 2, VxRect<long>(0, 0, kSide, kSide), 0);
        SetAlphaRect(m_layer, 0, VxRect<long>(0, 0, kSide / 2, kSide), 255);
        SetAlphaRect(m_layer, 1, VxRect<long>(kSide / 2, 0, kSide, kSide), 255);
        // Done after the last alpha change, so the labels match the finished split when the test
        // starts.
        m_layer->UpdateMultiLabelImage(nullptr);
        m_pane.SetPaneRect(VxRect<long>(0, 0, kSide, kSide));
        m_pane.SetContent(m_layer);
        m_toolPane = std::make_unique<ScriptedToolPane>(&m_pane);
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
    }
    void TearDown() override
    {
        // The panel reference is dropped before the windows that contain it, and the provider is
        // cleared while the tool pane it returns still exists. The short run of the event loop
        // lets pending events finish before the base class tears down.
        m_panel.reset();
        m_windows.clear();
        SetToolPaneProvider(nullptr);
        m_pane.SetContent(nullptr);
        BrushTool::ReleaseSketchImages();
        VxEvents::RunEventLoopFor(0.01);
        VxWidgets::SetScreenFactsProvider(nullptr);
        LayerTest::TearDown();
    }

    void Work(int index)
    {
        m_layer->GetSelection()->SetNewSelection(m_layer->GetGraphicalObject(index));
    }
    void NoWork() { m_layer->GetSelection()->ClearGraphicalObjects(); }
    void Lock(int index) { m_layer->GetGraphicalObject(index)->m_locked = true; }

    // Gives the tool its panel in a real window, as the properties window does.
    void GivePanel(BrushTool* tool)
    {
        // Earlier windows stay until the end: an earlier tool may still hold its panel there.
        m_windows.push_back(std::make_unique<PanelWindow>());
        // The window has to be created before a panel can be placed in it.
        m_windows.back()->Create();
        m_panel =
            tool->CreatePropertiesPanel(m_windows.back().get(), VxRect<long>(0, 0, 600, 36), 220);
    }

    // Plays one whole stroke and returns what the tool answers to the click. Start and path are
    // pane pixels, which equal window points here because the pane sits at the origin. An empty
    // path makes a single dab.
    bool Stroke(BrushTool* tool, VxPoint<long> start, std::vector<VxPoint<long>> path = {})
    {
        tool->SetToolPane(&m_pane);
        // The matrix is taken anew for each stroke, so a layer moved between strokes is still hit
        // at the right pixels. It replaces a toData set by the test; only content of another type
        // leaves that in place.
        if (auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(m_pane.GetContent()))
            m_toolPane->toData = GetLayerPlaneMatrix(layer, 0);
        m_toolPane->path = std::move(path);
        return tool->DoClick(VxWidgets::Point{int32_t(start.x), int32_t(start.y)}, &m_pane, false);
    }

    // Reads the first byte of a pixel, which is the whole value for a one-byte alpha image.
    static unsigned char At(const VxImage& image, int x, int y) { return *image.GetPixel(x, y); }
    unsigned char AlphaAt(int i, int x, int y) { return At(*Alpha(m_layer, i), x, y); }
    // Row by row from y = 0, so pixel (x, y) is at index y * width + x: (16, 1) is entry 48.
    std::vector<unsigned char> AlphaBytes(int i)
    {
        auto a = Alpha(m_layer, i);
        std::vector<unsigned char> out;
        for (int y = 0; y < a->GetHeight(); ++y)
            for (int x = 0; x < a->GetWidth(); ++x)
                out.push_back(At(*a, x, y));
        return out;
    }
    std::vector<unsigned char> TextureBytes(int i)
    {
        auto t = Texture(m_layer, i);
        std::vector<unsigned char> out;
        // The width in bytes of a single pixel. With three bytes per pixel, byte b of pixel (x, y)
        // lands at (y * width + x) * 3 + b, so the second byte of pixel (1, 0) is entry 4.
        const int bytes = int(t->GetModel().GetWidthInBytes64(1));
        for (int y = 0; y < t->GetHeight(); ++y)
            for (int x = 0; x < t->GetWidth(); ++x)
                for (int b = 0; b < bytes; ++b)
                    out.push_back(t->GetPixel(x, y)[b]);
        return out;
    }
    // Uses the same order as AlphaBytes, so one index names the same pixel in both. It reads the
    // labels as they stand and does not update them first.
    std::vector<unsigned char> LabelBytes()
    {
        LabelImage& labels = m_layer->GetMultiLabelImage();
        std::vector<unsigned char> out;
        for (int y = 0; y < labels.GetHeight(); ++y)
            for (int x = 0; x < labels.GetWidth(); ++x)
                out.push_back(labels.GetRow(y)[x].v);
        return out;
    }

    std::vector<std::unique_ptr<VxImage>> m_images;
    GraphicalObject2DTo3D* m_layer = nullptr;
    SeparationPane m_pane;
    std::unique_ptr<ScriptedToolPane> m_toolPane;
    std::vector<std::unique_ptr<PanelWindow>> m_windows;
    std::shared_ptr<ControlsPanel> m_panel;
};

} // namespace brushtest
