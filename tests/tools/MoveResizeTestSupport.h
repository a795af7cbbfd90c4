/*
 * Runs the move and resize tool against a real document without a screen or a mouse. The fixture
 * builds the document and its layer, shows it in a scripted pane and installs a fake tool pane for
 * that pane only. A test selects the layer, activates the tool and fills in the picks and the drag
 * path. A drag then comes back through the fake tool pane, which feeds the points to the tool or
 * hands them to a real window.
 */
#pragma once

// A real document with one layer under the move and resize tool: a pane whose content is the
// document, a tool pane that maps pane pixels straight onto data units and projects them back
// the same way, and scripted drags in place of the mouse.

#include "RealDragSupport.h"
#include "ToolsTestSupport.h"

#include "document/LensType.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "serialization/XmlSerStream.h"
#include "document/TimelineTestSupport.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "tools/KeyPointPropertiesControlsPanel.h"
#include "tools/MoveResizeTool.h"
#include "tools/ToolPane.h"

#include <vector>

namespace vxtest {

class ScriptedPane : public CountingPane
{
public:
    GraphicalObject* GetShapeToTrack(const VxWidgets::Point&) override
    {
        // No picks means nothing is under the mouse. With picks {a, b} the answers are a, b, b and
        // so on, because the last entry is not erased.
        if (picks.empty())
            return nullptr;
        GraphicalObject* hit = picks.front();
        if (picks.size() > 1)
            picks.erase(picks.begin());
        return hit;
    }
    void SetPaneRect(const VxRect<long>& r) { m_paneRect = r; }
    // What a drawing pane does when its content arrives: the data extent, the factor that fits
    // it into the pane, and the part shown.
    void ShowData(const VxRect<double>& data, const VxRect<double>& visible)
    {
        SetDataRect(data);
        m_resolutionFactor = 1.0;
        SetVisibleRect(visible, false);
    }
    // Each pick answers once; the last one stays.
    std::vector<GraphicalObject*> picks;
};

// Keeps the whole view state in public fields, so a test sets the mode, scale or rotation directly
// and reads the counters afterwards. The pane is borrowed and must outlive this object.
class FakeToolPane : public ToolPane
{
public:
    explicit FakeToolPane(VxPane* pane) : m_pane(pane) {}
    VxPane* GetPane() override { return m_pane; }
    int GetPaneMode() override { return mode; }
    int GetView() override { return view; }
    uint32_t GetContextModeFlags() override { return flags; }
    VxOpenGLContext* GetContext() override { return nullptr; }
    VxMatrix4x4 GetCurrentRotationMatrix() override { return rotation; }
    void SetCurrentRotationMatrix(const VxMatrix4x4& r) override
    {
        // Only this setter adds to rotationSets. The default rotation has its own counter, and the
        // two angle setters count nothing.
        rotation = r;
        ++rotationSets;
    }
    void SetDefaultRotation() override
    {
        rotation = VxMatrix4x4();
        // The angle is in radians here, while the two setters below take degrees and convert them:
        // 90 degrees becomes pi / 2.
        rotation.RotateAroundXAxis(0.25, false);
        defaultRotations++;
    }
    void SetCurXAngle(double degrees) override
    {
        rotation.RotateAroundXAxis(degrees * M_PI / 180, false);
    }
    void SetCurYAngle(double degrees) override
    {
        rotation.RotateAroundYAxis(degrees * M_PI / 180, false);
    }
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        // At the default scale, pane pixel (200, 100) becomes data point (2.0, 1.0), the far
        // corner of the fixture's picture. Depth follows x alone and stays 0 until a test sets
        // depthPerPixel.
        return VxPoint3d<double>(double(p.x) * scale, double(p.y) * scale,
                                 double(p.x) * depthPerPixel);
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>& data, VxPoint<double>& pane) override
    {
        // The inverse of PaneToData in x and y: data (2.0, 1.0) gives pixel (200, 100) again.
        // Depth is dropped, and scale must not be zero.
        pane = VxPoint<double>(data.x / scale, data.y / scale);
        return true;
    }
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
                   const VxRect<long>* bounds) override
    {
        ++drags;
        // The real window's tracker does its own conversion, so it gets the pane's corner as
        // origin. The path and shift fields play no part in such a drag.
        if (realDrag)
            return realDrag->Track(
                trackable, start, flags, bounds,
                VxPoint<long>(m_pane->GetPaneRect().left, m_pane->GetPaneRect().top), this);
        MouseTracker::TrackCallBackInfo info;
        info.userData = this;
        MouseTracker::TrackKeysDownInfo keys;
        keys.shiftKeyDown = shift;
        VxPoint<long> origin(m_pane->GetPaneRect().left, m_pane->GetPaneRect().top);
        // Start and path are in window coordinates, while the trackable is given pane-relative
        // points. With the pane's corner at (10, 20), window point (210, 120) arrives as (200,
        // 100).
        auto local = [&](const VxPoint<long>& p) {
            return VxPoint<long>(p.x - origin.x, p.y - origin.y);
        };
        trackable->TrackedMouseMoved(local(start), MouseTracker::kTrackPress, nullptr, &info, keys);
        // With an empty path the drag ends where it was pressed, as a plain click does. The path
        // is not cleared afterwards, so a second drag replays it unless the test changes it.
        VxPoint<long> last = start;
        for (const VxPoint<long>& p : path) {
            trackable->TrackedMouseMoved(local(p), MouseTracker::kTrackMove, nullptr, &info, keys);
            last = p;
        }
        trackable->TrackedMouseMoved(local(last), MouseTracker::kTrackEnd, nullptr, &info, keys);
        return MouseTracker::kTrackResultReleased;
    }

    int mode = ToolPane::kViewMode;
    int view = 0;
    uint32_t flags = ToolPane::kContextFlag3D;
    double scale = 0.01;
    double depthPerPixel = 0.0;
    bool shift = false;
    std::vector<VxPoint<long>> path;
    // When set, drags run in this real window instead of following the path.
    tooltest::RealDrag* realDrag = nullptr;
    VxMatrix4x4 rotation;
    int rotationSets = 0;
    int defaultRotations = 0;
    int drags = 0;

private:
    VxPane* m_pane;
};

// Puts a fresh document, layer, pane and tool in place for each test and takes them down in
// dependency order. The tool is registered but not active, so a test can prepare the selection
// before it calls Activate.
class MoveResizeTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        doctest::RegisterOnce();
        // The static initializer registers the image classes once per process, however many tests
        // use the fixture.
        static const bool s_imageClasses = [] {
            RegisterImageClasses();
            return true;
        }();
        (void)s_imageClasses;
        ASSERT_EQ(InitXmlSerialization(), 0);
        // The lens type manager is a shared instance, dropped here and again in TearDown so that
        // one test's lens types do not reach the next.
        LensTypeManager::DestroyInstance();
        m_doc = new LenticularImage();
        m_layer = new VxLayer();
        // The layer learns its document and container before it is inserted. The fixture deletes
        // only the document, never the layer.
        m_layer->SetDocument(m_doc);
        m_layer->SetContainer(m_doc);
        m_doc->InsertGraphicalObject(m_layer, nullptr);
        // A 2 x 1 inch picture on every view.
        doctest::AddSegment(m_layer, 0, 9, doctest::Cube(0, 0, 0, 2, 1, 0));
        m_pane.SetContent(m_doc);
        // The corner lies off the origin on purpose of the arithmetic: a mix-up of window and pane
        // coordinates shows as an offset of (10, 20).
        m_pane.SetPaneRect(VxRect<long>(10, 20, 510, 420));
        m_toolPane = std::make_unique<FakeToolPane>(&m_pane);
        // The provider captures the fixture, so TearDown must clear it before the fixture goes
        // away. Other panes get no tool pane.
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
        m_tool = new MoveResizeTool();
        ToolManager::GetInstance()->AddTool(m_tool, false);
        // Attached last, after the layer and its segment are in, so the recorder does not see the
        // changes made by the set-up.
        m_recorder.AddObserverToObservable(m_doc);
    }
    void TearDown() override
    {
        // The tools go first, while the document, the pane and the tool pane they may refer to
        // still exist. The recorder and the pane then let go of the document before it is deleted.
        // The base class calls Shutdown once more.
        ToolManager::Shutdown();
        SetToolPaneProvider(nullptr);
        m_recorder.RemoveObserverFromObservable(m_doc);
        m_pane.SetContent(nullptr);
        delete m_doc;
        LensTypeManager::DestroyInstance();
        ToolsTest::TearDown();
    }
    VxCubeSelection* Selection() { return m_doc->GetSelection(); }
    void SelectLayer() { Selection()->SetNewSelection(m_layer); }
    void Activate()
    {
        // The manager gets its pane before the tool is made active, so the tool has a pane to work
        // on from the start.
        ToolManager::GetInstance()->SetPane(&m_pane);
        ToolManager::GetInstance()->SetActiveTool(long(MoveResizeTool::kToolID), false);
    }
    VxCube<double> Bounds() { return Selection()->GetRelativeBoundingCube(0); }

    LenticularImage* m_doc = nullptr;
    VxLayer* m_layer = nullptr;
    ScriptedPane m_pane;
    std::unique_ptr<FakeToolPane> m_toolPane;
    MoveResizeTool* m_tool = nullptr;
    doctest::Recorder m_recorder;
};

} // namespace vxtest
