#pragma once
// A zoom-and-scroll pane that shows a scene object through its own OpenGL context: one camera
// per lenticular view on the +Z axis, shifted sideways by the view's camera movement, with an
// off-axis projection that keeps the plane Z = 0 in place, plus the user's rotation. Frames are
// drawn under the global rendering lock, optionally as a red/cyan anaglyph of two eye
// positions. Clicks go to the editing tools; picking finds the object under the mouse.
// Subclasses in the windows draw the scene and supply the camera of each view.

#include "foundation/MacEventHandler.h"
#include "foundation/VxMatrix4x4.h"
#include "ui/VxPane.h"
#include "ui/VxPaneTools.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class VxOpenGLContext;
namespace VxEvents {
class MainLoopTimer;
}

class VxOpenGLPane : public VxPane, public MacEventHandler
{
public:
    enum AnaglyphMode : int32_t
    {
        kAnaglyphOff = 0,
        kAnaglyphColor = 1,
        kAnaglyphGray = 2,
    };

    VxOpenGLPane(int paneId, UIWindow* window, int hScrollId, int vScrollId);
    ~VxOpenGLPane() override;

    void Create() override;
    void RefreshPane() override;
    // Draws a frame and presents it at once.
    void RedrawPane() override;
    // Draws and presents rect alone over the frame shown, when that frame was drawn with the
    // view, size and modes the pane has now; otherwise the whole frame.
    void RedrawPaneRect(const VxRect<long>& rect) override;
    void PrepareToRedrawInPart() override;
    void PaneResized() override;
    VxWidgets::Rect GetPaneContentRect() override;
    // (x, y) in pixels from the GL buffer's upper left; the point on the plane through the
    // origin that faces the camera. Always true.
    bool Pane2Data(double x, double y, double* dataX, double* dataY, double* dataZ,
                   int32_t type) override;
    double Pane2DataScaleX(double dx) override;
    void SetContent(GraphicalObject* content) override;
    // The scene object drawn under a window-local point, handles included; null for none.
    GraphicalObject* GetShapeToTrack(const VxWidgets::Point& point) override;

    virtual VxMatrix4x4 GetCurrentRotationMatrix();
    virtual void SetCurrentRotationMatrix(const VxMatrix4x4& matrix);
    virtual void SetPaneMode(int mode);
    VxEvents::EventTarget* GetEventTarget() override;
    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;
    virtual VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                                 const VxEvents::EventRef& event);
    // Called while a frame is drawn, under the global rendering lock.
    virtual void DrawScene();
    virtual VxPaneTool* GetActiveTool();
    virtual bool DoClick(VxWidgets::Point point, bool doubleClick);
    virtual VxCube<double> GetContentCube(int frame);
    virtual GraphicalObject* GetCoordinateBase();
    virtual VxMatrix4x4 GetContent2CoordinateBaseMatrix(int frame);
    virtual void SetDefaultRotation();
    virtual double GetCameraRadius();
    virtual double GetNearClippingPlane();
    virtual double GetFarClippingPlane();
    virtual double GetCameraMovement();
    virtual bool GotoFrame(long frame);
    virtual void ToggleRulersVisibility();
    virtual void ToggleStripsVisibility();

    // Recomputes the data rect, the visible rect, the resolution factor and the current frame
    // from the content. Nothing without content or without recalculate.
    void ContentChanged(bool recalculate);
    // Draws one frame into the context's buffer without presenting it.
    void DrawData();
    // Each call adds a turn of that many degrees to the rotation; the angle is stored as given.
    void SetCurXAngle(double degrees);
    void SetCurYAngle(double degrees);
    void SetOffsets(double firstEye, double secondEye);
    // Decorations for DrawScene: the checkered page behind the content, the content's bounds
    // with a floor grid, labelled while the rulers show, and rulers in bands along the pane's
    // top and left edges, in units of the content measured from the page's top-left corner,
    // drawn over whatever the frame has there.
    void DrawPage();
    void DrawGrid();
    void DrawRulers();
    // The value by which a pick chooses among hit ids: nearest box first, a handle before an
    // object at the same depth, the content itself (or an unknown id) last.
    double PickingValuCB(uint32_t id);

    VxOpenGLContext* GetGLContext() const { return m_glContext; }
    int GetPaneMode() const { return m_paneMode; }
    long GetCurrentFrame() const { return m_curFrame; }
    double GetXAngle() const { return m_xAngle; }
    double GetYAngle() const { return m_yAngle; }
    const VxRect<long>& GetGLRect() const { return m_glRect; }
    bool GetRulersVisibility() const { return m_showRulers; }
    bool GetStripsVisibility() const { return m_showStrips; }
    int GetAnaglyphMode() const { return m_anaglyphMode; }
    void SetAnaglyphMode(int mode) { m_anaglyphMode = mode; }
    double GetFirstEyeOffset() const { return m_firstOffset; }
    double GetSecondEyeOffset() const { return m_secondOffset; }

    // How often the label font was rasterised into display lists in this process.
    static int GetLabelFontBuilds();

protected:
    // The model matrix of the current frame (the graphics library's order) and the projection
    // offsets that put the visible rect's centre in the middle of the pane.
    void PrepareFrameMatrices(double cameraMovement, const VxMatrix4x4& model,
                              const VxSize<double>& offset, long width, long height);
    void ClearFrame();
    void DrawAnaglyph(const VxMatrix4x4& model, const VxSize<double>& offset);

    int m_paneMode = 0;
    VxMatrix4x4 m_rotationMatrix;
    VxOpenGLContext* m_glContext = nullptr;
    bool m_perspective = true;
    VxRect<long> m_glRect;
    double m_yAngle = 0.0;
    double m_xAngle = 0.0;
    long m_curFrame = 0;
    double m_secondOffset = 0.0;
    double m_firstOffset = 0.0;
    bool m_showRulers = false;
    bool m_showStrips = false;
    int m_anaglyphMode = kAnaglyphOff;
    // The context the eyes of anaglyph frames are drawn in, kept while the pane's size stays:
    // making a context costs more than drawing both eyes.
    std::unique_ptr<VxOpenGLContext> m_eyeContext;

private:
    // What, besides the scene, decides a frame's pixels: a frame drawn again in part must have
    // been drawn whole with the same. The level bias is not part of it: it changes a draw only
    // while tiles of the level the draw shows are not yet with the graphics library, which
    // then takes the next coarser level, and a stroke's frames draw at the bias over a frame
    // drawn without it.
    struct FrameSetup
    {
        VxMatrix4x4 model;
        VxSize<double> offset;
        VxSize<double> zoom;
        VxRect<double> dataRect;
        long width = 0, height = 0;
        double cameraMovement = 0.0;
        uint32_t modeBits = 0;
        int anaglyphMode = kAnaglyphOff;
        bool perspective = true;
        std::array<uint16_t, 3> background{};
        bool operator==(const FrameSetup&) const = default;
    };
    FrameSetup CurrentFrameSetup();
    // Draws a frame into the context's buffer; with only, just that rectangle of the pane.
    void DrawFrame(const VxRect<long>* only);
    // Repaints the frame's control at once, all of it or the part given; the window's draw
    // handler, which that may call, draws no frame meanwhile.
    void RepaintShown(VxWidgets::ControlRef control, const VxWidgets::Rect* only);
    // Called after a frame is drawn: when some tile of it stood in for one still being read,
    // the pane is drawn again once a read finishes.
    void AwaitTiles(uint64_t coarserDrawsBefore, uint64_t readsBefore);

    // Set while a frame shows tiles drawn from a coarser level; the read-ahead worker's
    // listener clears it as it asks for the next frame.
    std::atomic<bool> m_awaitingTiles{false};
    std::unique_ptr<VxEvents::MainLoopTimer> m_redrawForTiles;
    int m_readListener = 0;
    // Set while the frame just drawn is shown: the window may paint what else it had to paint
    // then, and its draw handler asks for the same frame again.
    bool m_presenting = false;
    // The setup of the frame that the context's buffer and the pane's control both hold, when
    // they hold the same one.
    std::optional<FrameSetup> m_shownFrame;
    // Whether what drawing a part first needs has been made or asked for; asked for, the next
    // whole frame makes it.
    bool m_partsPrepared = false;
    bool m_clearPartFirst = false;
};
