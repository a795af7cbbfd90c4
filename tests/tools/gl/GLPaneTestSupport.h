#pragma once

// The brushes' fixture shown in a real OpenGL pane in separation mode: the layer is drawn, then
// the tool's overlay, as the layering window's pane does; frames are read back from the pane.

#include "BrushTestSupport.h"

#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/Tool.h"
#include "ui/VxOpenGLPane.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace gltoolpane {

using namespace brushtest;

constexpr int kPaneId = 41;

class SeparationGLPane : public VxOpenGLPane
{
public:
    using VxOpenGLPane::VxOpenGLPane;
    void DrawScene() override
    {
        // Where the scene's points land, as the layering window's pane keeps them for the tools.
        GLint mode = GL_RENDER;
        glGetIntegerv(GL_RENDER_MODE, &mode);
        if (mode == GL_RENDER) {
            glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
            glGetDoublev(GL_PROJECTION_MATRIX, projection);
            glGetIntegerv(GL_VIEWPORT, viewport);
            framed = true;
        }
        if (GetContent())
            GetContent()->Draw(GetGLContext(), int(GetCurrentFrame()));
        if (beforeTool)
            beforeTool();
        if (tool)
            tool->Draw(GetGLContext());
        if (afterTool)
            afterTool();
    }
    Tool* tool = nullptr;
    // What else the frame draws between the content and the tool's overlay.
    std::function<void()> beforeTool;
    // Called once the overlay is drawn, before the frame is shown.
    std::function<void()> afterTool;
    bool framed = false;
    double modelView[16] = {};
    double projection[16] = {};
    GLint viewport[4] = {};
};

// The pane's own mapping, and a scripted drag: a press at the start, a move to each point of
// the path, and the end at the last.
class GLToolPane : public ToolPane
{
public:
    explicit GLToolPane(SeparationGLPane* pane) : m_pane(pane) {}
    VxPane* GetPane() override { return m_pane; }
    int GetPaneMode() override { return BrushTool::kSeparationMode; }
    int GetView() override { return int(m_pane->GetCurrentFrame()); }
    uint32_t GetContextModeFlags() override { return m_pane->GetGLContext()->GetModeFlags(); }
    VxOpenGLContext* GetContext() override { return m_pane->GetGLContext(); }
    VxMatrix4x4 GetCurrentRotationMatrix() override { return VxMatrix4x4(); }
    void SetCurrentRotationMatrix(const VxMatrix4x4&) override {}
    void SetDefaultRotation() override {}
    void SetCurXAngle(double) override {}
    void SetCurYAngle(double) override {}
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        VxPoint3d<double> d;
        m_pane->Pane2Data(double(p.x), double(p.y), &d.x, &d.y, &d.z, VxPane::kNoRounding);
        return d;
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>& d, VxPoint<double>& p) override
    {
        if (!m_pane->framed)
            return false;
        // The library's matrices are column-major.
        const double in[4] = {d.x, d.y, d.z, 1.0};
        double eye[4] = {}, clip[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                eye[r] += m_pane->modelView[c * 4 + r] * in[c];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                clip[r] += m_pane->projection[c * 4 + r] * eye[c];
        if (!(clip[3] > 0.0))
            return false;
        const GLint* v = m_pane->viewport;
        p = VxPoint<double>(v[0] + (clip[0] / clip[3] + 1.0) * 0.5 * v[2],
                            v[3] - (v[1] + (clip[1] / clip[3] + 1.0) * 0.5 * v[3]));
        return true;
    }
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t,
                   const VxRect<long>*) override
    {
        const long result = tooltest::PlayScriptedDrag(trackable, this, start, path, whileDragging);
        path.clear();
        return result;
    }
    std::vector<VxPoint<long>> path;
    std::function<void()> whileDragging;

private:
    SeparationGLPane* m_pane;
};

class PaneWindow : public UIWindow
{
public:
    PaneWindow() : UIWindow(L"")
    {
        m_windowClass = VxWidgets::kDocumentWindowClass;
        m_bounds = VxQDRect{100, 100, 260, 300};
    }
};

class GLPaneTest : public BrushTest
{
protected:
    void SetUp() override
    {
        BrushTest::SetUp();
        m_window = std::make_unique<PaneWindow>();
        m_window->Create();
        m_glPane = std::make_unique<SeparationGLPane>(kPaneId, m_window.get(), 0, 0);
        m_glPane->Create();
        VxWidgets::SetControlBounds(m_window->GetWinControlByID(kPaneId),
                                    VxWidgets::Rect{0, 0, 120, 160});
        m_glPane->PaneResized();
        m_glPane->SetContent(m_layer);
        m_glPane->GetGLContext()->SetModeBit(BrushTool::kSeparationFlag, true);
        m_glToolPane = std::make_unique<GLToolPane>(m_glPane.get());
        SetToolPaneProvider([this](VxPane* pane) -> ToolPane* {
            if (pane == m_glPane.get())
                return m_glToolPane.get();
            return pane == &m_pane ? m_toolPane.get() : nullptr;
        });
    }
    void TearDown() override
    {
        if (m_glPane && m_glPane->tool)
            m_glPane->tool->SetToolPane(nullptr);
        m_glPane.reset();
        m_window.reset();
        BrushTest::TearDown();
    }
    // The tool draws its overlay over the layer in every frame.
    void Show(Tool* tool)
    {
        m_glPane->tool = tool;
        tool->SetToolPane(m_glPane.get());
    }

    QImage Frame()
    {
        m_glPane->DrawData();
        return FrameDrawn();
    }
    // What the pane's frame buffer holds now.
    QImage FrameDrawn() const
    {
        const VxRect<long>& r = m_glPane->GetGLRect();
        const int w = int(r.right - r.left), h = int(r.bottom - r.top);
        QImage image(w, h, QImage::Format_RGBA8888);
        glFinish();
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored(false, true);
    }

    std::unique_ptr<PaneWindow> m_window;
    std::unique_ptr<SeparationGLPane> m_glPane;
    std::unique_ptr<GLToolPane> m_glToolPane;
};

} // namespace gltoolpane
