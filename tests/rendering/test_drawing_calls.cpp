// The view context's interface primitives, seen in the pixels they leave, and picking of
// several objects at once.

#include "RenderingTestSupport.h"

#include "foundation/CallbackFunctors.h"
#include "rendering/VxOpenGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

namespace {

using RenderTest::Offscreen;
using RenderTest::TableValues;

// Pixels are compared as one number with red in the highest byte, then green, blue and alpha in
// the lowest, so opaque red is FF 00 00 FF.
constexpr uint32_t kRed = 0xFF0000FF;
// Opaque black, which is exactly what ClearOpaqueBlack leaves; the alpha of 1 given to
// glClearColor there and the FF here must change together.
constexpr uint32_t kClear = 0x000000FF;

// Gives each drawing a known start. Texturing is switched off so that the current colour alone
// decides what a primitive leaves, and the probes can ask for pure red.
void ClearOpaqueBlack()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
}

// One pixel to look at, x from the left and y down from the top row of the image read back, and
// whether the primitive must have covered it.
struct Probe
{
    int x, y;
    bool inked;
};

// The comparison is exact: a pixel must be pure red or pure background, so a blended edge pixel
// fails either way. Probes therefore state where a shape ends to the pixel.
void ExpectInk(const VxImage& frame, std::initializer_list<Probe> probes, const char* what)
{
    for (const Probe& p : probes)
        EXPECT_EQ(RenderTest::Rgba(frame, p.x, p.y), p.inked ? kRed : kClear)
            << what << " at " << p.x << "," << p.y;
}

TEST(DrawingCalls, CubeOutlinesItsEdgesFiveWideAndLeavesWhiteCurrent)
{
    Offscreen view(100, 100);
    ClearOpaqueBlack();
    VxOpenGL::glColor4f(1, 0, 0, 1);
    VxCube<double> cube;
    cube.left = 20;
    cube.top = 30;
    cube.right = 80;
    cube.bottom = 70;
    cube.back = -0.5;
    cube.front = 0.5;
    view.context->DrawCube(cube);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // Had the red set above stayed current, the sum would be 1 + 0 + 0 + 1 = 2. With components no
    // greater than 1, only opaque white reaches 4.
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
    auto frame = view.context->ReadPBuffer();
    ExpectInk(*frame,
              {{20, 50, true},  // left edge
               {18, 50, true},  // two pixels out: the line is five wide
               {16, 50, false}, // beyond it
               {50, 30, true},  // top edge
               {79, 50, true},  // right edge
               {50, 70, true},  // bottom edge
               {50, 50, false}, // inside: an outline only
               {50, 34, false}},
              "cube");
}

// With a half size of 3 around (50, 40), columns 47 to 52 and rows 37 to 42 are covered, six each
// way. The near edge is included and the far edge is not, which is why 47 is inked but 53 is
// clear.
TEST(DrawingCalls, PixelRectangleAroundAPointIsTwiceTheHalfSizeWide)
{
    Offscreen view(100, 100);
    ClearOpaqueBlack();
    VxOpenGL::glColor4f(1, 0, 0, 1);
    view.context->DrawPixelRectAroundDataCenter(VxPoint3d<double>(50, 40, 0), 3);
    auto frame = view.context->ReadPBuffer();
    ExpectInk(*frame,
              {{50, 40, true},
               {47, 37, true},
               {52, 42, true},
               {46, 40, false},
               {53, 40, false},
               {50, 36, false},
               {50, 43, false}},
              "pixel rectangle");
    // Scaled scene: the rectangle keeps its size in pixels, not in scene units.
    ClearOpaqueBlack();
    glMatrixMode(GL_MODELVIEW);
    // Under this scale the point (12.5, 10) lands on pixel (50, 40) again, so the same probes
    // hold. A size taken in scene units would be four times as large and ink (46, 40).
    glScaled(4, 4, 1);
    view.context->DrawPixelRectAroundDataCenter(VxPoint3d<double>(12.5, 10, 0), 3);
    glLoadIdentity();
    frame = view.context->ReadPBuffer();
    ExpectInk(*frame, {{50, 40, true}, {47, 37, true}, {46, 40, false}, {53, 40, false}},
              "pixel rectangle, scene scaled");
}

TEST(DrawingCalls, PixelCircleHasItsRadiusInPixels)
{
    Offscreen view(100, 100);
    ClearOpaqueBlack();
    VxOpenGL::glColor4f(1, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    // The centre (25, 25) lands on pixel (50, 50). Axes of length 3 taken as they are would give a
    // radius of 6 pixels, and the probe 7 pixels out at (57, 50) would stay clear.
    glScaled(2, 2, 1);
    // Axes of any length: the circle is made 10 pixels in radius on the screen.
    view.context->DrawPixelCircleAroundDataCenter(
        VxPoint3d<double>(25, 25, 0), VxPoint3d<double>(3, 0, 0), VxPoint3d<double>(0, 3, 0), 10);
    glLoadIdentity();
    auto frame = view.context->ReadPBuffer();
    ExpectInk(*frame,
              {{50, 50, true},
               {57, 50, true},
               {50, 42, true},
               {56, 56, true},  // 8.5 from the centre
               {62, 50, false}, // 12
               {58, 58, false}, // 11.3
               {50, 38, false}},
              "pixel circle");
}

TEST(DrawingCalls, ReadBackRunsTopRowFirstWhateverTheRowPadding)
{
    // 67 pixels a row: the image's rows are padded beyond what GL packs.
    for (long width : {64L, 67L}) {
        Offscreen view(width, 5);
        ClearOpaqueBlack();
        glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom, so y = 4 in a view five rows high is the top one and
        // must come back as image row 0.
        glScissor(0, 4, GLsizei(width), 1); // GL's top row
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // GL row 0 must come back as image row 4. Green differs from both other colours, so a
        // flipped or sideways shifted image cannot pass.
        glScissor(GLint(width - 1), 0, 1, 1); // bottom right
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        auto frame = view.context->ReadPBuffer();
        // Stops the test here on a wrong size, since the loops and probes below index pixels by
        // the requested width and height.
        ASSERT_EQ(frame->GetSize(), VxSize<long>(width, 5));
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(RenderTest::Rgba(*frame, x, 0), kRed) << width << ": " << x;
        EXPECT_EQ(RenderTest::Rgba(*frame, int(width - 1), 4), 0x00FF00FFu) << width;
        // The left neighbour of the green pixel and a pixel in the middle row must be untouched;
        // rows read with the wrong stride would smear colour into them.
        EXPECT_EQ(RenderTest::Rgba(*frame, int(width - 2), 4), kClear) << width;
        EXPECT_EQ(RenderTest::Rgba(*frame, 0, 2), kClear) << width;
    }
}

TEST(DrawingCalls, PickingSeveralKeepsEveryHitThatIsNotInfinitelyFar)
{
    Offscreen view(100, 100);
    VxOpenGLContext& ctx = *view.context;
    ctx.SetCameraDistance(50);
    auto drawScene = [&] { RenderTest::DrawPickingScene(ctx); };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        // The point picked, the value given for each object id, and the ids expected back in
        // ascending order. An infinite value refuses that object even where it is hit, while a
        // finite value does not add an object that is not under the point.
        long x, y;
        std::map<uint32_t, double> values;
        std::vector<unsigned long> expected;
    } cases[] = {
        {50, 50, {{11, 1}, {12, 2}, {13, 3}}, {11, 12, 13}}, // on the seam: all three
        {50, 50, {{11, 1}, {12, inf}, {13, 3}}, {11, 13}},   // the centre is refused
        {20, 50, {{11, inf}, {12, 1}, {13, 1}}, {}},         // the only hit is refused
        {80, 50, {{11, 1}, {12, 1}, {13, 1}}, {13}},
    };
    for (const Case& c : cases) {
        TableValues values(c.values);
        ctx.StartPicking(VxPoint<long>(c.x, c.y), VxSize<double>(4, 4));
        // The scene has to be drawn between StartPicking and EndPickingMultiple, and anew for each
        // case, because the hits come from that drawing.
        drawScene();
        std::vector<unsigned long> ids;
        ctx.EndPickingMultiple(ids, &values);
        // The order in which hits are returned is not part of what is tested, so they are sorted
        // to match the ascending expected lists.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.expected) << c.x << "," << c.y;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
