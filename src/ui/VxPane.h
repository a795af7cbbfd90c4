#pragma once
// A view of a region of a scene inside a window: the pane's place in the window, the data
// (scene) extent and the part of it shown, zoom factors, optional scroll bars and the mapping
// from pane pixels to data coordinates. Scene y grows downwards. Drawing is the subclasses'.

#include "foundation/VxGeometry.h"
#include "platform/widgets/VxScrollBars.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>

class GraphicalObject;
class UIWindow;

class VxPane
{
public:
    // Low two bits: how Pane2Data makes its results whole. kRightBottomInside makes the right
    // and bottom edges of the data rect count as inside.
    enum TransformationTypes : int32_t
    {
        kNoRounding = 0,
        kRoundTowardZero = 1,
        kRoundNearest = 2,
        kRoundUp = 3,
        kScaleOnly = 16,
        kRightBottomInside = 32,
    };

    VxPane(UIWindow* window, int paneId, int hScrollId, int vScrollId);
    virtual ~VxPane();
    VxPane(const VxPane&) = delete;
    VxPane& operator=(const VxPane&) = delete;

    virtual void Create();
    virtual void RefreshPane() = 0;
    virtual void RedrawPane() = 0;
    // Draws only rect of the pane (pixels from its upper left) again, for a caller that knows
    // nothing outside it changed since the last frame; a pane that cannot keep its frame draws
    // all of it.
    virtual void RedrawPaneRect(const VxRect<long>&) { RedrawPane(); }
    // Makes what drawing a part first needs, so that the first part drawn is as quick as the
    // next: for a tool about to draw parts, before the user waits on them.
    virtual void PrepareToRedrawInPart() {}
    virtual void PaneResized();
    virtual VxWidgets::Rect GetPaneContentRect();
    virtual void SetWorldRect(const VxRect<double>& rect);
    virtual void SetDataRect(const VxRect<double>& rect);
    virtual void SetVisibleRect(const VxRect<double>& rect, bool keepAspect);
    virtual void ZoomInToPoint(VxWidgets::Point point);
    virtual void ZoomOutToPoint(VxWidgets::Point point);
    virtual void ZoomToPaneRect(VxRect<long> paneRect, bool keepAspect);
    virtual void ZoomToScreenResolution(double pixelsPerUnit);
    virtual bool Pane2Data(double x, double y, double* dataX, double* dataY, double* dataZ,
                           int32_t type);
    virtual double Pane2DataScaleX(double dx);
    virtual void SetContent(GraphicalObject* content);
    virtual GraphicalObject* GetContent();
    virtual GraphicalObject* GetShapeToTrack(const VxWidgets::Point& point);

    // 0 while the pane has no size, no visible extent or no resolution factor.
    double GetHZoomFactor() const;
    double GetVZoomFactor() const;
    void SetHZoomFactor(double zoom);
    void SetVZoomFactor(double zoom);
    void SetZoomFactor(double zoom);

    void UpdateHScrollParameters(double position, bool relative, bool updateBar);
    void UpdateVScrollParameters(double position, bool relative, bool updateBar);
    void UpdateScrollParameters(VxPoint<double> position, bool relative, bool updateBar);
    void RecalcScrollBars();

    static void ScrollBarActionProc(VxWidgets::ControlRef control, int32_t part);
    static const VxWidgets::ControlActionProc m_scrollBarActionProc;

    UIWindow* GetWindow() const { return m_window; }
    int GetPaneId() const { return m_paneId; }
    const VxRect<long>& GetPaneRect() const { return m_paneRect; }
    const VxRect<double>& GetWorldRect() const { return m_worldRect; }
    const VxRect<double>& GetDataRect() const { return m_dataRect; }
    const VxRect<double>& GetVisibleRect() const { return m_visibleRect; }
    double GetResolutionFactor() const { return m_resolutionFactor; }
    VxWidgets::ControlRef GetHScrollBar() const;
    VxWidgets::ControlRef GetVScrollBar() const;

protected:
    double PaneWidth() const { return double(m_paneRect.right - m_paneRect.left); }
    double PaneHeight() const { return double(m_paneRect.bottom - m_paneRect.top); }
    double VisibleWidth() const { return m_visibleRect.right - m_visibleRect.left; }
    double VisibleHeight() const { return m_visibleRect.bottom - m_visibleRect.top; }
    // Zooming divides by the pane's size, the visible extent and the resolution factor, and a
    // pane without content has no data extent to zoom within.
    bool CanZoom() const;
    bool HasData() const;
    bool CanScrollH() const;
    bool CanScrollV() const;

    UIWindow* m_window;
    int m_paneId;
    int m_hScrollId;
    int m_vScrollId;
    VxRect<long> m_paneRect;
    VxRect<double> m_worldRect;
    VxRect<double> m_dataRect;
    VxRect<double> m_visibleRect;
    double m_resolutionFactor = 0.0;
    GraphicalObject* m_content = nullptr;
};
