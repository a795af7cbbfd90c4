// Timeline layers, effects and handles drawn by Mesa, and drags through a real context.

#include "../TimelineTestSupport.h"

#include "document/VxHandles.h"
#include "document/VxSegmentSelection.h"
#include "foundation/MouseTracker.h"
#include "image/VxImage.h"
#include "rendering/RenderingTestSupport.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <utility>
#include <vector>

using namespace doctest;

namespace {

// A white square filling the unit cube of its node.
class WhiteQuad : public Node
{
public:
    // The cube has no depth, so the quad lies in the plane z = 0 of its node.
    WhiteQuad() : Node(Cube(0, 0, 0, 1, 1, 0)) {}
    void Draw(VxOpenGLContext*, int) override
    {
        glColor4d(1, 1, 1, 1);
        glRectd(0, 0, 1, 1);
    }
};

// Replays a scripted drag through a trackable, as the platform tracker would.
class ScriptedTracker : public MouseTracker
{
public:
    // The trackable and user data handed over here are the fallback for a Track call that passes
    // null for them.
    ScriptedTracker(MouseTrackable* trackable, void* userData)
        : MouseTracker(nullptr, nullptr, trackable, nullptr, userData)
    {}
    std::vector<std::pair<VxPoint<long>, MouseTrackingOperation>> script;

    // Plays the script through the target's TrackedMouseMoved, one call per step. The startPoint
    // must not be null, since it is read without a check. The result is kTrackResultReleased when
    // the target accepts every step, and also for an empty script. A step that returns false ends
    // the replay with kTrackResultStopped, and later steps are not sent.
    long Track(VxPoint<long>* startPoint, uint32_t, const VxRect<long>*, const VxRect<long>*,
               MouseTrackable* trackable, void* userData) override
    {
        MouseTrackable* target = trackable ? trackable : m_trackable;
        TrackCallBackInfo* info =
            BuildTrackCallBackInfoArr(target, userData ? userData : m_userData);
        m_startPoint = m_currentPoint = *startPoint;
        long result = kTrackResultReleased;
        for (const auto& [point, operation] : script) {
            // The old point moves to m_previousPoint before the callback runs, so a target that
            // asks the tracker sees both ends of the step. On the first step the previous point is
            // startPoint.
            m_previousPoint = m_currentPoint;
            m_currentPoint = point;
            if (!target->TrackedMouseMoved(point, operation, this, info,
                                           BuildTrackKeysDownInfo(nullptr))) {
                result = kTrackResultStopped;
                break;
            }
        }
        // A refused step leaves the loop by break instead of returning, so the info is freed on
        // both paths.
        delete info;
        return result;
    }
};

// A 200 x 100 pane whose data x runs from -5 to 15 (10 pixels a view) and y from 0 to 1.
struct Pane
{
    Pane() : view(200, 100)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is 1 and top is 0, so y grows downwards like pixel rows: y 0.2 is row 20 of 100.
        // Across, 200 pixels show 20 views.
        glOrtho(-5, 15, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // With blending off, a fragment's alpha is written to the buffer as it is, so tests can
        // read it back.
        glDisable(GL_BLEND);
    }
    // Converts data x to a pixel column, cutting off any fraction: 2.5 gives (2.5 + 5) * 10 = 75.
    static long PixelX(double dataX) { return static_cast<long>((dataX + 5) * 10); }
    RenderTest::Offscreen view;
};

// A canvas pane of 20 x 20 pixels showing data [0, 1] x [0, 1].
struct Canvas
{
    Canvas() : view(20, 20)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
    }
    // Pixel (10, 10) lies well inside the unit quad, so edge rasterisation cannot affect the
    // result.
    uint32_t Centre() const { return RenderTest::Rgba(*view.context->ReadPBuffer(), 10, 10); }
    // Drawing runs inside a frame, which holds the rendering lock (the layer's shared dummy
    // texture is built on first use and needs it).
    VxOpenGLMutex frame;
    // Declared after frame because members are built in this order and destroyed in reverse: the
    // context is made and torn down while frame still exists.
    RenderTest::Offscreen view;
};

// A scene of ten views with one layer, whose single segment shows the white quad from frame 0 to
// 9. Tests shorten the segment or add effects as they need.
struct LayerOfWhite
{
    LayerOfWhite()
    {
        root.SetNumberOfViews(10);
        root.Adopt(layer);
        VxSegment* segment = AddSegment(layer, 0, 9);
        segment->SetObject(new WhiteQuad());
    }
    Root root;
    // Member initialisers run before the constructor body, so Adopt already receives a finished
    // layer.
    VxLayer* layer = new VxLayer();
};

// Expects red, green and blue in the upper 24 bits and alpha in the lowest byte. Colour must match
// exactly, but alpha may be off by one step, because 0.5 * 255 = 127.5 has no exact byte.
void ExpectWhiteWithAlpha(uint32_t rgba, double alpha)
{
    EXPECT_EQ(rgba >> 8, 0xFFFFFFu) << std::hex << rgba;
    EXPECT_NEAR(double(rgba & 0xFF), alpha * 255, 1.0) << std::hex << rgba;
}

using TimelineGLTest = DocumentTest;

} // namespace

// Pure white at alpha 0.5 shows that the colour is not multiplied by the opacity as well; that
// would turn it grey.
TEST_F(TimelineGLTest, LayerOpacityScalesAlphaOnly)
{
    LayerOfWhite scene;
    scene.layer->SetOpacity(0.5);
    Canvas canvas;
    scene.layer->Draw(canvas.view.context.get(), 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ExpectWhiteWithAlpha(canvas.Centre(), 0.5);
    // The unit is switched off again: a plain draw afterwards is opaque.
    glColor4d(1, 1, 1, 1);
    glRectd(0, 0, 1, 1);
    ExpectWhiteWithAlpha(canvas.Centre(), 1.0);
}

// Key points at view 0 (1.0) and view 4 (0.0) give 0.5 at view 2. Were the layer's 0.8 multiplied
// in, the result would be 0.4. View 5 lies past the last key point, so the layer's own 0.8 applies
// again.
TEST_F(TimelineGLTest, OpacityEffectReplacesTheLayersOpacityInItsRange)
{
    LayerOfWhite scene;
    scene.layer->SetOpacity(0.8);
    auto* effect = new VxOpacityEffect();
    AddKeyPoint(effect, 0)->SetOpacity(1.0);
    AddKeyPoint(effect, 4)->SetOpacity(0.0);
    scene.layer->SetFirstEffect(effect);
    struct Case
    {
        int view;
        double alpha;
    };
    for (const Case& c : {Case{2, 0.5}, Case{0, 1.0}, Case{5, 0.8}}) {
        SCOPED_TRACE(c.view);
        Canvas canvas;
        scene.layer->Draw(canvas.view.context.get(), c.view);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ExpectWhiteWithAlpha(canvas.Centre(), c.alpha);
    }
}

// Picks the move handle in one pane, then draws the whole selection in another and looks at the
// pixels. Frames 0 to 4 fill x 0 to 5, which puts the middle of the bar at 2.5.
TEST_F(TimelineGLTest, MoveHandleIsPickedAndNeverDrawn)
{
    LayerOfWhite scene;
    VxSegment* segment = scene.layer->GetSegmentCollection()->GetSegment(0);
    segment->SetEndFrame(4);
    auto* selection = new VxSegmentSelection();
    // Held until the Release at the end of the test; the raw handle pointer taken below is used
    // only in between.
    selection->AddRef();
    selection->InsertGraphicalObject(segment, nullptr);
    selection->SetHandlesViewData(VxSize<double>(0.1, 0.2), VxSize<double>(0.05, 0.05),
                                  scene.layer->GetSegmentCollection());
    VxDataHandle* move = selection->GetHandles()[2].get();
    const auto moveId = static_cast<unsigned long>(move->GetGraphicalObjectID());
    {
        Pane pane;
        VxOpenGLContext& ctx = *pane.view.context;
        // On the bar's upper edge, halfway along (y = 0.2 is pixel row 20), and far below it.
        auto pick = [&](long row) {
            const double x = double(Pane::PixelX(2.5));
            // GL counts window rows from the bottom, so row 20 becomes 80.
            const double windowY = 100.0 - double(row);
            ctx.StartPicking(VxPoint<long>(Pane::PixelX(2.5), row), VxSize<double>(4, 4));
            // A 4 x 4 pixel pick window over the pane's projection.
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // Moves the pick point to the centre of clip space, and the scale then stretches 4 x 4
            // pixels over the viewport. For row 20, x is 75 and windowY 80: the translation is
            // (12.5, -15) and the scale (50, 25). Pixel 75 is -0.25 in clip space, and -0.25 * 50
            // + 12.5 = 0.
            glTranslated((200.0 - 2 * x) / 4, (100.0 - 2 * windowY) / 4, 0);
            glScaled(200.0 / 4, 100.0 / 4, 1);
            glOrtho(-5, 15, 1, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            move->Draw(&ctx, 0);
            std::vector<unsigned long> ids;
            ctx.EndPickingBasic(ids);
            return std::find(ids.begin(), ids.end(), moveId) != ids.end();
        };
        EXPECT_TRUE(pick(20));
        EXPECT_FALSE(pick(97));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    {
        Pane pane;
        // On a white background a move handle drawn by mistake would show as a pixel that is not
        // white.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        selection->Draw(pane.view.context.get(), 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const boost::shared_ptr<VxImage> image = pane.view.context->ReadPBuffer();
        EXPECT_EQ(RenderTest::Rgba(*image, Pane::PixelX(2.5), 20), 0xFFFFFFFFu);
        // The end handle's outlined square around x 4.9 is drawn in black.
        int black = 0;
        // Searches 20 x 20 pixels around column 99 and accepts a single black one, so the exact
        // course of the outline does not matter.
        for (long y = 40; y < 60; ++y)
            for (long x = Pane::PixelX(4.9) - 10; x < Pane::PixelX(4.9) + 10; ++x)
                black += (RenderTest::Rgba(*image, int(x), int(y)) >> 8) == 0;
        EXPECT_GT(black, 0);
    }
    selection->Release();
}

// Each drag presses at x 9, wherever the previous case left the key point. The landing view
// follows from the mouse position alone: 4.9 falls in view 4, while -2.3 and 12.7 are held to the
// first and last views, 0 and 9.
TEST_F(TimelineGLTest, KeyPointDragsLandOnViews)
{
    LayerOfWhite scene;
    auto* effect = new VxTranslationEffect();
    effect->SetDocument(&scene.root);
    effect->Initialize(10);
    scene.layer->SetFirstEffect(effect);
    VxKeyPoint* keyPoint = effect->GetKeyPoint(1);
    Recorder recorder;
    // Attached after Initialize, so that notices from the set-up are not counted.
    recorder.AddObserverToObservable(&scene.root);
    Pane pane;
    struct Case
    {
        double x;
        int view;
    };
    for (const Case& c : {Case{-2.3, 0}, Case{4.9, 4}, Case{12.7, 9}}) {
        SCOPED_TRACE(c.x);
        ScriptedTracker tracker(keyPoint, pane.view.context.get());
        const VxPoint<long> to(Pane::PixelX(c.x), 50);
        tracker.script = {{VxPoint<long>(Pane::PixelX(9), 50), MouseTracker::kTrackPress},
                          {to, MouseTracker::kTrackMove},
                          {to, MouseTracker::kTrackEnd}};
        VxPoint<long> start(Pane::PixelX(9), 50);
        // Null trackable and user data make Track use the key point and context given to the
        // constructor.
        EXPECT_EQ(tracker.Track(&start, MouseTracker::kTrackEndOnRelease, nullptr, nullptr, nullptr,
                                nullptr),
                  MouseTracker::kTrackResultReleased);
        EXPECT_EQ(keyPoint->GetFrame(), c.view);
    }
    // Three drags with three notices each.
    EXPECT_EQ(recorder.notices.size(), 9u);
    EXPECT_EQ(recorder.notices.back().subType, 16);
    EXPECT_EQ(recorder.notices.back().object, static_cast<GraphicalObject*>(keyPoint));
    // The recorder is declared after the scene and so is destroyed first; it is detached while
    // both still exist.
    recorder.RemoveObserverFromObservable(&scene.root);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Calls the handle directly instead of using Track, because the residual has to be read between
// the move and the end of the drag.
TEST_F(TimelineGLTest, HandleDragKeepsItsDistanceToTheMouse)
{
    LayerOfWhite scene;
    VxSegment* segment = scene.layer->GetSegmentCollection()->GetSegment(0);
    segment->SetStartFrame(2);
    segment->SetEndFrame(4);
    auto* selection = new VxSegmentSelection();
    selection->AddRef();
    selection->InsertGraphicalObject(segment, nullptr);
    auto* start = dynamic_cast<VxSegmentHandle*>(selection->GetHandles()[0].get());
    Pane pane;
    MouseTracker::TrackCallBackInfo info;
    // The handle receives the GL context as user data, here as in the key point test.
    info.userData = pane.view.context.get();
    ScriptedTracker tracker(start, info.userData);
    // Pressed 0.3 views right of the handle at 2, then moved 0.7 views on: the handle asks
    // for 2.7, one view on with 0.3 short of it.
    start->TrackedMouseMoved(VxPoint<long>(Pane::PixelX(2.3), 50), MouseTracker::kTrackPress,
                             &tracker, &info, {});
    start->TrackedMouseMoved(VxPoint<long>(Pane::PixelX(3.0), 50), MouseTracker::kTrackMove,
                             &tracker, &info, {});
    EXPECT_EQ(segment->GetStartFrame(), 3);
    double residualStart = 0;
    double residualEnd = 0;
    // The residual is the wanted position minus the frame reached: 2.7 - 3 = -0.3.
    selection->GetTrackMovement(residualStart, residualEnd);
    EXPECT_NEAR(residualStart, -0.3, 1e-6); // GL unprojects in single precision
    start->TrackedMouseMoved(VxPoint<long>(Pane::PixelX(3.0), 50), MouseTracker::kTrackEnd,
                             &tracker, &info, {});
    EXPECT_FALSE(selection->IsTracking());
    selection->Release();
}

// An effect without key points must neither hide the quad nor replace the layer's opacity. A quad
// that was not drawn would leave the cleared 0 at the centre and fail both the colour and the
// alpha check.
TEST_F(TimelineGLTest, EffectsWithoutKeyPointsStillDrawTheirObject)
{
    for (char kind : std::string("MORZ")) {
        SCOPED_TRACE(kind);
        LayerOfWhite scene;
        scene.layer->SetOpacity(0.5);
        scene.layer->SetFirstEffect(MakeEffect(kind));
        Canvas canvas;
        scene.layer->Draw(canvas.view.context.get(), 2);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ExpectWhiteWithAlpha(canvas.Centre(), 0.5);
    }
}
