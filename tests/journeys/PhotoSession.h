#pragma once
// A session in the layering window of a 2D-to-3D document made from a photo: the application
// started with the layering window's tools, real document and layering windows, the real
// thumbnail, drags read by the program's tracker from a script; and what the user does there:
// find the windows the new document opened, send commands, choose tools, drag over points of
// the photo. The journey checks each step; the journey benchmark times them.

#include "DepthLayerSupport.h"
#include "DocumentWindowSupport.h"
#include "Journey2DTo3D.h"
#include "JourneySupport.h"

#include "app/MattingWindow.h"
#include "app/ToolPaneAdapter.h"
#include "app/TwoD2ThreeDPane.h"
#include "depth/DepthTasks.h"
#include "tools/ToolPalette.h"
#include "ui/ProgressBarWnd.h"

#include <QAbstractButton>
#include <QTimer>

namespace journey {

class PhotoSessionFixture : public apptest::DocWindowTest
{
protected:
    explicit PhotoSessionFixture(const DiscPhoto& photo) : m_photo(photo)
    {
        m_makeTool = MakeLayeringTool;
    }

    void SetUp() override
    {
        DocWindowTest::SetUp();
        apptest::RegisterDepthOnce();
        // The real thumbnail: the reopen looks at it.
        DocumentThumbnail::SetRendererForTesting(nullptr);
        TesselWindowManager::ms_docWindowFactory = [](VxDocument* document) -> DocWindow* {
            if (DocWindow* window = LenticularImageWnd::CreateForDocument(document))
                return window;
            return MattingWindow::CreateForDocument(document);
        };
        ToolPaneAdapter::SetTrackerFactory([this](const VxPoint<long>& origin,
                                                  MouseTrackable* trackable, void* userData) {
            auto* adapter = static_cast<ToolPaneAdapter*>(userData);
            UIWindow* window = adapter->GetPane() ? adapter->GetPane()->GetWindow() : nullptr;
            return std::unique_ptr<MouseTracker>(window ? new WatchedTracker(window->GetWinRef(),
                                                                             trackable, &origin,
                                                                             userData, m_duringDrag)
                                                        : nullptr);
        });
        MouseTrackerMac::ClearScripts();
        if (auto* progress = dynamic_cast<ProgressBarWnd*>(ProgressDisplay::ms_curDisplay.get()))
            progress->SetTimings(0.2, 0.01);
    }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        ToolPaneAdapter::SetTrackerFactory({});
        DepthTaskHooks::ms_beforeSolve = nullptr;
        DepthTaskHooks::ms_beforeFill = nullptr;
        BrushTool::ReleaseSketchImages();
        DocWindowTest::TearDown();
    }

    fs::path Package() const { return m_root / "docs" / "Disc.ldoc"; }

    // ---- the windows

    // The layering window the new document opened, made the active one.
    bool FindWindows()
    {
        for (AppDocumentWindow* window : m_app->GetDocumentWindows()) {
            if (auto* layering = dynamic_cast<MattingWindow*>(window))
                m_layering = layering;
            else if (auto* document = dynamic_cast<LenticularImageWnd*>(window))
                m_docWindow = document;
        }
        if (!m_layering || !m_docWindow)
            return false;
        m_document = m_docWindow->GetSavedDocument();
        m_pane = m_layering->GetLayeringPane();
        m_layer = m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
        if (!m_document || !m_layer)
            return false;
        m_app->GetWindowManager()->SetActiveDocWindow(m_layering);
        ReportActivation(m_layering);
        return true;
    }

    QWidget* PaneWidget() const
    {
        return VxWidgets::ControlWidget(m_layering->GetWinControlByID(MattingWindow::kPaneId));
    }
    // The layering pane as it shows now, drawn afresh.
    QImage PaneGrab()
    {
        m_pane->RedrawPane();
        return PaneWidget()->grab().toImage();
    }

    // The window point over picture point (x, y) of the photo as the pane shows it now.
    QPointF Over(double x, double y)
    {
        const QRectF picture = PictureInGrab(PaneGrab());
        const VxRect<long>& pane = m_pane->GetPaneRect();
        return QPointF(pane.left + picture.left() + x * picture.width() / m_photo.width,
                       pane.top + picture.top() + y * picture.height() / m_photo.height);
    }
    std::vector<QPointF> WindowPoints(const std::vector<QPointF>& picturePoints)
    {
        std::vector<QPointF> points;
        for (const QPointF& p : picturePoints)
            points.push_back(Over(p.x(), p.y()));
        return points;
    }
    // A drag along window points: the press goes to the pane, which hands it to the active
    // tool, and the program's tracker reads the rest of the drag from its script. True when a
    // tool took the press and followed the drag to its end.
    bool DragThrough(const std::vector<QPointF>& points)
    {
        ScriptDrag(points);
        QWidget* pane = PaneWidget();
        const QPoint start(int(std::lround(points[0].x())), int(std::lround(points[0].y())));
        const bool handled = PressAt(pane, pane->mapFrom(ContentOf(pane), start));
        if (!MouseTrackerMac::HasScripts())
            return handled;
        MouseTrackerMac::ClearScripts();
        return false;
    }
    // The same along picture points.
    bool Drag(const std::vector<QPointF>& picturePoints)
    {
        return DragThrough(WindowPoints(picturePoints));
    }

    bool ChooseTool(uint32_t tool) { return ChooseToolInPalette(*m_app, tool); }

    static uint32_t Code(const char (&code)[5]) { return VxEvents::FourCharCode(code); }
    uint32_t ActiveTool() const { return uint32_t(ToolManager::GetInstance()->GetActiveTool()); }

    // The mean of sub-layer i's depth map.
    double MeanDepth(int i) const
    {
        boost::shared_ptr<SurfaceObject::DepthMap> map =
            m_layer->GetDepthObject(i)->GetSurface().GetDepthMap(false);
        double sum = 0;
        for (int32_t y = 0; y < map->GetHeight(); ++y)
            for (int32_t x = 0; x < map->GetWidth(); ++x)
                sum += map->GetRow(y)[x].v;
        return sum / (double(map->GetWidth()) * map->GetHeight());
    }

    void Work(int subLayer)
    {
        m_layer->GetSelection()->SetNewSelection(m_layer->GetGraphicalObject(subLayer));
    }

    // The next file dialog picks this picture once the folder lists it.
    void ChooseInNextDialog(const std::wstring& name) { m_chooser = ChooseInNextFileDialog(name); }

    const DiscPhoto& m_photo;
    TwoD2ThreeDPane* m_pane = nullptr;
    MattingWindow* m_layering = nullptr;
    LenticularImageWnd* m_docWindow = nullptr;
    LenticularImage* m_document = nullptr;
    GraphicalObject2DTo3D* m_layer = nullptr;
    WatchedTracker::Watch m_duringDrag;
    std::unique_ptr<QTimer> m_chooser;
};

} // namespace journey
