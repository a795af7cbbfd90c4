// Texture names, uploads and the call recorder.

#include "RenderingTestSupport.h"

#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <gtest/gtest.h>

namespace {

using RenderTest::Offscreen;

std::vector<unsigned long> Gen(long n)
{
    std::vector<unsigned long> names(static_cast<size_t>(n));
    VxOpenGL::glGenTextures(n, names.data());
    return names;
}

void Delete(std::vector<unsigned long> names)
{
    VxOpenGL::glDeleteTextures(static_cast<long>(names.size()), names.data());
}

TEST(TextureNames, FreedNamesAreReusedFromTheLowestAndStrangersRefused)
{
    Offscreen view(4, 4);
    const unsigned long before = VxOpenGL::GetTexturesVecSize();
    auto first = Gen(1);
    auto rest = Gen(3);
    // Names start at the lowest free slot above 0.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GE(first[0], 1u);
    Delete({rest[0]});
    auto three = Gen(3);
    EXPECT_EQ(three[0], rest[0]);
    EXPECT_GT(three[1], rest[2]);
    EXPECT_EQ(three[2], three[1] + 1);

    EXPECT_EQ(VxOpenGL::GetTextureObject(0), nullptr);
    EXPECT_EQ(VxOpenGL::GetTextureObject(1000000), nullptr);
    Delete({first[0]});
    EXPECT_EQ(VxOpenGL::GetTextureObject(first[0]), nullptr);
    VxOpenGL::glGenTextures(0, nullptr);
    VxOpenGL::glGenTextures(-2, nullptr);
    // Names never handed out, and a name freed twice, are refused without harm.
    const unsigned long size = VxOpenGL::GetTexturesVecSize();
    Delete({0, 1000000, first[0], size});
    EXPECT_EQ(VxOpenGL::GetTexturesVecSize(), size);
    EXPECT_NE(VxOpenGL::GetTextureObject(three[1]), nullptr);

    // Parameters reach only a tiled texture bound on the current unit.
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, three[1]);
    VxOpenGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(VxOpenGL::GetTextureObject(three[1])->GetMinFilter(), GLenum(GL_LINEAR));
    EXPECT_EQ(VxOpenGL::GetTextureObject(three[2])->GetMinFilter(), GLenum(GL_NEAREST));
    EXPECT_EQ(VxOpenGL::GetEnvTexture(0), VxOpenGL::GetTextureObject(three[1]));
    EXPECT_EQ(VxOpenGL::GetEnvTexture(32), nullptr);
    EXPECT_EQ(VxOpenGL::GetEnvTexture(-1), nullptr);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    Delete({rest[1], rest[2], three[0], three[1], three[2]});
    EXPECT_GE(VxOpenGL::GetTexturesVecSize(), before);
}

TEST(TextureNames, UnitsBeyondTheTablesAreRefused)
{
    Offscreen view(4, 4);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + 1);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + 32);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + 1000);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0 - 1);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0 + 1);
    VxOpenGL::glMultiTexCoord2dARB(GL_TEXTURE0 + 40, 0.5, 0.5); // dropped, no GL error
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    EXPECT_LE(VxOpenGL::GetMaxTextureUnits(), VxOpenGL::kMaxTextureUnits);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Uploads, FormatsFollowTheModel)
{
    struct Case
    {
        ImageModel model;
        bool alphaOnly;
        GLenum internal, format, type;
    } cases[] = {
        {ImageModel(ImageModel::kGray, ImageModel::kNoAlpha), true, GL_ALPHA, GL_ALPHA,
         GL_UNSIGNED_BYTE},
        {ImageModel(ImageModel::kGray, ImageModel::kAlphaLast), true, GL_ALPHA, GL_ALPHA,
         GL_UNSIGNED_BYTE},
        {ImageModel(ImageModel::kGray, ImageModel::kNoAlpha), false, GL_LUMINANCE, GL_LUMINANCE,
         GL_UNSIGNED_BYTE},
        {ImageModel(ImageModel::kGray, ImageModel::kAlphaLast), false, GL_LUMINANCE_ALPHA,
         GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
        {ImageModel::ms_RGB, true, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
        {ImageModel::ms_ARGB, false, GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8},
        {ImageModel(ImageModel::kRGB, ImageModel::kSkipFirst), false, GL_RGBA, GL_BGRA,
         GL_UNSIGNED_INT_8_8_8_8},
        {ImageModel::ms_RGBA, false, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
        {ImageModel::ms_CMYK, false, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
        {ImageModel(), false, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
    };
    for (const Case& c : cases) {
        unsigned long i = 0, f = 0, t = 0;
        VxOpenGL::ImageModelToGLFormats(c.model, &i, &f, &t, c.alphaOnly);
        EXPECT_EQ(i, c.internal);
        EXPECT_EQ(f, c.format);
        EXPECT_EQ(t, c.type);
    }
    unsigned long onlyFormat = 0;
    VxOpenGL::ImageModelToGLFormats(ImageModel::ms_RGB, nullptr, &onlyFormat, nullptr, false);
    EXPECT_EQ(onlyFormat, GLenum(GL_RGB));
}

TEST(Uploads, AlphaFirstAndOddStridesArriveIntact)
{
    Offscreen view(4, 4);
    struct Case
    {
        ImageModel model;
        long width;
    } cases[] = {{ImageModel::ms_ARGB, 4}, {ImageModel::ms_RGB, 5}, {ImageModel::ms_RGB, 4}};
    for (const Case& c : cases) {
        VxImage image(VxSize<long>(c.width, 2), c.model, 0);
        const int ps = c.model.GetWidthInBytes(1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int b = 0; b < ps; ++b)
                    image.GetPixel(x, y)[b] = static_cast<unsigned char>(10 * y + x + 60 * b);
        GLuint name = 0;
        glGenTextures(1, &name);
        VxOpenGL::LoadGlReadyImageToOpenGL(&image, name, false, false);
        std::vector<unsigned char> back(static_cast<size_t>(c.width) * 2 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        const int colour0 = c.model.GetAlphaPosInt() == 0 ? 1 : 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x) {
                const unsigned char* p = &back[(static_cast<size_t>(y) * c.width + x) * 4];
                EXPECT_EQ(p[0], image.GetPixel(x, y)[colour0]) << x << "," << y;
                EXPECT_EQ(p[2], image.GetPixel(x, y)[colour0 + 2]) << x << "," << y;
                if (colour0 == 1) {
                    EXPECT_EQ(p[3], image.GetPixel(x, y)[0]);
                }
            }
        glDeleteTextures(1, &name);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A tiled texture of w × h on unit `unit`, enabled for drawing.
unsigned long TiledOnUnit(int unit, long w, long h)
{
    auto image = RenderTest::Pattern(w, h);
    unsigned long name = 0;
    VxOpenGL::glGenTextures(1, &name);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0 + unit);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    VxOpenGL::InitTexture(image.get(), false, nullptr);
    glEnable(GL_TEXTURE_2D);
    return name;
}

void Quad(float x0, float y0, float x1, float y1, int units)
{
    VxOpenGL::glBegin(GL_QUADS);
    const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto& c : corners) {
        for (int u = 0; u < units; ++u)
            VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE0 + u, c[2], c[3]);
        VxOpenGL::glVertex3f(c[0], c[1], 0);
    }
    VxOpenGL::glEnd();
}

// The start of a tile-spanning draw under the alpha test in a 64 x 64 view: the stencil
// cleared to stencil, a texture one row of two tiles replacing the colour on unit 0 (cube set
// to its extent) and the alpha test letting through alpha over 0.5. Returns the texture.
unsigned long TwoTilesUnderTheAlphaTest(long tile, int stencil, VxCube<double>& cube)
{
    glClearColor(0, 0, 0, 0);
    glClearStencil(stencil);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const unsigned long name = TiledOnUnit(0, tile + 10, 10);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    cube.right = static_cast<double>(tile + 10);
    cube.bottom = 10;
    return name;
}

// How many pixels of the 64 x 64 view were drawn (alpha not zero).
long DrawnPixels()
{
    std::vector<unsigned char> pixels(64 * 64 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    long drawn = 0;
    for (size_t i = 3; i < pixels.size(); i += 4)
        drawn += pixels[i] != 0 ? 1 : 0;
    return drawn;
}

void DeleteBound(unsigned long name)
{
    glDisable(GL_TEXTURE_2D);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Recorder, ReplaysOncePerTileCombinationAndCullsOffscreenPrimitives)
{
    VxOpenGLMutex lock;
    Offscreen view(64, 64);
    VxCube<double> cube;
    cube.right = 64;
    cube.bottom = 64;
    // The tile size is only known once the texture code has asked GL for its limits.
    VxOpenGLTexture::InitVxOpenGLTexture();
    const long tile = VxOpenGLTexture::GetTileSize().width;

    // Untextured: once, without the stencil pass.
    VxOpenGL::PrepareForRenderFullTexture(cube, 0);
    Quad(0, 0, 64, 64, 0);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    EXPECT_FALSE(VxOpenGL::GetLastStencilPass());

    // Missing the viewport: nothing at all; touching its edge: drawn.
    VxOpenGL::glColor4f(1, 0, 0, 1);
    Quad(100, 100, 120, 120, 0);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 0);
    Quad(64, 10, 80, 20, 0);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    // Larger than the viewport with every vertex outside: drawn.
    Quad(-50, -50, 200, 200, 0);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    // No vertex: nothing.
    VxOpenGL::glBegin(GL_QUADS);
    VxOpenGL::glEnd();
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 0);

    // Unit 0 spans 2 × 1 tiles, unit 1 spans 3 × 2: 12 passes after one stencil pass.
    const unsigned long a = TiledOnUnit(0, tile + 10, 10);
    const unsigned long b = TiledOnUnit(1, 2 * tile + 10, tile + 10);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    // The quad covers a 64-pixel area, so the finest level is chosen for neither; draw the
    // image at full size instead.
    cube.right = 3 * tile;
    cube.bottom = 3 * tile;
    VxOpenGL::PrepareForRenderFullTexture(cube, 0);
    VxOpenGL::SetTileCulling(false);
    Quad(0, 0, 3 * tile, 3 * tile, 2);
    VxOpenGL::SetTileCulling(true);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 12);
    EXPECT_TRUE(VxOpenGL::GetLastStencilPass());
    // Culled, the 64-pixel view shows only the first tile of each unit: one pass, and no
    // marking pass with the depth test off.
    VxOpenGL::PrepareForRenderFullTexture(cube, 0);
    Quad(0, 0, 3 * tile, 3 * tile, 2);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    EXPECT_FALSE(VxOpenGL::GetLastStencilPass());

    // One tile on the only tiled unit: once, no stencil.
    VxOpenGL::glActiveTextureARB(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    cube.right = 64;
    cube.bottom = 64;
    VxOpenGL::PrepareForRender(cube, VxRect<double>(0, 0, 0.1, 0.5), 0);
    VxOpenGL::glBegin(GL_QUADS);
    for (auto c : {std::pair{0.f, 0.f}, {0.1f, 0.f}, {0.1f, 0.5f}, {0.f, 0.5f}}) {
        VxOpenGL::glTexCoord2f(c.first, c.second);
        VxOpenGL::glVertex3f(c.first * 640, c.second * 128, 0);
    }
    VxOpenGL::glEnd();
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    EXPECT_FALSE(VxOpenGL::GetLastStencilPass());

    // An array draw whose cube is invisible gets an empty range and draws nothing.
    VxCube<double> away;
    away.left = away.right = 500;
    away.top = away.bottom = 500;
    EXPECT_FALSE(VxOpenGL::PrepareForArrayRender(away, VxRect<double>(0, 0, 1, 1)));
    const GLfloat verts[] = {0, 0, 0, 10, 0, 0, 10, 10, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, verts);
    VxOpenGL::glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 0);
    EXPECT_TRUE(VxOpenGL::PrepareForArrayRender(cube, VxRect<double>(0, 0, 0.01, 0.01)));
    VxOpenGL::glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    glDisableClientState(GL_VERTEX_ARRAY);

    glDisable(GL_TEXTURE_2D);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glDeleteTextures(1, &a);
    VxOpenGL::glDeleteTextures(1, &b);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A primitive that spans tiles is drawn once per tile where its marking pass let it through.
// Whatever an earlier drawing left in the stencil buffer must not open pixels the marking pass
// turned down (here by the alpha test, which the marking pass sees with the vertex colour).
TEST(Recorder, TilePassesIgnoreStencilLeftByEarlierDrawing)
{
    VxOpenGLMutex lock;
    // The tile size is only known once the texture code has asked GL for its limits.
    VxOpenGLTexture::InitVxOpenGLTexture();
    const long tile = VxOpenGLTexture::GetTileSize().width;
    struct Case
    {
        float vertexAlpha;
        int staleStencil;
        bool drawn;
    };
    for (const Case c :
         {Case{1.0f, 0, true}, Case{1.0f, 1, true}, Case{0.2f, 0, false}, Case{0.2f, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.vertexAlpha << " stencil " << c.staleStencil);
        Offscreen view(64, 64);
        VxCube<double> cube;
        const unsigned long name = TwoTilesUnderTheAlphaTest(tile, c.staleStencil, cube);
        VxOpenGL::glColor4f(1, 1, 1, c.vertexAlpha);
        VxOpenGL::PrepareForRenderFullTexture(cube, 0);
        const GLfloat verts[] = {0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 0, 0, 64, 64, 0, 0, 64, 0};
        const GLfloat coords[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, verts);
        glTexCoordPointer(2, GL_FLOAT, 0, coords);
        ASSERT_TRUE(VxOpenGL::PrepareForArrayRender(cube, VxRect<double>(0, 0, 1, 1)));
        VxOpenGL::glDrawArrays(GL_TRIANGLES, 0, 6);
        EXPECT_TRUE(VxOpenGL::GetLastStencilPass());
        EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 2);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_ALPHA_TEST);

        EXPECT_EQ(DrawnPixels(), c.drawn ? 64 * 64 : 0);
        DeleteBound(name);
    }
}

// A primitive between begin and end that spans tiles skips the marking pass only when its one
// colour passes the alpha test everywhere; a colour of its own inside it may fail the test
// where the textured passes would not, and the marking pass must then turn those pixels down.
TEST(Recorder, BeginEndPrimitiveSkipsMarkingOnlyWhenItsOneColourPasses)
{
    VxOpenGLMutex lock;
    VxOpenGLTexture::InitVxOpenGLTexture();
    const long tile = VxOpenGLTexture::GetTileSize().width;
    struct Case
    {
        float currentAlpha;
        bool ownColour; // a colour given between begin and end, with alpha 0.2
        bool marked;
        bool drawn;
    };
    for (const Case c : {Case{1.0f, false, false, true}, Case{0.2f, false, true, false},
                         Case{1.0f, true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.currentAlpha << " own colour " << c.ownColour);
        Offscreen view(64, 64);
        VxCube<double> cube;
        const unsigned long name = TwoTilesUnderTheAlphaTest(tile, 1, cube);
        VxOpenGL::glColor4f(1, 1, 1, c.currentAlpha);
        VxOpenGL::PrepareForRenderFullTexture(cube, 0);
        VxOpenGL::glBegin(GL_QUADS);
        if (c.ownColour)
            VxOpenGL::glColor4f(1, 1, 1, 0.2f);
        const float corners[4][4] = {{0, 0, 0, 0}, {64, 0, 1, 0}, {64, 64, 1, 1}, {0, 64, 0, 1}};
        for (const auto& p : corners) {
            VxOpenGL::glMultiTexCoord2fARB(GL_TEXTURE0, p[2], p[3]);
            VxOpenGL::glVertex3f(p[0], p[1], 0);
        }
        VxOpenGL::glEnd();
        EXPECT_EQ(VxOpenGL::GetLastStencilPass(), c.marked);
        EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 2);
        glDisable(GL_ALPHA_TEST);

        EXPECT_EQ(DrawnPixels(), c.drawn ? 64 * 64 : 0);
        DeleteBound(name);
    }
}

TEST(Recorder, LongPrimitivesGrowTheOperationListAndColoursOutsideGoStraightToGL)
{
    Offscreen view(16, 16);
    VxOpenGL::glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    VxOpenGL::glBegin(GL_POLYGON);
    VxOpenGL::glColor4f(1, 1, 1, 1); // recorded, not yet applied
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    for (int i = 0; i < 118; ++i)
        VxOpenGL::glVertex3f(8 + 6 * std::cos(i * 0.05f), 8 + 6 * std::sin(i * 0.05f), 0);
    VxOpenGL::glEnd();
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 1.0f); // the replay applied it
    EXPECT_EQ(VxOpenGL::GetLastReplayCount(), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
