// A 2D-to-3D layer of two sub-layers drawn offscreen in each way the panes ask for: flat, in
// depth with a tinted selection, in separation mode with the boundary between the sub-layers,
// and with the dashed pixel selection; picked through the selection buffer; and the shadow
// strips and outlines of its sub-layers. Every render is kept as a PNG beside the test run.

#include "test_layer_support.h"
#include "ArtefactFolder.h"

#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "serialization/Preferences.h"

#include <QImage>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace layertest;
using Colour = std::array<int, 3>;

constexpr Colour kGrey{128, 128, 128};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kWhite{255, 255, 255};

class LayerDrawTest : public LayerTest
{
protected:
    static constexpr long kView = 64;

    // A grey 16 x 16 picture whose left half is a red sub-layer and right half a blue one.
    void SetUp() override
    {
        LayerTest::SetUp();
        m_picture = MakeImage(16, 16, ImageModel::ms_RGB, [](int, int) {
            return std::vector<unsigned char>{128, 128, 128};
        });
        m_left = MakeImage(8, 16, ImageModel::ms_RGB, [](int, int) {
            return std::vector<unsigned char>{255, 0, 0};
        });
        m_right = MakeImage(8, 16, ImageModel::ms_RGB, [](int, int) {
            return std::vector<unsigned char>{0, 0, 255};
        });
        m_layer = Add(
            {m_picture.get(), m_left.get(), m_right.get()},
            {VxRect<long>(0, 0, 16, 16), VxRect<long>(0, 0, 8, 16), VxRect<long>(8, 0, 16, 16)});
        ASSERT_NE(m_layer, nullptr);
        ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2);
        SetDepth(m_layer, 0, 0.0f);
        SetDepth(m_layer, 1, 0.0f);
        m_layer->UpdateMultiLabelImage(nullptr);
        m_layer->UpdateDrawOrder();
        m_layer->UpdateLayerBoundariesSegments();
    }

    void TearDown() override
    {
        m_view.reset();
        LayerTest::TearDown();
    }

    // The layer's box filling the view, over a green background.
    void PrepareView(std::initializer_list<long> flags)
    {
        m_view.reset(new VxOpenGLContext(true));
        m_view->SetCurrent();
        m_view->SetPBuffer(VxSize<long>(kView, kView));
        for (long flag : flags)
            m_view->SetModeBit(flag, true);
        glViewport(0, 0, kView, kView);
        const VxCube<double> box = m_layer->GetRelativeBoundingCube(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(box.left, box.right, box.bottom, box.top, -100, 100);
        m_view->ProjectionMatrixChanged();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    boost::shared_ptr<VxImage> Render(const std::string& name, std::initializer_list<long> flags)
    {
        PrepareView(flags);
        const uint32_t before = m_view->GetModeFlags();
        {
            VxOpenGLMutex lock;
            m_layer->Draw(m_view.get(), 0);
        }
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The layer lends the selection flag to its sub-layers and gives it back.
        EXPECT_EQ(m_view->GetModeFlags(), before);
        boost::shared_ptr<VxImage> image = m_view->ReadPBuffer();
        Keep(name, *image);
        return image;
    }

    static void Keep(const std::string& name, const VxImage& image)
    {
        namespace fs = std::filesystem;
        const fs::path folder = vxtest::ArtefactFolder();
        QImage out(static_cast<int>(image.GetWidth()), static_cast<int>(image.GetHeight()),
                   QImage::Format_RGB888);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const unsigned char* p = image.GetPixel(x, y);
                out.setPixel(x, y, qRgb(p[0], p[1], p[2]));
            }
        EXPECT_TRUE(
            out.save(QString::fromStdString((folder / ("layer-" + name + ".png")).string())));
    }

    static Colour At(const VxImage& image, int x, int y)
    {
        const unsigned char* p = image.GetPixel(x, y);
        return {p[0], p[1], p[2]};
    }

    // Red pixels along one row of the view, between two columns.
    static int RedRun(const VxImage& image, int y, int from, int to)
    {
        int count = 0;
        for (int x = from; x < to; ++x)
            count += At(image, x, y) == kRed;
        return count;
    }

    // Red pixels down one column of the view.
    static int RedColumn(const VxImage& image, int x)
    {
        int count = 0;
        for (int y = 0; y < kView; ++y)
            count += At(image, x, y) == kRed;
        return count;
    }

    // The sub-layer that holds the picture's pixel (x, 0).
    int SubLayerAt(int x) const
    {
        for (int i = 0; i < m_layer->GetNumberOfGraphicalObjects(); ++i)
            if (*Alpha(m_layer, i)->GetPixel(x, 0) != 0)
                return i;
        return -1;
    }

    void SelectPixels(VxRect<long> r)
    {
        auto mask = boost::make_shared<VxImage>(VxSize<long>(16, 16), ImageModel::ms_GRAY, 0);
        mask->Clear(0);
        for (long y = r.top; y < r.bottom; ++y)
            for (long x = r.left; x < r.right; ++x)
                *mask->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) = 255;
        m_layer->SetSelectionMask(mask);
    }

    std::unique_ptr<VxImage> m_picture, m_left, m_right;
    GraphicalObject2DTo3D* m_layer = nullptr;
    std::unique_ptr<VxOpenGLContext> m_view;
};

TEST_F(LayerDrawTest, FlatPictureOrSubLayersByTheModeFlags)
{
    struct Case
    {
        const char* name;
        std::initializer_list<long> flags;
        Colour left, right;
    };
    const Case cases[] = {
        {"document", {1}, kRed, kBlue},
        {"depth", {32}, kRed, kBlue},
        {"flat", {4}, kGrey, kGrey},
        {"flat-in-separation", {4, 16, 64}, kGrey, kGrey},
    };
    boost::shared_ptr<VxImage> image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image = Render(c.name, c.flags);
        EXPECT_EQ(At(*image, 8, 20), c.left);
        EXPECT_EQ(At(*image, 56, 44), c.right);
    }
    // A hidden sub-layer is not drawn; the other stays.
    m_layer->GetGraphicalObject(SubLayerAt(12))->m_visible = false;
    image = Render("hidden-right", {1});
    EXPECT_EQ(At(*image, 8, 20), kRed);
    EXPECT_EQ(At(*image, 56, 44), kGreen);
    m_layer->GetGraphicalObject(SubLayerAt(12))->m_visible = true;
    m_layer->GetGraphicalObject(SubLayerAt(2))->m_visible = false;
    image = Render("hidden-left", {1});
    EXPECT_EQ(At(*image, 8, 20), kGreen);
    EXPECT_EQ(At(*image, 56, 44), kBlue);
}

TEST_F(LayerDrawTest, LayerWithoutSubLayersDrawsItsPictureWhateverTheFlags)
{
    auto picture = MakeImage(16, 16, ImageModel::ms_RGB, [](int, int) {
        return std::vector<unsigned char>{60, 90, 120};
    });
    GraphicalObject2DTo3D* plain = Add({picture.get()}, {VxRect<long>(0, 0, 16, 16)});
    ASSERT_NE(plain, nullptr);
    while (plain->GetNumberOfGraphicalObjects() > 0)
        ASSERT_TRUE(plain->RemoveGraphicalObject(plain->GetGraphicalObject(0)));
    m_layer = plain;
    for (long flag : {1L, 16L, 32L}) {
        SCOPED_TRACE(flag);
        auto image = Render("no-sub-layers", {flag});
        EXPECT_EQ(At(*image, 32, 32), (Colour{60, 90, 120}));
        EXPECT_EQ(At(*image, 2, 61), (Colour{60, 90, 120}));
    }
}

TEST_F(LayerDrawTest, SelectedSubLayerIsTintedInDepthMode)
{
    m_layer->GetGraphicalObject(SubLayerAt(2))->m_selected = true;
    auto image = Render("depth-selected", {32});
    const Colour tinted = At(*image, 8, 20);
    // Default selection colour blue at 0.3 over the red sub-layer.
    EXPECT_NEAR(tinted[0], 178, 2);
    EXPECT_NEAR(tinted[1], 0, 2);
    EXPECT_NEAR(tinted[2], 77, 2);
    EXPECT_EQ(At(*image, 56, 44), kBlue);
}

TEST_F(LayerDrawTest, SeparationModeDrawsTheBoundaryBetweenSubLayers)
{
    auto image = Render("separation", {16});
    // The picture's middle column, at view column 32, three pixels wide by default.
    int white = 0;
    for (int x = 28; x < 36; ++x)
        white += At(*image, x, 30) == kWhite;
    EXPECT_GE(white, 2);
    EXPECT_LE(white, 4);
    EXPECT_EQ(At(*image, 8, 30), kRed);
    EXPECT_EQ(At(*image, 56, 30), kBlue);

    // Without flag 16 there is no boundary.
    image = Render("depth-no-boundary", {32});
    for (int x = 28; x < 36; ++x)
        EXPECT_NE(At(*image, x, 30), kWhite) << x;

    // Thickness and colour come from the preferences.
    Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_LayerBoundaryThickness", 7.0);
    Preferences::GetInstance().SetColor(L"Pref_LayerBoundaryColor", VxRGBColor(0, 65535, 65535));
    image = Render("separation-thick", {16});
    int cyan = 0;
    for (int x = 24; x < 40; ++x)
        cyan += At(*image, x, 30) == (Colour{0, 255, 255});
    EXPECT_GE(cyan, 6);
    EXPECT_LE(cyan, 8);
}

TEST_F(LayerDrawTest, SeparationModeWithoutBoundariesDrawsNothingMore)
{
    // One sub-layer covering the picture: no boundary anywhere, even with a thick, bright one.
    m_layer = Add({m_picture.get(), m_picture.get()},
                  {VxRect<long>(0, 0, 16, 16), VxRect<long>(0, 0, 16, 16)});
    ASSERT_NE(m_layer, nullptr);
    ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 1);
    m_layer->UpdateLayerBoundariesSegments();
    ASSERT_EQ(m_layer->GetLayerBoundaryVertices(), nullptr);
    Preferences::GetInstance().SetFeatureValueT<double>(L"Pref_LayerBoundaryThickness", 7.0);
    Preferences::GetInstance().SetColor(L"Pref_LayerBoundaryColor", VxRGBColor(0, 65535, 65535));

    const auto plain = Render("one-sub-layer", {});
    const auto separation = Render("one-sub-layer-separation", {16});
    for (int y = 0; y < kView; ++y)
        for (int x = 0; x < kView; ++x)
            ASSERT_EQ(At(*separation, x, y), At(*plain, x, y)) << x << "," << y;
    EXPECT_EQ(At(*separation, 32, 32), kGrey);
}

TEST_F(LayerDrawTest, SelectionDisplayShowsPixelSelectionOrSubLayerOutlines)
{
    // Nothing selected at all: nothing on top.
    auto image = Render("selection-empty", {64, 1});
    EXPECT_EQ(RedRun(*image, 16, 0, 64), 32); // the red sub-layer only
    EXPECT_EQ(At(*image, 48, 16), kBlue);

    // A pixel selection of the middle quarter: a dashed red square over the blue half too.
    SelectPixels({4, 4, 12, 12});
    ASSERT_FALSE(m_layer->GetSelectionContour().empty());
    image = Render("selection-contour", {64, 1});
    const int dashes = RedRun(*image, 16, 34, 48);
    EXPECT_GT(dashes, 3);  // drawn on the blue half
    EXPECT_LT(dashes, 14); // and dashed
    EXPECT_EQ(At(*image, 56, 56), kBlue);

    // A selected sub-layer draws its outline instead, even when hidden: with both halves
    // hidden, its dashes run down the boundary between them over the background.
    GraphicalObject* right = m_layer->GetGraphicalObject(SubLayerAt(12));
    right->m_selected = true;
    right->m_visible = false;
    m_layer->GetGraphicalObject(SubLayerAt(2))->m_visible = false;
    image = Render("selection-outline", {64, 1});
    EXPECT_EQ(RedRun(*image, 16, 34, 48), 0); // no pixel-selection contour
    const int outline = RedColumn(*image, 31) + RedColumn(*image, 32);
    EXPECT_GT(outline, 16);
    EXPECT_LT(outline, 64);
    right->m_selected = false;
    image = Render("selection-none-hidden", {64, 1});
    EXPECT_LE(RedColumn(*image, 31) + RedColumn(*image, 32), 4); // where the contour crosses
}

TEST_F(LayerDrawTest, PickingAnswersTheSubLayersNotTheLayer)
{
    const int left = SubLayerAt(2), right = SubLayerAt(12);
    auto pick = [&](long x, std::initializer_list<long> flags) {
        PrepareView(flags);
        m_view->StartPicking(VxPoint<long>(x, kView / 2), VxSize<double>(2, 2));
        m_view->ProjectionMatrixChanged();
        {
            VxOpenGLMutex lock;
            m_layer->Draw(m_view.get(), 0);
        }
        std::vector<unsigned long> ids;
        m_view->EndPickingBasic(ids);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    auto id = [](const GraphicalObject* o) {
        return static_cast<unsigned long>(o->GetGraphicalObjectID());
    };
    const unsigned long leftId = id(m_layer->GetDepthObject(left));
    const unsigned long rightId = id(m_layer->GetDepthObject(right));

    // Sub-layers answer with their own names, whichever the pane then takes.
    for (const unsigned long found : pick(12, {1}))
        EXPECT_TRUE(found == leftId || found == rightId) << found;
    m_layer->GetGraphicalObject(right)->m_visible = false;
    EXPECT_EQ(pick(12, {1}), std::vector<unsigned long>{leftId});
    m_layer->GetGraphicalObject(right)->m_visible = true;
    m_layer->GetGraphicalObject(left)->m_visible = false;
    EXPECT_EQ(pick(52, {1}), std::vector<unsigned long>{rightId});
    // Drawn flat, the layer itself is what is under the point.
    EXPECT_EQ(pick(52, {4}), std::vector<unsigned long>{id(m_layer)});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Shadows seen from above: view x is the layer's x over [-0.5, 1.5], view y its depth over
// [-1, 1]; drawn without blending so that the last strip's colour shows as it is.
TEST_F(LayerDrawTest, ShadowStripsTakeTheShadowColourDoubledWhenSelected)
{
    m_layer->SetLocationMatrix(VxMatrix4x4());
    auto shadow = [&](const std::string& name, bool mark) {
        PrepareView({32});
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-0.5, 1.5, 1, -1, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        const double fromAbove[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        glLoadMatrixd(fromAbove);
        {
            VxOpenGLMutex lock;
            m_layer->DrawShadow(m_view.get(), 0.0, 0, mark);
        }
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        boost::shared_ptr<VxImage> image = m_view->ReadPBuffer();
        Keep(name, *image);
        return image;
    };
    DepthObject* last = m_layer->GetDepthObject(1);
    struct Case
    {
        const char* name;
        bool preference, selected;
        Colour strip;
    };
    const Case cases[] = {
        {"shadow-default", false, false, {255, 255, 0}},
        {"shadow-default-selected", false, true, {255, 255, 0}},
        {"shadow-dim", true, false, {128, 64, 0}},
        {"shadow-dim-selected", true, true, {255, 128, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.preference)
            Preferences::GetInstance().SetColor(L"Pref_ShadowsColor", VxRGBColor(32768, 16384, 0));
        last->m_selected = c.selected;
        auto image = shadow(c.name, false);
        const Colour centre = At(*image, 32, 32);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(centre[k], c.strip[k], 1) << k;
        EXPECT_EQ(At(*image, 32, 4), kGreen); // far from the strips' depth
    }

    // The mark of a selected sub-layer: a dashed line beyond its owner's sides.
    auto marked = shadow("shadow-marked", true);
    int dashes = 0;
    for (int x = 0; x < 10; ++x)
        for (int y = 30; y < 35; ++y)
            dashes += At(*marked, x, y) == (Colour{255, 255, 69});
    EXPECT_GT(dashes, 0);
    last->m_selected = false;
    auto unmarked = shadow("shadow-unmarked", true);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(At(*unmarked, x, 32), kGreen) << x;
}

// The strips of the sub-layers lie where the layer's own placement puts the layer: along its
// placed width, at its placed depth, on the floor under it. Seen from above as above; the
// selected last sub-layer's bright strip is drawn over the layer's dim one.
TEST_F(LayerDrawTest, ShadowStripsFollowTheLayersPlacement)
{
    Preferences::GetInstance().SetColor(L"Pref_ShadowsColor", VxRGBColor(32768, 16384, 0));
    m_layer->GetDepthObject(1)->m_selected = true;
    const Colour bright{255, 128, 0};
    VxMatrix4x4 movedAndScaled;
    movedAndScaled.Scale(0.5, 1.0, 1.0, true);
    movedAndScaled.Translate(0.5, 0.0, 0.5, true); // x 0.25..0.75 or 0.5..1, either way
    VxMatrix4x4 turned;
    turned.RotateAroundZAxis(std::acos(-1.0), true); // x -1..0
    struct Probe
    {
        int x, y;
        Colour colour;
    };
    struct Case
    {
        const char* name;
        VxMatrix4x4 placement;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"identity", VxMatrix4x4(), {{32, 32, bright}, {12, 32, kGreen}, {32, 48, kGreen}}},
        {"moved-scaled",
         movedAndScaled,
         {{36, 48, bright}, {19, 48, kGreen}, {36, 32, kGreen}, {24, 32, kGreen}}},
        {"turned", turned, {{8, 32, bright}, {32, 32, kGreen}, {40, 32, kGreen}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_layer->SetLocationMatrix(c.placement);
        PrepareView({32});
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-0.5, 1.5, 1, -1, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        const double fromAbove[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        glLoadMatrixd(fromAbove);
        {
            VxOpenGLMutex lock;
            m_layer->DrawShadow(m_view.get(), 0.0, 0, false);
        }
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        boost::shared_ptr<VxImage> image = m_view->ReadPBuffer();
        Keep(std::string("shadow-placed-") + c.name, *image);
        for (const Probe& p : c.probes) {
            const Colour at = At(*image, p.x, p.y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(at[k], p.colour[k], 1) << p.x << "," << p.y << " channel " << k;
        }
    }
}

} // namespace
