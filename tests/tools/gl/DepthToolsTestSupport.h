#pragma once

// A 2D-to-3D layer of two sub-layers over one small square picture, both covering every pixel
// (sub-layer 1 in front), shown in a depth pane whose pixels are the depth map's pixels, with
// a fixed camera and scripted drags. The camera looks from the front for the press; a drag
// may look from the side (pane x is depth) or from above (pane y is depth).

#include "depth/gl/test_layer_support.h"
#include "ui/UiTestSupport.h"
#include "tools/gl/FixedViewToolPane.h"
#include "tools/RealDragSupport.h"

#include "depth/SurfacePatch.h"
#include "tools/DepthTool.h"
#include "tools/ToolPane.h"
#include "ui/UIWindow.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace depthtest {

using namespace layertest;

using DepthPane = tooltest::QuietPane;

enum class Camera
{
    kFront,
    kSide,
    kTop
};

class ScriptedDepthPane : public tooltest::FixedViewToolPane, public DepthToolView
{
    // Passes each report on, turning to the drag camera once the press is handled.
    class CameraSwitch : public MouseTrackable
    {
    public:
        CameraSwitch(ScriptedDepthPane* pane, MouseTrackable* tool) : m_pane(pane), m_tool(tool)
        {}
        bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                               MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                               MouseTracker::TrackKeysDownInfo keys) override
        {
            const bool go = m_tool->TrackedMouseMoved(point, operation, tracker, info, keys);
            if (operation == MouseTracker::kTrackPress)
                m_pane->camera = m_pane->dragCamera;
            return go;
        }

    private:
        ScriptedDepthPane* m_pane;
        MouseTrackable* m_tool;
    };

public:
    using FixedViewToolPane::FixedViewToolPane;

    int GetPaneMode() override { return DepthTool::kDepthPaneMode; }
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        return VxPoint3d<double>(double(p.x), double(p.y), 0);
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>&, VxPoint<double>&) override { return false; }

    // The press from the front, then the path from the drag camera, then the release.
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
                   const VxRect<long>* bounds) override
    {
        ++drags;
        if (realDrag) {
            // The press is seen with the press camera, the rest with the drag camera.
            CameraSwitch switcher(this, trackable);
            camera = pressCamera;
            const long result = realDrag->Track(&switcher, start, flags, bounds,
                                                VxPoint<long>(0, 0), this);
            camera = pressCamera;
            return result;
        }
        MouseTracker::TrackCallBackInfo info;
        info.userData = this;
        MouseTracker::TrackKeysDownInfo keys;
        camera = pressCamera;
        trackable->TrackedMouseMoved(start, MouseTracker::kTrackPress, nullptr, &info, keys);
        camera = dragCamera;
        VxPoint<long> last = start;
        int moves = 0;
        for (const VxPoint<long>& p : path) {
            if (throwAfter >= 0 && moves == throwAfter)
                throw std::runtime_error("tracker failed");
            trackable->TrackedMouseMoved(p, MouseTracker::kTrackMove, nullptr, &info, keys);
            last = p;
            ++moves;
        }
        trackable->TrackedMouseMoved(last, MouseTracker::kTrackEnd, nullptr, &info, keys);
        path.clear();
        camera = pressCamera;
        return MouseTracker::kTrackResultReleased;
    }

    // The side and top cameras look straight across the surface's own space: across and up
    // as at the base depth, in depth as at the given one.
    VxPoint3d<double> Orthographic(double u, double v, double depth) const
    {
        const VxPoint3d<double> flat =
            surface->UniformToAntiProjected(VxPoint3d<double>(u, v, baseDepth));
        return VxPoint3d<double>(flat.x, flat.y,
                                 surface->UniformToAntiProjected(VxPoint3d<double>(u, v, depth)).z);
    }
    // Depth at a pane coordinate of the side or top camera.
    double DepthAt(double paneCoordinate) const
    {
        return baseDepth + (paneCoordinate - depthOrigin) * depthPerPixel;
    }
    double PaneAtDepth(double depth) const
    {
        return depthOrigin + (depth - baseDepth) / depthPerPixel;
    }

    bool DepthRay(const VxPoint<double>& p, const VxMatrix4x4*, VxPoint3d<double>& n,
                  VxPoint3d<double>& f) override
    {
        const double w = double(surface->GetDepthMapSize().width);
        const double h = double(surface->GetDepthMapSize().height);
        switch (camera) {
        case Camera::kFront:
            // Along the centre camera's line through the picture point: the same map point
            // at any depth.
            n = surface->UniformToAntiProjected(VxPoint3d<double>(p.x / w, p.y / h, -1.5));
            f = surface->UniformToAntiProjected(VxPoint3d<double>(p.x / w, p.y / h, 1.5));
            return true;
        case Camera::kSide: {
            const VxPoint3d<double> c = Orthographic(0.5, p.y / h, DepthAt(p.x));
            n = VxPoint3d<double>(c.x - 1000, c.y, c.z);
            f = VxPoint3d<double>(c.x + 1000, c.y, c.z);
            return true;
        }
        case Camera::kTop: {
            const VxPoint3d<double> c = Orthographic(p.x / w, 0.5, DepthAt(p.y));
            n = VxPoint3d<double>(c.x, c.y - 1000, c.z);
            f = VxPoint3d<double>(c.x, c.y + 1000, c.z);
            return true;
        }
        }
        return false;
    }
    VxPoint3d<double> DepthBestNorm(const std::vector<VxPoint3d<double>>& candidates,
                                    const VxMatrix4x4*) override
    {
        // The front camera looks along the centre camera's axis.
        const VxPoint3d<double> d = camera == Camera::kFront  ? VxPoint3d<double>(0, 0, 1)
                                    : camera == Camera::kSide ? VxPoint3d<double>(1, 0, 0)
                                                              : VxPoint3d<double>(0, 1, 0);
        VxPoint3d<double> best = candidates.front();
        double score = -1;
        for (const auto& c : candidates) {
            const double s = std::fabs(c.x * d.x + c.y * d.y + c.z * d.z) /
                             std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
            if (s > score) {
                score = s;
                best = c;
            }
        }
        return best;
    }
    bool DepthProject(const VxPoint3d<double>& point, const VxMatrix4x4*,
                      VxPoint<double>& pane) override
    {
        const double w = double(surface->GetDepthMapSize().width);
        const double h = double(surface->GetDepthMapSize().height);
        if (camera == Camera::kFront) {
            const VxPoint3d<double> u = surface->AntiProjectedToUniform(point);
            pane = VxPoint<double>(u.x * w, u.y * h);
            return true;
        }
        const double depth = surface->AntiProjectedToUniform(point).z;
        const VxPoint3d<double> u = surface->AntiProjectedToUniform(
            VxPoint3d<double>(point.x, point.y, Orthographic(0.5, 0.5, baseDepth).z));
        pane = camera == Camera::kSide ? VxPoint<double>(PaneAtDepth(depth), u.y * h)
                                       : VxPoint<double>(u.x * w, PaneAtDepth(depth));
        return true;
    }

    SurfaceObject* surface = nullptr;
    // When set, drags run in this real window instead of following the path.
    tooltest::RealDrag* realDrag = nullptr;
    Camera pressCamera = Camera::kFront;
    Camera dragCamera = Camera::kFront;
    Camera camera = Camera::kFront;
    // Side and top cameras: which pane coordinate shows baseDepth, and the depth per pixel.
    double depthOrigin = 0;
    double baseDepth = 0;
    double depthPerPixel = 1.0 / 64;
    std::vector<VxPoint<long>> path;
    int throwAfter = -1;
    int drags = 0;
};

// Wider than the brushes' window: the depth tools' panels hold more controls.
struct PanelWindow : tooltest::PanelWindow
{
    PanelWindow() : tooltest::PanelWindow(900) {}
};

using Map = std::vector<float>;

class DepthToolTest : public LayerTest
{
protected:
    void Build(long side)
    {
        m_side = side;
        vxtest::EnsureApplication();
        VxWidgets::SetScreenFactsProvider(&vxtest::TestScreen);
        m_images.push_back(MakeImage(side, side, ImageModel::ms_RGB, [](int x, int) {
            return std::vector<unsigned char>{(unsigned char)(x * 8), 60, 200};
        }));
        std::vector<VxImage*> images{m_images[0].get()};
        std::vector<VxRect<long>> rects{VxRect<long>(0, 0, side, side)};
        for (unsigned char shade : {40, 200}) {
            m_images.push_back(MakeImage(side, side, ImageModel::ms_RGB, [shade](int, int) {
                return std::vector<unsigned char>{shade, shade, shade};
            }));
            images.push_back(m_images.back().get());
            rects.emplace_back(0, 0, side, side);
        }
        m_layer = Add(images, rects);
        ASSERT_NE(m_layer, nullptr);
        ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2);
        for (int i = 0; i < 2; ++i)
            SetAlphaRect(m_layer, i, VxRect<long>(0, 0, side, side), 255);
        SetDepth(m_layer, 0, 0.0f);
        SetDepth(m_layer, 1, 0.25f);
        m_layer->UpdateMultiLabelImage(nullptr);
        m_top = m_doc->GetTopAction();
        m_pane.SetPaneRect(VxRect<long>(0, 0, side, side));
        m_pane.SetContent(m_layer);
        m_toolPane = std::make_unique<ScriptedDepthPane>(&m_pane);
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
        Work(0);
    }
    void TearDown() override
    {
        m_pane.onRedraw = nullptr;
        m_panel.reset();
        m_windows.clear();
        SetToolPaneProvider(nullptr);
        m_pane.SetContent(nullptr);
        VxEvents::RunEventLoopFor(0.01);
        VxWidgets::SetScreenFactsProvider(nullptr);
        LayerTest::TearDown();
    }

    void Work(int index)
    {
        m_layer->GetSelection()->SetNewSelection(m_layer->GetGraphicalObject(index));
        m_toolPane->surface = &Surface(index);
    }
    SurfaceObject& Surface(int index) { return m_layer->GetDepthObject(index)->GetSurface(); }

    void GivePanel(Tool* tool)
    {
        m_windows.push_back(std::make_unique<PanelWindow>());
        m_windows.back()->Create();
        m_panel =
            tool->CreatePropertiesPanel(m_windows.back().get(), VxRect<long>(0, 0, 860, 36), 220);
    }

    bool Drag(Tool* tool, VxPoint<long> start, std::vector<VxPoint<long>> path = {},
              Camera drag = Camera::kFront)
    {
        tool->SetToolPane(&m_pane);
        m_toolPane->path = std::move(path);
        m_toolPane->dragCamera = drag;
        return tool->DoClick(VxWidgets::Point{int32_t(start.x), int32_t(start.y)}, &m_pane, false);
    }

    // Depths of sub-layer i, row by row.
    Map Depths(int i)
    {
        boost::shared_ptr<SurfaceObject::DepthMap> map = Surface(i).GetDepthMap(false);
        Map out;
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x)
                out.push_back(map->Pixel(x, y).v);
        return out;
    }
    float DepthAt(int i, int x, int y) { return Depths(i)[size_t(y * m_side + x)]; }
    void SetDepths(int i, const std::function<float(int, int)>& fn)
    {
        SurfaceObject& surface = Surface(i);
        {
            boost::shared_ptr<SurfaceObject::DepthMap> map = surface.GetDepthMap(false);
            for (int y = 0; y < map->GetHeight(); ++y)
                for (int x = 0; x < map->GetWidth(); ++x)
                    map->Pixel(x, y).v = fn(x, y);
        }
        surface.DepthMapUpdated(VxRect<long>(0, 0, m_side, m_side));
    }
    // What the pane showed of sub-layer i at each redraw from now on.
    struct Shown
    {
        bool fullGrids;      // every patch a full grid
        bool followsTheMap;  // the surface's depth range is the live map's
    };
    const std::vector<Shown>& WatchRedraws(int i)
    {
        m_shown.clear();
        m_pane.onRedraw = [this, i] {
            SurfaceObject& surface = Surface(i);
            bool full = true;
            for (const auto& patch : surface.GetPatches())
                full = full && patch->GetState() == SurfaceObject::SurfacePatch::kFullGrid;
            const Map depths = Depths(i);
            const auto [low, high] = std::minmax_element(depths.begin(), depths.end());
            const AntiProjectionCalculator& calc = surface.GetCalculator();
            m_shown.push_back({full, surface.GetMinDepth() == calc.ForwardDepth(*low) &&
                                         surface.GetMaxDepth() == calc.ForwardDepth(*high)});
        };
        return m_shown;
    }
    // The drawings of a drag: simplified patches that follow the map at every step, the full
    // grids once it ends.
    void ExpectSimplifiedStepsAndAFullRelease(const std::vector<Shown>& shown, size_t steps)
    {
        ASSERT_EQ(shown.size(), steps + 1);
        for (size_t k = 0; k < steps; ++k) {
            EXPECT_FALSE(shown[k].fullGrids) << "step " << k;
            EXPECT_TRUE(shown[k].followsTheMap) << "step " << k;
        }
        EXPECT_TRUE(shown.back().fullGrids);
        EXPECT_TRUE(shown.back().followsTheMap);
    }

    // Whether anything was recorded since the layer was made.
    bool Recorded() { return m_doc->GetTopAction() != m_top; }
    static bool SameBits(const Map& a, const Map& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
    }
    std::vector<unsigned char> Labels()
    {
        LabelImage& labels = m_layer->GetMultiLabelImage();
        std::vector<unsigned char> out;
        for (int y = 0; y < labels.GetHeight(); ++y)
            for (int x = 0; x < labels.GetWidth(); ++x)
                out.push_back(labels.GetRow(y)[x].v);
        return out;
    }
    // A picture-sized selection (border 4) whose value comes from fn.
    void Select(const std::function<unsigned char(int, int)>& fn)
    {
        boost::shared_ptr<VxImage> mask(
            new VxImage(VxSize<long>(m_side, m_side), ImageModel::ms_GRAY, 4));
        mask->Clear(0);
        for (int y = 0; y < m_side; ++y)
            for (int x = 0; x < m_side; ++x)
                *mask->GetPixel(x, y) = fn(x, y);
        m_layer->SetSelectionMask(mask);
    }

    // Undo gives back the depths and labels before, redo those after, bit for bit.
    void ExpectUndoRedo(int i, const Map& before, const std::vector<unsigned char>& labelsBefore)
    {
        const Map after = Depths(i);
        const std::vector<unsigned char> labelsAfter = Labels();
        ASSERT_TRUE(Recorded());
        EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Change Depth");
        m_doc->Undo();
        EXPECT_TRUE(SameBits(Depths(i), before));
        EXPECT_EQ(Labels(), labelsBefore);
        m_doc->Redo();
        EXPECT_TRUE(SameBits(Depths(i), after));
        EXPECT_EQ(Labels(), labelsAfter);
    }

    long m_side = 0;
    Action* m_top = nullptr;
    std::vector<std::unique_ptr<VxImage>> m_images;
    GraphicalObject2DTo3D* m_layer = nullptr;
    DepthPane m_pane;
    std::unique_ptr<ScriptedDepthPane> m_toolPane;
    std::vector<Shown> m_shown;
    std::vector<std::unique_ptr<PanelWindow>> m_windows;
    std::shared_ptr<ControlsPanel> m_panel;
};

} // namespace depthtest
