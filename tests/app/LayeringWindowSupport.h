#pragma once
// Layering windows under test: a document window over a document with a 2D-to-3D layer of a
// 64 x 48 picture, red on the left half and blue on the right, split into two sub-layers
// along the same line; the layering window opened from it the way the user opens it.

#include "DocumentWindowSupport.h"

#include "app/MattingWindow.h"
#include "app/TwoD2ThreeDPane.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/VxSegment.h"

namespace apptest {

// A tool that may be refused, to see which one a mode falls back to.
class ModeTool : public Tool
{
public:
    ModeTool(uint32_t id, bool* allowed) : m_allowed(allowed) { m_toolID = id; }
    bool CanBeActivated() override { return *m_allowed; }
    bool DoClick(const VxWidgets::Point&, VxPane*, bool) override { return false; }
    void NotifyChange() override {}

private:
    bool* m_allowed;
};

class LayeringTest : public DocWindowTest
{
protected:
    static constexpr int kW = 64;
    static constexpr int kH = 48;
    static constexpr uint32_t kSeparationTool = VxEvents::FourCharCode("crsM");
    static constexpr uint32_t kDepthTool = VxEvents::FourCharCode("DpMv");

    void SetUp() override
    {
        DocWindowTest::SetUp();
        RegisterDepthClasses();
        TesselWindowManager::ms_docWindowFactory = [](VxDocument* document) -> DocWindow* {
            if (DocWindow* window = LenticularImageWnd::CreateForDocument(document))
                return window;
            return MattingWindow::CreateForDocument(document);
        };
        for (uint32_t id : {kSeparationTool, kDepthTool})
            ToolManager::GetInstance()->AddTool(new ModeTool(id, &m_toolsAllowed), false);
        MattingWindow::ms_showAllSubLayers = true;
    }
    void TearDown() override
    {
        // Windows that closed go now; the ones still open are ended before their documents.
        VxEvents::RunEventLoopFor(0.01);
        std::vector<MattingWindow*> open;
        WindowManager* manager = m_app->GetWindowManager();
        for (auto it = manager->GetDocWindowIterator(); it != manager->GetDocWindowIteratorEnd();
             ++it)
            if (auto* window = dynamic_cast<MattingWindow*>(*it))
                open.push_back(window);
        for (MattingWindow* window : open)
            delete window;
        m_link = TElementLink<LenticularImage>();
        DocWindowTest::TearDown();
        LenticularImage::InstallDepthLayerFactory({});
    }

    static QColor Red() { return QColor(255, 0, 0); }
    static QColor Blue() { return QColor(0, 0, 255); }

    // The picture and its two sub-layers: 0 the red left half, 1 the blue right half.
    GraphicalObject2DTo3D* AddLayer(LenticularImage* document)
    {
        auto picture = std::make_unique<VxImage>(VxSize<long>(kW, kH), ImageModel::ms_RGB, 4);
        picture->Clear(0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned char* p = picture->GetPixel(x, y);
                p[0] = x < kW / 2 ? 255 : 0;
                p[2] = x < kW / 2 ? 0 : 255;
            }
        const std::vector<VxImage*> images{picture.get(), picture.get(), picture.get()};
        const std::vector<VxRect<long>> rects(3, VxRect<long>(0, 0, kW, kH));
        auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(
            document->Add2DTo3DLayer(images, rects, VxSize<double>(72, 72), L"halves.png"));
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        EXPECT_EQ(layer->GetNumberOfGraphicalObjects(), 2);
        SetAlpha(layer, 0, VxRect<long>(0, 0, kW, kH), 0);
        SetAlpha(layer, 0, VxRect<long>(0, 0, kW / 2, kH), 255);
        SetAlpha(layer, 1, VxRect<long>(0, 0, kW, kH), 0);
        SetAlpha(layer, 1, VxRect<long>(kW / 2, 0, kW, kH), 255);
        layer->UpdateMultiLabelImage(nullptr);
        layer->UpdateDrawOrder();
        layer->UpdateLayerBoundariesSegments();
        document->SetNeedsSave(false);
        return layer;
    }
    static void SetAlpha(GraphicalObject2DTo3D* layer, int i, VxRect<long> r, unsigned char v)
    {
        DepthObject* object = layer->GetDepthObject(i);
        {
            boost::shared_ptr<VxImage> alpha = object->GetAlpha().GetRef();
            for (long y = r.top; y < r.bottom; ++y)
                for (long x = r.left; x < r.right; ++x)
                    *alpha->GetPixel(int32_t(x), int32_t(y)) = v;
        }
        object->AlphaUpdated(r);
    }
    static void SetDepth(GraphicalObject2DTo3D* layer, int i, float depth)
    {
        SurfaceObject& surface = layer->GetDepthObject(i)->GetSurface();
        surface.GetDepthMap(false)->Fill(IntensityPix<float>{depth});
        const VxSize<long> size = surface.GetDepthMapSize();
        surface.DepthMapUpdated(VxRect<long>(0, 0, size.width, size.height));
    }
    // The timeline layer that holds a 2D-to-3D layer.
    static VxLayer* LayerOf(GraphicalObject* object)
    {
        while (object && !dynamic_cast<VxLayer*>(object))
            object = object->GetContainer();
        return static_cast<VxLayer*>(object);
    }

    // The document window over a new document with the layer; the layering window opened
    // from it by 'edOj' with the layer selected.
    MattingWindow* OpenLayering()
    {
        m_document = Document(m_link, 4);
        m_docWindow = Open(m_document);
        m_object = AddLayer(m_document);
        if (!m_object)
            return nullptr;
        m_document->ClearSelection();
        m_document->AddToSelection(LayerOf(m_object));
        Run(m_docWindow, "edOj");
        // The platform reports the activation later; the tests take it at once.
        MattingWindow* window = Layering();
        if (window)
            window->OnActivate();
        return window;
    }
    MattingWindow* Layering()
    {
        return dynamic_cast<MattingWindow*>(
            m_app->GetWindowManager()->GetDocWindowForDocument(m_object));
    }
    static void Run(VxOpenGLPaneWnd* window, const char (&code)[5])
    {
        window->ProcessCommand(Command(code));
    }
    // Through the window's event handler, which shows what a command throws.
    static void Send(MacWindow* window, const char (&code)[5])
    {
        window->SendEvent2Window(
            VxEvents::CreateCommandEvent(VxEvents::kEventCommandProcess, Command(code)));
    }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    LenticularImageWnd* m_docWindow = nullptr;
    GraphicalObject2DTo3D* m_object = nullptr;
    bool m_toolsAllowed = true;
};

} // namespace apptest
