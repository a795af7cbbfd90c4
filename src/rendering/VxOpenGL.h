#pragma once
// Drawing through tiled textures. A tiled texture cannot be bound as one GL texture, so the
// scene draws its primitives through these wrappers: a primitive is recorded per context and
// replayed once for every combination of the tiles it touches on the texture units that hold
// tiled textures. Texture names handed out here index the table of tiled textures; they are
// not GL texture names.

#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class VxImage;
class VxOpenGLTexture;

class VxOpenGL
{
public:
    // Units the per-context tables hold; a renderer's count above it is cut to it.
    static constexpr int kMaxTextureUnits = 32;

    class DrawOperation
    {
    public:
        enum OperationType : int32_t
        {
            kBegin = 0,
            kEnd = 1,
            kTexCoord = 2,
            kVertex = 3,
            kColor = 4,
            kDrawElements = 5,
            kDrawArrays = 6
        };
        union Word
        {
            uint32_t u;
            int32_t i;
            float f;
        };
        void Do() const;

        OperationType m_type = kEnd;
        Word m_params[4] = {};
        // The index pointer of an element draw does not fit an operand word.
        const void* m_indices = nullptr;
    };

    struct ContextVars
    {
        ContextVars();
        void ValidateEnoughDrawOperations();

        long m_curTextureUnit = 0;
        unsigned long m_boundTextures[kMaxTextureUnits] = {};
        bool m_textureUnitEnabled[kMaxTextureUnits] = {};
        VxRect<long> m_tileRanges[kMaxTextureUnits];
        bool m_texCoordRecorded[kMaxTextureUnits] = {};
        bool m_firstVertexDone = false;
        // Whether this context has drawn a marking pass once more to have its code built.
        bool m_markingWarmed = false;
        unsigned long m_numOperations = 0;
        std::vector<DrawOperation> m_operations;
    };

    // Unit selection and binding of tiled textures.
    static void glActiveTextureARB(unsigned long unit);
    static void glBindTexture(unsigned long target, unsigned long name);

    // Immediate-mode recording.
    static void glBegin(unsigned long mode);
    static void glEnd();
    static void glVertex3f(float x, float y, float z);
    static void glVertex3d(double x, double y, double z);
    static void glColor4f(float red, float green, float blue, float alpha);
    static void glColor3f(float red, float green, float blue);
    static void glMultiTexCoord2dARB(unsigned long unit, double s, double t);
    static void glMultiTexCoord2fARB(unsigned long unit, float s, float t);
    static void glTexCoord2f(float s, float t);

    // Array draws, recorded and replayed at once.
    static void glDrawArrays(unsigned long mode, long first, long count);
    static void glDrawElements(unsigned long mode, long count, unsigned long type,
                               const void* indices);

    static void glPushAttrib(unsigned long mask);
    static void glPopAttrib();

    // Render preparation: lets every enabled tiled texture choose its level for the cube;
    // returns the largest tile span, at least 1.
    static double PrepareForRender(const VxCube<double>& cube, const VxRect<double>& texRect,
                                   int bias);
    static double PrepareForRenderFullTexture(const VxCube<double>& cube, int bias);
    static bool PrepareForArrayRender(const VxCube<double>& cube, const VxRect<double>& texRect);
    // Whether the cube's projected bounding rectangle meets the viewport (edges count).
    static bool IsCubeVisible(const VxCube<double>& cube);

    // Texture names.
    static void glGenTextures(long n, unsigned long* names);
    static void glDeleteTextures(long n, const unsigned long* names);
    static void glTexParameteri(unsigned long target, unsigned long pname, long param);
    static void InitTexture(const VxImage* image, bool grayAsAlpha, VxRect<long>* rect);
    static VxOpenGLTexture* GetTextureObject(unsigned long name);
    static VxOpenGLTexture* GetEnvTexture(int unit);
    static unsigned long GetTexturesVecSize();
    // Destroys every tiled texture of the table (at shut-down, while the tile caches still
    // exist).
    static void ReleaseAllTextures();

    // Uploads.
    static void ImageModelToGLFormats(const ImageModel& model, unsigned long* internalFormat,
                                      unsigned long* format, unsigned long* type, bool alphaOnly);
    static void LoadGlReadyImageToOpenGL(VxImage* image, unsigned long glName, bool alphaOnly,
                                         bool clientStorage);
    static void LoadImageToOpenGL(VxImage* image, unsigned long glName, bool alphaOnly,
                                  bool clientStorage);
    // Loads rect of image (border texels included, from (-border, -border)) into the texture
    // glName, which LoadGlReadyImageToOpenGL made from an image of that size and model; the
    // texture is left bound.
    static void LoadGlReadyImagePartToOpenGL(const VxImage& image, unsigned long glName,
                                             bool alphaOnly, const VxRect<long>& rect);

    // How often the last primitive of the calling context was replayed for drawing, and
    // whether it needed the stencil pass (for measurements and tests).
    static long GetLastReplayCount();
    // Whether replays skip the tiles that cannot show in the viewport (on by default); off,
    // every tile of the range is drawn over the whole primitive, the reference a culled frame
    // must equal.
    static void SetTileCulling(bool on);
    // Whether a context's first replay with a stencil pass draws that pass once more where it
    // makes no fragment, so that the renderer builds its code for it then rather than on the
    // next frame (on by default; tests compare frames with it off).
    static void SetMarkingWarmUp(bool on);
    // Whether a tile pass of an array draw given its triangles is scissored to where its tiles
    // land on the screen (on by default; off, the pass covers all its triangles, the reference
    // a scissored frame must equal).
    static void SetArrayPassScissor(bool on);
    // Gives the next glDrawElements of GL_TRIANGLES the triangles it draws, on the CPU, so
    // that each of its tile passes draws only the triangles that reach its tiles, and none
    // wholly outside the view: indexCount indices into
    // vertexCount positions (x, y, z) and coords (s, t, the same for every unit) once
    // firstVertex is taken off each; an index outside them leaves the draw unculled. The
    // arrays are read during that call only; any other draw drops them.
    static void SetArrayTriangles(const float* positions, const float* coords, long vertexCount,
                                  const uint32_t* indices, long indexCount, uint32_t firstVertex);
    // The owner of a texture whose alpha, as a unit reads it, is zero outside a rectangle of
    // its full-size pixels says so while it draws with it (name 0 withdraws the word).
    static void SetZeroAlphaOutside(unsigned long name, const VxRect<long>& pixels);
    // Which triangles of an array draw through the current state can be left out because
    // every fragment they make would fail the alpha test: those whose three coordinates,
    // mapped by m (s' = m[0] s + m[1] t + m[2], t' = m[3] s + m[4] t + m[5]), all lie below
    // low or all above high on one axis. Found only for a render (not a pick) with a texture
    // said to be zero outside its rectangle enabled on a unit through an affine texture
    // matrix without coordinate generation, no program, an alpha test that rejects zero, and
    // texture environments from that unit on that keep a zero alpha zero; the bounds take
    // the rectangle out by what filtering reaches at the coarsest level the draw may read,
    // and stop culling on a side the picture's edge comes within that reach of.
    struct AlphaCull
    {
        double m[6] = {1, 0, 0, 0, 1, 0};
        double low[2] = {0, 0};
        double high[2] = {0, 0};
    };
    static bool FindAlphaCull(AlphaCull& cull);
    // Whether FindAlphaCull finds anything (on by default); off, every triangle is drawn, the
    // reference a culled frame must equal.
    static void SetAlphaCulling(bool on);
    // The margin FindAlphaCull leaves around the rectangle, in full-size pixels, at a level
    // (tests shrink it to show what a smaller one breaks; a negative value restores it).
    static void OverrideAlphaCullMargin(double pixels);
    static bool GetLastStencilPass();
    static long GetMaxTextureUnits();
    // Drops the record of a context that is being destroyed, so that a later context given
    // the same handle starts with a fresh record.
    static void ForgetContext(void* contextHandle);

private:
    static ContextVars* GetCurContextVars();
    static void DrawHelper(int unit);
    // FindAlphaCull for the given record: the unit the transparent texture is read through,
    // or -1 when nothing is found.
    static long FindAlphaCullUnit(ContextVars* vars, AlphaCull& cull);
    // The stencil marking pass: with the textures unbound and colour and depth writes off, the
    // stencil of the pixels the primitive covers is reset to 0 and, when passing, set to 1
    // where it passes the caller's depth and alpha tests. Bindings, masks and tests are put
    // back; the stencil state is the caller's to put back.
    static void MarkStencil(ContextVars& vars, unsigned long n, bool passing);
    static void WarmMarkingPass(ContextVars& vars, unsigned long n);
    static bool HasTiledTexture(ContextVars* vars, int unit);
    static void MapThroughTextureMatrix(double s, double t, double* ms, double* mt);
    static void Record(ContextVars* vars, const DrawOperation& op);

    static long s_maxGlTextureUnits;
    static std::map<void*, std::unique_ptr<ContextVars>> s_contextVarsMap;
    static std::pair<void*, ContextVars*> s_lastContextVars;
    static const VxRect<long> s_noTiles;
    static std::vector<boost::shared_ptr<VxOpenGLTexture>> s_textures;
};
