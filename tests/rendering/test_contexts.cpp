// View contexts, the shared context and the rendering lock.

#include "RenderingTestSupport.h"

#include "foundation/CallbackFunctors.h"
#include "foundation/VxException.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "platform/gl/VxEglContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace {

using RenderTest::Offscreen;
using RenderTest::TableValues;

// Checks view contexts, the shared context and the rendering lock, partly through static helpers
// on plain data and partly by drawing into offscreen buffers and reading pixels back. A view test
// creates an Offscreen, which makes its context current, and where a projection matters sets the
// camera distance, then the projection, then the model-view matrix. A pick runs from StartPicking
// through drawing with names pushed to an EndPicking call that returns the names hit. The shared
// context is a singleton, so its common buffer and checker colours outlive the test that set them.
TEST(Picking, HitRecordsGiveInnermostNamesAndStopAtTheBufferEnd)
{
    // Records: (names, zmin, zmax, names...).
    const uint32_t buffer[] = {2, 0, 0, 7, 8,  // innermost 8
                               0, 0, 0,        // no names: nothing
                               1, 0, 0, 9,     // 9
                               3, 0, 0, 1, 2}; // claims three names, only two fit
    // Reading stops at the hit count or at the buffer's end, whichever comes first. Three hits use
    // 5 + 3 + 4 = 12 words and give 8 and 9; the fourth record runs past the end and adds nothing,
    // so 4 and 40 hits give the same list. A negative count, which GL returns when the selection
    // buffer overflows, gives none.
    struct Case
    {
        int hits;
        std::vector<unsigned long> ids;
    } cases[] = {{0, {}}, {-1, {}}, {1, {8}}, {3, {8, 9}}, {4, {8, 9}}, {40, {8, 9}}};
    for (const Case& c : cases) {
        std::vector<unsigned long> ids;
        VxOpenGLContext::ReadHitRecords(buffer, std::size(buffer), c.hits, ids);
        EXPECT_EQ(ids, c.ids) << c.hits << " hits";
    }
}

TEST(Picking, SingleChoiceTakesTheHighestValueAndTheLaterOfEqualOnes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each id used in the cases needs an entry here, because TableValues looks values up with
    // at(), which throws for an unknown id.
    TableValues values({{1, 2.0}, {2, 5.0}, {3, 5.0}, {4, nan}, {5, inf}, {6, -3e9}});
    // A single result of 0 means that nothing was chosen. Ids 2 and 3 both have the value 5, so
    // {1, 2, 3} gives 3 and {3, 2, 1} gives 2. The multiple list keeps the order and the
    // duplicates of its input.
    struct Case
    {
        std::vector<unsigned long> ids;
        unsigned long single;
        std::vector<unsigned long> multiple;
    } cases[] = {{{}, 0, {}},        {{1, 2, 3}, 3, {1, 2, 3}}, {{3, 2, 1}, 2, {3, 2, 1}},
                 {{4}, 0, {4}},    // NaN never wins but is kept
                 {{1, 5}, 5, {1}}, // +inf wins a single pick, is dropped from multiple
                 {{6}, 0, {6}},    // below the starting best
                 {{2, 2}, 2, {2, 2}}};
    for (const Case& c : cases) {
        EXPECT_EQ(VxOpenGLContext::ChooseSingle(c.ids, &values), c.single);
        std::vector<unsigned long> kept;
        VxOpenGLContext::FilterMultiple(c.ids, kept, &values);
        EXPECT_EQ(kept, c.multiple);
    }
}

TEST(Picking, SelectionModePicksTheObjectUnderThePoint)
{
    Offscreen view(100, 100);
    VxOpenGLContext& ctx = *view.context;
    ctx.SetCameraDistance(50);
    auto drawScene = [&] { RenderTest::DrawPickingScene(ctx); };
    TableValues values({{11, 1.0}, {12, 2.0}, {13, 1.0}});
    // On this view a pixel is one data unit and pixel (50, 50) is the origin. (20, 50) is x = -30,
    // inside 11 alone, and (80, 50) is x = 30, inside 13 alone. (45, 50) lies in 11 and 12, and
    // (55, 55) in 12 and 13; there 12 wins with its value of 2 against 1.
    struct Case
    {
        long x, y;
        unsigned long expected;
    } cases[] = {{20, 50, 11}, {80, 50, 13}, {45, 50, 12}, {55, 55, 12}};
    for (const Case& c : cases) {
        // The scene has to be drawn again for each pick, since hits arise from the drawing between
        // the start and the end. It also sets its own projection, so the restriction to the picked
        // point must survive PrepareProjectionMatrix.
        ctx.StartPicking(VxPoint<long>(c.x, c.y), VxSize<double>(2, 2));
        drawScene();
        EXPECT_EQ(ctx.EndPickingSingle(&values), c.expected) << c.x << "," << c.y;
    }
    // The unrestricted projection survives a pick.
    ctx.StartPicking(VxPoint<long>(20, 50), VxSize<double>(2, 2));
    drawScene();
    std::vector<unsigned long> ids;
    ctx.EndPickingBasic(ids);
    EXPECT_EQ(ids, std::vector<unsigned long>{11});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Pick targets sized in screen pixels measure them on the screen: a pick, whose projection
// magnifies the few pixels around the point to the whole viewport, measures the same.
TEST(Picking, PixelSizesMeasureTheScreenWhilePickingAsWhileDrawing)
{
    Offscreen view(100, 100);
    VxOpenGLContext& ctx = *view.context;
    ctx.SetCameraDistance(50);
    // 100 data units across 100 pixels, the camera straight on: a pixel is a unit.
    auto prepare = [&] {
        ctx.PrepareProjectionMatrix(VxRect<double>(-50, -50, 50, 50), VxSize<double>(1, 1),
                                    VxSize<double>(0, 0), 10, -10, 1.0, 0.0, false);
        ctx.PrepareModelViewMatrix(0.0, nullptr);
    };
    for (const bool picking : {false, true}) {
        if (picking)
            ctx.StartPicking(VxPoint<long>(70, 40), VxSize<double>(1, 1));
        prepare();
        for (const VxPoint3d<double>& at : {VxPoint3d<double>(0, 0, 0), {20, -10, 0}}) {
            // Ten pixels must measure ten units in both passes. Measured through the pick's
            // projection, where one pixel's worth of data fills the 100-pixel viewport, they would
            // come out as 0.1. Only the length is checked, so the sign is dropped.
            const VxPoint3d<double> across =
                ctx.Context2DataScale(VxSize<double>(10, 0), at, nullptr);
            const VxPoint3d<double> down = ctx.Context2DataScale(VxSize<double>(0, 10), at, nullptr);
            EXPECT_NEAR(std::abs(across.x), 10, 1e-6) << (picking ? "picking" : "drawing");
            EXPECT_NEAR(across.y, 0, 1e-6) << (picking ? "picking" : "drawing");
            EXPECT_NEAR(std::abs(down.y), 10, 1e-6) << (picking ? "picking" : "drawing");
        }
        // A started pick has to be ended to leave selection mode; the names are not needed here.
        if (picking) {
            std::vector<unsigned long> ids;
            ctx.EndPickingBasic(ids);
        }
    }
    // The pick's own projection is back in force afterwards: only what lies under the point
    // is hit.
    ctx.StartPicking(VxPoint<long>(20, 50), VxSize<double>(2, 2));
    prepare();
    // Measures between setting up the pick and drawing, so a projection left changed by the call
    // would show in the hits. Pixel 20 is x = -30, inside the first rectangle (-50 to -20); the
    // second starts at x = 20 and would be hit only under an unrestricted projection.
    ctx.Context2DataScale(VxSize<double>(10, 10), VxPoint3d<double>(0, 0, 0), nullptr);
    glPushName(21);
    glRectd(-50, -50, -20, 50); // under the point
    glPopName();
    glPushName(22);
    glRectd(20, -50, 50, 50); // far from it
    glPopName();
    std::vector<unsigned long> ids;
    ctx.EndPickingBasic(ids);
    EXPECT_EQ(ids, std::vector<unsigned long>{21});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Projection, PlaneZeroStaysInPlaceAndTheFrustumFollowsTheAspect)
{
    Offscreen view(200, 100);
    VxOpenGLContext& ctx = *view.context;
    ctx.SetCameraDistance(50);
    const VxRect<double> data(-50, -25, 50, 25);
    // The data is 100 by 50 on a 200 by 100 pixel view. At aspect 4 the height of 50 is kept and
    // the width grows to 200, so x = 50 lands at (50 + 100) / 200 * 200 = 150. At aspect 1 the
    // width is kept and the height grows to 100, so y = 25 lands at (25 + 50) / 100 * 100 = 75.
    struct Case
    {
        double aspect, movement;
        bool perspective;
        VxPoint3d<double> point;
        double wx, wy; // expected window position
    } cases[] = {
        {2.0, 0.0, false, {50, 25, 0}, 200, 100},
        {2.0, 0.0, true, {50, 25, 0}, 200, 100},
        {2.0, 0.0, true, {-50, -25, 0}, 0, 0},
        {4.0, 0.0, false, {50, 25, 0}, 150, 100}, // wider than the data: height kept
        {1.0, 0.0, false, {50, 25, 0}, 200, 75},  // taller: width kept
        {2.0, 7.0, true, {50, 25, 0}, 200, 100},  // the camera moves, Z = 0 does not
        {2.0, 7.0, true, {0, 0, 0}, 100, 50},
    };
    for (const Case& c : cases) {
        ctx.PrepareProjectionMatrix(data, VxSize<double>(1, 1), VxSize<double>(0, 0), 49, -49,
                                    c.aspect, c.movement, c.perspective);
        // The same movement goes into both matrices; the projection has to make up for the
        // camera's shift for Z = 0 to stay where it was.
        ctx.PrepareModelViewMatrix(c.movement, nullptr);
        double mv[16], proj[16];
        long vp[4];
        ctx.GetOpenGLDisplayState(mv, proj, vp, nullptr);
        GLdouble x, y, z;
        const GLint ivp[4] = {GLint(vp[0]), GLint(vp[1]), GLint(vp[2]), GLint(vp[3])};
        // The window position of the point, through GL's own matrices.
        double in[4] = {c.point.x, c.point.y, c.point.z, 1}, eye[4], clip[4];
        // GL stores matrices by column, so element (row r, column c) is at index 4 * c + r and the
        // translation is at 12 to 14.
        for (int r = 0; r < 4; ++r)
            eye[r] = mv[r] * in[0] + mv[4 + r] * in[1] + mv[8 + r] * in[2] + mv[12 + r] * in[3];
        for (int r = 0; r < 4; ++r)
            clip[r] = proj[r] * eye[0] + proj[4 + r] * eye[1] + proj[8 + r] * eye[2] +
                      proj[12 + r] * eye[3];
        // Dividing by w gives -1 to 1, which is mapped to 0 to 1 and then to the viewport. Window
        // y grows upwards here, so the top edge is 100.
        x = ivp[0] + (clip[0] / clip[3] * 0.5 + 0.5) * ivp[2];
        y = ivp[1] + (clip[1] / clip[3] * 0.5 + 0.5) * ivp[3];
        z = clip[2] / clip[3];
        EXPECT_NEAR(x, c.wx, 1e-4) << c.aspect << " " << c.movement << " " << c.perspective;
        EXPECT_NEAR(y, c.wy, 1e-4) << c.aspect << " " << c.movement << " " << c.perspective;
        (void)z;
    }
    // Perspective with the near plane 1 unit before the camera: the frustum's near edge is
    // 1/50 of the plane Z = 0.
    ctx.PrepareProjectionMatrix(data, VxSize<double>(1, 1), VxSize<double>(0, 0), 49, -49, 2.0, 0,
                                true);
    double proj[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    EXPECT_NEAR(proj[0], 1.0 / 50.0 / (1.0 / 50.0),
                1e-6); // 2n / (r - l): n = 1, r - l = 2 × 50 / 50
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Projection, ContextPointsMapToThePlaneAndParallelRaysGiveZero)
{
    Offscreen view(100, 100);
    VxOpenGLContext& ctx = *view.context;
    ctx.SetCameraDistance(50);
    ctx.PrepareProjectionMatrix(VxRect<double>(-50, -50, 50, 50), VxSize<double>(1, 1),
                                VxSize<double>(0, 0), 10, -10, 1.0, 0.0, true);
    ctx.PrepareModelViewMatrix(0.0, nullptr);
    // Context y runs down and data y runs up, so the upper left corner maps to (-50, 50).
    VxPoint<double> corner(0, 0); // context coordinates: the upper left
    const VxPoint3d<double> p = ctx.Context2Data(corner, nullptr);
    EXPECT_NEAR(p.x, -50, 1e-6);
    EXPECT_NEAR(p.y, 50, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);
    // The plane through the origin has its normal along x, while the ray through the view's centre
    // runs along z. The two are parallel, so there is no single crossing point and the result is
    // the zero point.
    VxPoint3d<double> plane(0, 0, 0), sideways(1, 0, 0);
    VxPoint<double> centre(50, 50);
    const VxPoint3d<double> none = ctx.Context2Data(centre, plane, sideways, nullptr);
    EXPECT_EQ(none, VxPoint3d<double>(0, 0, 0));
    const VxPoint3d<double> n = ctx.GetCurrentCameraNorm(nullptr);
    EXPECT_NEAR(n.z, 1.0, 1e-12);
    EXPECT_EQ(ctx.GetCurrentBestNorm(nullptr), VxPoint3d<double>(0, 0, 1));
    // With an empty first argument the result is the zero vector and not the default direction (0,
    // 0, 1).
    EXPECT_EQ(ctx.GetCurrentBestNorm({}, nullptr), VxPoint3d<double>(0, 0, 0));
}

TEST(ViewContext, ModeBitsTakeFlagValuesAndRefuseOthers)
{
    Offscreen view(4, 4);
    VxOpenGLContext& ctx = *view.context;
    ctx.SetModeBit(16, true);
    ctx.SetModeBit(4, true);
    ctx.SetModeBit(64, true);
    EXPECT_EQ(ctx.GetModeFlags(), 16u | 4u | 64u);
    ctx.SetModeBit(16, false);
    EXPECT_EQ(ctx.GetModeFlags(), 4u | 64u);
    // A value must be positive with exactly one bit set: 0 has none, -4 is negative, 3 is 1 + 2
    // and 48 is 16 + 32. Had 48 been accepted, the flag 16 cleared just before would be back.
    for (long refused : {0L, -4L, 3L, 48L})
        ctx.SetModeBit(refused, true);
    EXPECT_EQ(ctx.GetModeFlags(), 4u | 64u);
    EXPECT_TRUE(ctx.IsModeBitSet(64));
    EXPECT_FALSE(ctx.IsModeBitSet(16));
    EXPECT_EQ(ctx.GetLevelBias(), 0);
}

TEST(ViewContext, ArcsEndWhateverTheirAnglesAndRoundedRectsClampCorners)
{
    Offscreen view(64, 64);
    VxOpenGLContext& ctx = *view.context;
    // Inputs on which a loop stepping from start to end might never finish or might divide by
    // zero: equal angles, no segments or a negative count, a NaN end, and an end before the start.
    // Doubles near 1e17 are 16 apart, so 1e17 + 1 is 1e17 again. Returning from each call is the
    // check.
    struct Case
    {
        double start, end;
        int segments;
    } cases[] = {{1.0, 1.0, 8}, {0, M_PI, 0},        {0, M_PI, -3},
                 {0, NAN, 4},   {1e17, 1e17 + 1, 4}, {M_PI, 0, 4}};
    for (const Case& c : cases) {
        // DrawArc emits its points into a primitive that the caller has opened, so each call needs
        // its own begin and end.
        VxOpenGL::glBegin(GL_POINTS);
        ctx.DrawArc(VxPoint3d<double>(0, 0, 0), VxSize<double>(1, 1), c.start, c.end, c.segments);
        VxOpenGL::glEnd();
    }
    // A corner larger than the rectangle still gives a filled rectangle.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    // The rectangle is 48 units wide, so corners of 100 cannot fit. Of the pixels read, (32, 32)
    // is its centre, (9, 9) is inside the square but outside the rounding, and (2, 32) is left of
    // its edge at x = 8.
    ctx.DrawRoundedRect(VxRect<double>(8, 8, 56, 56), VxSize<double>(100, 100), 8);
    auto image = ctx.ReadPBuffer();
    EXPECT_EQ(RenderTest::Rgba(*image, 32, 32), 0xFFFFFFFFu);
    EXPECT_EQ(RenderTest::Rgba(*image, 9, 9), 0u); // the corner is round
    EXPECT_EQ(RenderTest::Rgba(*image, 2, 32), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(SharedContext, ContextStackRestoresWhatWasCurrent)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    // Starts with no context current, so that the push records exactly that and the pop has to
    // bring it back.
    VxGL::EglContext::ReleaseCurrent();
    shared->PushContext();
    shared->SetCurrent();
    EXPECT_NE(VxGL::EglContext::CurrentHandle(), nullptr);
    shared->PopContext();
    EXPECT_EQ(VxGL::EglContext::CurrentHandle(), nullptr);
    shared->PopContext(); // empty: nothing happens

    Offscreen view(4, 4);
    shared->SetCurrent(); // a view's context stays current
    EXPECT_EQ(VxGL::EglContext::CurrentHandle(), view.context->GetHandle());
    {
        Offscreen other(8, 8);
        // Declared after the other view and so destroyed before it, while that view's context
        // still exists.
        VxOpenGLContextStateSaver saver(view.context.get());
        EXPECT_EQ(VxGL::EglContext::CurrentHandle(), view.context->GetHandle());
    }
}

TEST(SharedContext, CommonBufferIsSizedInSixteensAndReadTopRowFirst)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    // Nothing to read before a buffer exists.
    EXPECT_THROW(shared->GetCommonPBufferImage(nullptr), VxException);
    // A request that fits leaves the buffer alone: 112 by 20 fits 112 by 32. One that does not fit
    // replaces both sides with the request rounded up to sixteens, so 120 by 10 gives 128 by 16
    // and the height shrinks from 32.
    struct Step
    {
        long w, h, expectW, expectH;
    } steps[] = {{100, 30, 112, 32},
                 {112, 20, 112, 32},
                 {120, 10, 128, 16},
                 {128, 16, 128, 16},
                 {1, 1, 128, 16}};
    for (const Step& s : steps) {
        EXPECT_TRUE(shared->ValidateCommonPBufferSize(VxSize<long>(s.w, s.h)));
        EXPECT_EQ(shared->GetCommonPBufferSize(), VxSize<long>(s.expectW, s.expectH))
            << s.w << "x" << s.h;
    }
    // A refused size returns false and leaves the existing buffer and its size as they were.
    EXPECT_FALSE(shared->ValidateCommonPBufferSize(VxSize<long>(1L << 20, 16)));
    EXPECT_EQ(shared->GetCommonPBufferSize(), VxSize<long>(128, 16));

    auto ctx = shared->GetCommonPBufferContext();
    {
        // The lock is taken before the context is switched. Locals are destroyed in reverse, so
        // the saver goes first and the lock is let go last, before the read-backs below.
        VxOpenGLMutex lock;
        VxOpenGLContextStateSaver saver(ctx.get());
        glViewport(0, 0, 128, 16);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // Counted from the bottom, rows 12 to 15 of 16 are image rows 0 to 3, so row 4 is the
        // first blue one.
        glScissor(0, 12, 128, 4); // the top four rows red
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    auto whole = shared->GetCommonPBufferImage(nullptr);
    // With no change in between, a second whole read gives the same image object, not a new copy.
    EXPECT_EQ(whole, shared->GetCommonPBufferImage(nullptr));
    EXPECT_EQ(RenderTest::Rgba(*whole, 5, 0), 0xFF0000FFu);
    EXPECT_EQ(RenderTest::Rgba(*whole, 5, 3), 0xFF0000FFu);
    EXPECT_EQ(RenderTest::Rgba(*whole, 5, 4), 0x0000FFFFu);
    // A 10 by 10 part comes back as 16 by 16, with its (0, 0) at (2, 2) of the buffer. Its row 2
    // is therefore buffer row 4, the first blue one, and its row 15 would be row 17 of a buffer
    // that has only 16.
    const VxRect<long> rect(2, 2, 12, 12);
    auto part = shared->GetCommonPBufferImage(&rect);
    EXPECT_NE(part, whole);
    EXPECT_EQ(part->GetSize(), VxSize<long>(16, 16));
    EXPECT_EQ(RenderTest::Rgba(*part, 0, 0), RenderTest::Rgba(*whole, 2, 2));
    EXPECT_EQ(RenderTest::Rgba(*part, 0, 2), RenderTest::Rgba(*whole, 2, 4));
    EXPECT_EQ(RenderTest::Rgba(*part, 3, 15), 0u); // past the buffer's last row
}

TEST(SharedContext, CheckerColoursAndTheirTextureOnScreen)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    // Colour channels have 16 bits and the image keeps the high byte without rounding: 0x12FF
    // gives 0x12, not 0x13.
    const VxRGBColor a(0x12FF, 0x3400, 0x56AA), b(0xFFFF, 0x0000, 0x8000);
    VxGL::EglContext::ReleaseCurrent();
    shared->UpdateBGTextureColors(a, b);
    const VxImage& checker = *shared->GetCheckerImage();
    // The image holds squares of 8 pixels. (0, 0) and (15, 15) lie on one diagonal and share the
    // first colour; (15, 0), (0, 15) and (7, 8) are in the other two squares.
    EXPECT_EQ(RenderTest::Rgba(checker, 0, 0), 0x123456FFu);
    EXPECT_EQ(RenderTest::Rgba(checker, 15, 15), 0x123456FFu);
    EXPECT_EQ(RenderTest::Rgba(checker, 15, 0), 0xFF0080FFu);
    EXPECT_EQ(RenderTest::Rgba(checker, 0, 15), 0xFF0080FFu);
    EXPECT_EQ(RenderTest::Rgba(checker, 7, 8), 0xFF0080FFu);

    shared->UpdateBGTextureColors(VxRGBColor::White, VxRGBColor(0xCCCC, 0xCCCC, 0xCCCC));
    Offscreen view(64, 64);
    VxOpenGLContext& ctx = *view.context;
    // Boxes of 8 pixels, checker period 16, over the whole view.
    ctx.SetCameraDistance(10);
    ctx.DrawBackgroundBoxes(VxRect<double>(0, 0, 64, 64), 8, 0);
    auto image = ctx.ReadPBuffer();
    // The mask drops alpha and compares colour alone. Pixel 4 is in the first box and pixel 12 in
    // the second, so one step across changes the colour and a step across and down brings it back.
    EXPECT_EQ(RenderTest::Rgba(*image, 4, 4) & 0xFFFFFF00u, 0xFFFFFF00u);
    EXPECT_EQ(RenderTest::Rgba(*image, 12, 4) & 0xFFFFFF00u, 0xCCCCCC00u);
    EXPECT_EQ(RenderTest::Rgba(*image, 12, 12) & 0xFFFFFF00u, 0xFFFFFF00u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(SharedContext, TextureMadeOnAWorkerIsDrawnByTheMainThread)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    GLuint name = 0;
    std::thread worker([&] {
        VxGL::EglContext::ReleaseCurrent();
        // The current context belongs to the thread, so the worker needs one of its own. With none
        // current, this call makes the shared one current, and the texture lives in the objects it
        // shares with the views.
        shared->SetCurrent();
        VxImage green(VxSize<long>(4, 4), ImageModel::ms_RGBA, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                unsigned char* p = green.GetPixel(x, y);
                p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
            }
        glGenTextures(1, &name);
        VxOpenGL::LoadImageToOpenGL(&green, name, false, false);
        // GL's default minifying filter needs mipmaps; with GL_NEAREST the base level alone makes
        // the texture usable.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Makes sure the upload is complete before another context draws with the texture.
        glFinish();
    }); // the worker's context is released as the thread ends
    // The main thread may read the name only after this, since the worker writes it without a
    // lock.
    worker.join();
    ASSERT_NE(name, 0u);
    Offscreen view(8, 8);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(8, 0);
    glTexCoord2f(1, 1), glVertex2f(8, 8);
    glTexCoord2f(0, 1), glVertex2f(0, 8);
    glEnd();
    auto image = view.context->ReadPBuffer();
    EXPECT_EQ(RenderTest::Rgba(*image, 3, 3), 0x00FF00FFu);
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RenderingLock, IsHeldForTheGuardsLifetime)
{
    {
        VxOpenGLMutex lock;
        // The lock is not recursive: trying it fails even on the thread that holds it.
        EXPECT_FALSE(VxOpenGLMutex::sm_glMutex.TryLock());
        EXPECT_TRUE(VxOpenGLMutex::IsHeldByThisThread());
        // Starts as true, so the check below passes only if the other thread really stored false.
        bool heldElsewhere = true;
        std::thread other([&] { heldElsewhere = VxOpenGLMutex::IsHeldByThisThread(); });
        other.join();
        EXPECT_FALSE(heldElsewhere);
        // Taking it again on the same thread is a fault reported at once, not a deadlock,
        // and leaves the first hold as it was.
        EXPECT_THROW(VxOpenGLMutex again, VxException);
        EXPECT_TRUE(VxOpenGLMutex::IsHeldByThisThread());
    }
    EXPECT_FALSE(VxOpenGLMutex::IsHeldByThisThread());
    // A successful try takes the lock, so it must be released by hand here, or later guards could
    // not get it.
    EXPECT_TRUE(VxOpenGLMutex::sm_glMutex.TryLock());
    VxOpenGLMutex::sm_glMutex.UnLock();
}

} // namespace
