// The tiled offscreen render and floor shadows, drawn by Mesa.

#include "DocTestSupport.h"

#include "foundation/VxException.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "rendering/RenderingTestSupport.h"
#include "rendering/VxGL.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"

#include <array>
#include <cstring>
#include <memory>

using namespace doctest;

namespace {

// A flat rectangle of one colour in its cube; counts its draws.
class Patch : public Node
{
public:
    Patch(const VxCube<double>& cube, std::array<unsigned char, 3> color)
        : Node(cube), m_color(color)
    {}
    // The count rises by one for each traversal that reaches the patch, which is how the tests
    // tell the number of tiles and passes. The quad lies at z 0, and the base call at the end goes
    // on to the children.
    void Draw(VxOpenGLContext* context, int view) override
    {
        ++m_draws;
        glColor3ub(m_color[0], m_color[1], m_color[2]);
        glBegin(GL_QUADS);
        glVertex3d(m_cube.left, m_cube.top, 0);
        glVertex3d(m_cube.right, m_cube.top, 0);
        glVertex3d(m_cube.right, m_cube.bottom, 0);
        glVertex3d(m_cube.left, m_cube.bottom, 0);
        glEnd();
        GraphicalObject::Draw(context, view);
    }
    std::array<unsigned char, 3> m_color;
    int m_draws = 0;
};

// A 3 x 2 canvas: an upper band (reddish) over a lower band (bluish), both inset by 0.5.
struct Scene
{
    // The default member initialisers below run before this body, so canvas, upper and lower
    // already exist here. The scene holds one reference on the canvas and gives it back in the
    // destructor; after that the patch pointers must not be used.
    Scene()
    {
        canvas->AddRef();
        for (Patch* p : {upper, lower}) {
            canvas->InsertGraphicalObject(p, nullptr);
            p->SetContainer(canvas);
        }
    }
    ~Scene() { canvas->Release(); }
    // Both patches are visible children of the same canvas and are drawn in the same traversal, so
    // the count of one stands for the number of times the canvas was drawn.
    int Draws() const { return upper->m_draws; }

    Node* canvas = new Node(Cube(0, 0, 0, 3, 2, 0));
    // At 300 x 200 pixels a unit of the 3 x 2 canvas is 100 pixels. This band then covers x 50 to
    // 250 and y 50 to 100, and the lower one continues to y 150, which places the points the tests
    // sample.
    Patch* upper = new Patch(Cube(0.5, 0.5, 0, 2.5, 1.0, 0), {200, 40, 10});
    Patch* lower = new Patch(Cube(0.5, 1.0, 0, 2.5, 1.5, 0), {10, 60, 220});
};

// The model is taken by value, so the shared ms_RGB and ms_CMYK constants keep their own profile.
ImageModel WithProfile(ImageModel model, boost::shared_ptr<VxColorProfile> profile)
{
    model.SetColorProfile(profile);
    return model;
}

// Samples the image does not have stay 0. An RGB pixel therefore ends in 0, and the expected
// values for RGB images are written with that fourth zero.
std::array<int, 4> Sample(const VxImage& image, int x, int y)
{
    const unsigned char* p = image.GetPixel(x, y);
    std::array<int, 4> out{0, 0, 0, 0};
    for (int i = 0; i < image.GetSamplesPerPixel() && i < 4; ++i)
        out[size_t(i)] = p[i];
    return out;
}

class DrawOffscreenTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        rgb = VxColorProfileManager::GetInstance()->GetDefaultRGBProfile();
        cmyk = VxColorProfileManager::GetInstance()->GetDefaultCMYKProfile();
    }
    // The shared context is a singleton and outlives the test. Its render model goes back to the
    // default RGB profile so that a CMYK render does not affect the test that runs next.
    void TearDown() override
    {
        VxSharedOpenGLContext::GetInstance()->SetRenderModel(rgb, 0);
        DocumentTest::TearDown();
    }
    boost::shared_ptr<VxColorProfile> rgb;
    boost::shared_ptr<VxColorProfile> cmyk;
};

} // namespace

// Renders the same scene once through a 128 x 128 buffer in tiles and once in a single piece, then
// compares the two images byte for byte. A seam, a shifted tile or a badly clipped edge tile would
// show as a difference.
TEST_F(DrawOffscreenTest, TilesOfAnRgbRenderEqualOneTile)
{
    Scene scene;
    const ImageModel model = WithProfile(ImageModel::ms_RGB, rgb);
    VxImage tiled(VxSize<long>(300, 200), model, 0);
    VxImage whole(VxSize<long>(300, 200), model, 0);
    {
        RenderTest::Offscreen small(128, 128);
        scene.canvas->DrawOffscreen(small.context.get(), VxSize<long>(128, 128), tiled, nullptr, 0,
                                    0.0, 20.0, nullptr, nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(scene.Draws(), 6); // 3 x 2 tiles, the last 44 wide and 72 high
    {
        RenderTest::Offscreen large(300, 200);
        scene.canvas->DrawOffscreen(large.context.get(), VxSize<long>(300, 200), whole, nullptr, 0,
                                    0.0, 20.0, nullptr, nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The counter runs on from the tiled render: 6 tiles and then 1.
    EXPECT_EQ(scene.Draws(), 7);

    // Counts rows, not pixels: each comparison covers the 900 bytes of one row and adds 1 if any
    // of them differ.
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        differing += std::memcmp(tiled.GetRow(y), whole.GetRow(y), 300 * 3) != 0;
    EXPECT_EQ(differing, 0);

    // Scene y runs down: the upper band is drawn in the upper half; the margin is white.
    EXPECT_EQ(Sample(whole, 150, 75), (std::array<int, 4>{200, 40, 10, 0}));
    EXPECT_EQ(Sample(whole, 150, 125), (std::array<int, 4>{10, 60, 220, 0}));
    EXPECT_EQ(Sample(whole, 10, 10), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(Sample(whole, 299, 199), (std::array<int, 4>{255, 255, 255, 0}));
}

TEST_F(DrawOffscreenTest, CmykRendersEachTileTwiceIntoItsOwnSamples)
{
    Scene scene;
    VxImage image(VxSize<long>(300, 200), WithProfile(ImageModel::ms_CMYK, cmyk), 0);
    RenderTest::Offscreen view(128, 128);
    scene.canvas->DrawOffscreen(view.context.get(), VxSize<long>(128, 128), image, nullptr, 0, 0.0,
                                20.0, nullptr, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // 3 x 2 tiles, each drawn in two passes, make 12.
    EXPECT_EQ(scene.Draws(), 12);
    // The first pass brings cyan, magenta and yellow, the second black from the same colour.
    EXPECT_EQ(Sample(image, 150, 75), (std::array<int, 4>{200, 40, 10, 200}));
    // In both bands the black sample equals the red the patch was drawn in: 200 above and 10 here.
    EXPECT_EQ(Sample(image, 150, 125), (std::array<int, 4>{10, 60, 220, 10}));
    // The margin has no ink in CMYK, hence zeros where the RGB render gives 255.
    EXPECT_EQ(Sample(image, 10, 10), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(DrawOffscreenTest, ARectangleIsRenderedAloneInOneTile)
{
    Scene scene;
    const ImageModel model = WithProfile(ImageModel::ms_RGB, rgb);
    VxImage image(VxSize<long>(300, 200), model, 0);
    // Row 0 lies outside the rectangle, yet it is expected to be zero afterwards. The call thus
    // clears the whole image first, not just the part it renders.
    std::memset(image.GetRow(0), 0x5A, 300 * 3);
    // Right and bottom are exclusive: x and y run from 10 to 19, which gives the 100 pixels
    // counted below. The bands start at pixel 50, so all of them are white margin.
    VxRect<long> rect(10, 10, 20, 20);
    RenderTest::Offscreen view(128, 128);
    scene.canvas->DrawOffscreen(view.context.get(), VxSize<long>(128, 128), image, &rect, 0, 0.0,
                                20.0, nullptr, nullptr);
    EXPECT_EQ(scene.Draws(), 1);
    int outsideNonZero = 0;
    int insideWhite = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const auto s = Sample(image, x, y);
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            if (inside)
                insideWhite += s == std::array<int, 4>{255, 255, 255, 0};
            else
                outsideNonZero += s != std::array<int, 4>{0, 0, 0, 0};
        }
    EXPECT_EQ(outsideNonZero, 0);
    EXPECT_EQ(insideWhite, 100);
}

// Each bad argument must be refused before anything is cleared or drawn. An accepted call clears
// the image, so the fill value surviving at pixel 0, 0 shows that the checks come first.
TEST_F(DrawOffscreenTest, RefusedCallsLeaveTheImageUntouched)
{
    Scene scene;
    VxImage image(VxSize<long>(300, 200), WithProfile(ImageModel::ms_RGB, rgb), 0);
    image.Clear(0x5A);
    RenderTest::Offscreen view(128, 128);
    Node flat(Cube(0, 0, 0, 3, 0, 0)); // no height
    VxRect<long> outside(290, 190, 310, 200);
    VxRect<long> reversed(20, 20, 10, 30);
    struct Case
    {
        const char* what;
        GraphicalObject* object;
        VxSize<long> tile;
        VxRect<long>* rect;
    };
    // One broken condition per case, with the other arguments valid: a right edge of 310 in an
    // image 300 wide, a left edge of 20 beyond a right edge of 10, a tile 256 wide for a buffer of
    // 128, a tile of width 0, and a cube whose top equals its bottom.
    const Case cases[] = {
        {"rect beyond the image", scene.canvas, {128, 128}, &outside},
        {"empty rect", scene.canvas, {128, 128}, &reversed},
        {"tile larger than the buffer", scene.canvas, {256, 128}, nullptr},
        {"empty tile", scene.canvas, {0, 128}, nullptr},
        {"object without height", &flat, {128, 128}, nullptr},
    };
    for (const Case& c : cases) {
        try {
            c.object->DrawOffscreen(view.context.get(), c.tile, image, c.rect, 0, 0.0, 20.0,
                                    nullptr, nullptr);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR) << c.what;
        }
        EXPECT_EQ(Sample(image, 0, 0), (std::array<int, 4>{0x5A, 0x5A, 0x5A, 0})) << c.what;
    }
    EXPECT_EQ(scene.Draws(), 0);
}

TEST_F(DrawOffscreenTest, ShadowsAreReadBackInThePreferenceColour)
{
    Root root;
    auto* object = new Node(Cube(0, 0, -1, 4, 2, 1));
    root.Adopt(object);
    RenderTest::Offscreen view(64, 64);
    // Looking down onto the floor: scene z becomes screen y.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-8, 8, -8, 8, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(-90, 1, 0, 0);

    struct Case
    {
        bool preference;
        bool selected;
        std::array<int, 3> expected;
    };
    // The cases without a preference must come first, because a colour once set stays for the
    // later ones. 16-bit values are scaled to bytes, 20000 / 257 being about 78. A selected
    // object's shadow is twice as bright and stops at 255: 78, 156, 39 becomes 156, 255, 78. The
    // default yellow is already at its limits and looks the same either way.
    const Case cases[] = {
        {false, true, {255, 255, 0}},
        {false, false, {255, 255, 0}},
        {true, true, {156, 255, 78}},
        {true, false, {78, 156, 39}},
    };
    for (const Case& c : cases) {
        if (c.preference)
            Preferences::GetInstance().SetColor(L"Pref_ShadowsColor",
                                                VxRGBColor(20000, 40000, 10000));
        object->m_selected = c.selected;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        root.DrawShadow(view.context.get(), 0.0, 0, false);
        unsigned char pixel[3] = {0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The projection gives 4 pixels per unit, so the centre of pixel 40, 32 is at x 2.125 and
        // z 0.125. That is inside the object's footprint of x 0 to 4 and z -1 to 1.
        glReadPixels(40, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], c.expected[size_t(i)], 1)
                << "preference " << c.preference << " selected " << c.selected << " sample " << i;
        // Drawing the shadow must leave white as the current colour. Blue is below 255 in all four
        // cases, so a shadow colour left behind would be noticed here.
        GLfloat color[4];
        glGetFloatv(GL_CURRENT_COLOR, color);
        EXPECT_EQ(color[0], 1.0f);
        EXPECT_EQ(color[2], 1.0f);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Preferences are a singleton as well, so the yellow expected by the first cases is put back
    // for later tests.
    Preferences::GetInstance().SetColor(L"Pref_ShadowsColor", VxRGBColor(65535, 65535, 0));
}

namespace {

// Notes its name and the model-view stack depth when drawn.
class Probe : public Node
{
public:
    Probe(std::string& log, char name) : m_log(log), m_name(name) {}
    // Adds two characters per draw, the name and one digit. The digit is readable for depths up to
    // 9. The entry is written before the base call, so a parent stands ahead of its children in
    // the log.
    void Draw(VxOpenGLContext* context, int view) override
    {
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        m_log += m_name;
        m_log += char('0' + depth);
        GraphicalObject::Draw(context, view);
    }
    std::string& m_log;
    char m_name;
};

} // namespace

TEST_F(DrawOffscreenTest, DrawingSkipsHiddenSubtreesAndRunsFromTheLastChild)
{
    RenderTest::Offscreen view(8, 8);
    std::string log;
    Node parent;
    Probe* a = new Probe(log, 'a');
    Probe* b = new Probe(log, 'b');
    Probe* c = new Probe(log, 'c');
    for (Probe* p : {a, b, c})
        parent.InsertGraphicalObject(p, nullptr);
    auto* underB = new Probe(log, 'x');
    b->InsertGraphicalObject(underB, nullptr);
    // Hiding b must also drop its child x, though x itself stays visible.
    b->m_visible = false;
    auto* underC = new Probe(log, 'y');
    c->InsertGraphicalObject(underC, nullptr);
    c->SetLocationMatrix([] {
        VxMatrix4x4 m;
        m.Translate(1, 0, 0, true);
        return m;
    }());

    // An identity placement pushes nothing; c's own placement is pushed for its children.
    parent.Draw(view.context.get(), 0);
    // c is drawn at depth 1, its child y at depth 2 under c's pushed matrix, and a at depth 1
    // again after the pop. Neither b nor x appears.
    EXPECT_EQ(log, "c1y2a1");
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
