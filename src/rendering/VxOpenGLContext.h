#pragma once
// A view's or an offscreen render's rendering context: its own context in the shared texture
// space, a framebuffer object standing for its pixel buffer, the camera's matrices, picking,
// conversions between pixels and scene coordinates, and the small primitives of the user
// interface. Data coordinates are the scene's; window coordinates are GL's (origin lower
// left); context coordinates are pixels from the upper left, as mouse positions arrive.

#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"
#include "foundation/VxMutex.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PickingValueBaseFunctor;
class VxImage;

namespace VxGL {
class EglContext;
class Framebuffer;
} // namespace VxGL

class VxOpenGLContext
{
public:
    // Throws ErrorException (OPENGL_EXTENSION_ERR) when no context can be made.
    explicit VxOpenGLContext(bool offscreen);
    virtual ~VxOpenGLContext();
    VxOpenGLContext(const VxOpenGLContext&) = delete;
    VxOpenGLContext& operator=(const VxOpenGLContext&) = delete;

    // Makes the context current on the calling thread and draws into its pixel buffer when
    // it has one. Throws when the context cannot be made current (it is current elsewhere).
    void SetCurrent();
    bool TrySetCurrent();
    // Replaces the pixel buffer (a framebuffer object with depth and stencil); false, with
    // the old buffer kept, when the size is empty or the buffer cannot be made.
    bool SetPBuffer(const VxSize<long>& size);
    bool HasPBuffer() const { return m_pbuffer != nullptr; }
    VxSize<long> GetPBufferSize() const;
    // The pixel buffer as an RGBA image, top row first. Throws when there is none.
    boost::shared_ptr<VxImage> ReadPBuffer() const;
    void* GetHandle() const;

    // On screen (VxOpenGLContextScreen.cpp): a view draws into its pixel buffer and presents
    // each frame by handing the pixels, lowest row first, to its drawable.
    using Drawable =
        std::function<void(int32_t width, int32_t height, const uint8_t* pixels, int32_t rowBytes)>;
    void SetDrawable(Drawable drawable);
    // The buffer rectangle in window pixels from the window's lower left; sizes the pixel
    // buffer. False, with the old buffer kept, for an empty rectangle.
    bool SetRect(const VxRect<long>& rect);
    const VxRect<long>& GetRect() const { return m_screenRect; }
    // Follows a change of the window: the pixel buffer is made to fit the rectangle again.
    void Update();
    // Presents the frame drawn since the last one. Nothing without a drawable or a buffer.
    void SwapBuffers();

    void SetCameraDistance(double d) { m_cameraDistance = d; }
    double GetCameraDistance() const { return m_cameraDistance; }
    // flag is a power of two (1, 2, 4, 16, 32, 64, …): the bit of that value is set or
    // cleared. Anything that is not a positive power of two is refused.
    void SetModeBit(long flag, bool on);
    bool IsModeBitSet(long flag) const;
    uint32_t GetModeFlags() const { return m_modeFlags; }
    int GetLevelBias() const { return m_levelBias; }
    // While the interactive flag is non-zero (a brush stroke in progress), textured drawing
    // in this context takes the next coarser texture level.
    void SetInteractive(int interactive) { m_levelBias = interactive != 0 ? 1 : 0; }

    // Matrices.
    void PrepareProjectionMatrix(VxRect<double> dataRect, VxSize<double> zoom,
                                 VxSize<double> offset, double nearZ, double farZ, double aspect,
                                 double cameraMovement, bool perspective);
    void PrepareProjectionMatrix(VxRect<double> dataRect, VxRect<double> fullRect,
                                 VxRect<long> tileRect, double nearZ, double farZ,
                                 double cameraMovement, bool perspective);
    void PrepareModelViewMatrix(double cameraMovement, VxMatrix4x4* model);
    void PrepareMatricesForPixelDrawing(double zNear, double zFar);
    void ProjectionMatrixChanged();
    void PushMatrices();
    void PopMatrices();
    void GetOpenGLDisplayState(double* modelView, double* projection, long* viewport,
                               VxMatrix4x4* extra);

    // Picking.
    void StartPicking(const VxPoint<long>& windowPoint, const VxSize<double>& size);
    void EndPickingBasic(std::vector<unsigned long>& ids);
    void EndPickingMultiple(std::vector<unsigned long>& ids, PickingValueBaseFunctor* functor);
    unsigned long EndPickingSingle(PickingValueBaseFunctor* functor);
    // The choice rules on their own, over hit ids already read.
    static unsigned long ChooseSingle(const std::vector<unsigned long>& ids,
                                      PickingValueBaseFunctor* functor);
    static void FilterMultiple(const std::vector<unsigned long>& hits,
                               std::vector<unsigned long>& ids, PickingValueBaseFunctor* functor);
    // The innermost name of every hit record with names, in order; nothing when the count
    // is not positive.
    static void ReadHitRecords(const uint32_t* buffer, size_t bufferSize, int hits,
                               std::vector<unsigned long>& ids);

    // Conversions.
    VxPoint3d<double> Context2Data(VxPoint<double>& p, VxMatrix4x4* extra);
    VxPoint3d<double> Context2Data(VxPoint<double>& p, VxPoint3d<double>& planePoint,
                                   VxMatrix4x4* extra);
    VxPoint3d<double> Context2Data(VxPoint<double>& p, VxPoint3d<double>& planePoint,
                                   VxPoint3d<double>& normal, VxMatrix4x4* extra);
    void Context2DataRay(const VxPoint<double>& p, VxPoint3d<double>& nearPoint,
                         VxPoint3d<double>& farPoint, VxMatrix4x4* extra);
    VxPoint3d<double> Context2DataScale(VxSize<double> pixels, VxPoint3d<double> at,
                                        VxMatrix4x4* extra);
    VxPoint3d<double> Data2ContextScale3D(VxPoint3d<double> size, VxPoint3d<double> centre,
                                          VxMatrix4x4* extra);
    VxPoint3d<double> GetCurrentCameraNorm(VxMatrix4x4* extra);
    VxPoint3d<double> GetCurrentBestNorm(const std::vector<VxPoint3d<double>>& candidates,
                                         VxMatrix4x4* extra);
    VxPoint3d<double> GetCurrentBestNorm(VxMatrix4x4* extra);

    // Drawing.
    void DrawArc(const VxPoint3d<double>& centre, const VxSize<double>& radii, double startAngle,
                 double endAngle, int segments);
    void DrawRoundedRect(const VxRect<double>& rect, VxSize<double> corner, int segmentsPerCorner);
    void DrawLine(const VxPoint3d<double>& from, const VxPoint3d<double>& to, int width);
    void DrawRectangle(const VxRect<double>& rect, double z);
    void DrawCube(const VxCube<double>& cube);
    void DrawBackgroundBoxes(const VxRect<double>& rect, double boxSize, double z);
    void DrawPixelRectAroundDataCenter(VxPoint3d<double> centre, int halfSize);
    void NormalizeCircleVectors(const VxPoint3d<double>& centre, VxPoint3d<double>& axisA,
                                VxPoint3d<double>& axisB, int radius);
    void DrawPixelCircleAroundDataCenter(const VxPoint3d<double>& centre, VxPoint3d<double> axisA,
                                         VxPoint3d<double> axisB, int radius);

    static constexpr int kSelectionBufferSize = 512;

private:
    bool Project(const VxPoint3d<double>& p, VxPoint3d<double>& window, bool savedProjection);

    std::unique_ptr<VxGL::EglContext> m_context;
    std::unique_ptr<VxGL::Framebuffer> m_pbuffer;
    Drawable m_drawable;
    VxRect<long> m_screenRect;
    std::vector<uint8_t> m_presented;
    double m_cameraDistance = 0.0;
    uint32_t m_modeFlags = 0;
    int m_levelBias = 0;
    std::array<double, 16> m_savedProjection{};
    std::vector<std::array<double, 16>> m_projectionStack;
    int32_t m_pickPoint[2] = {0, 0};
    double m_pickSize[2] = {0, 0};
    uint32_t m_selectionBuffer[kSelectionBufferSize] = {};
};

// Makes a context current with its matrices saved; restores both afterwards.
class VxOpenGLContextStateSaver
{
public:
    explicit VxOpenGLContextStateSaver(VxOpenGLContext* context);
    ~VxOpenGLContextStateSaver();
    VxOpenGLContextStateSaver(const VxOpenGLContextStateSaver&) = delete;
    VxOpenGLContextStateSaver& operator=(const VxOpenGLContextStateSaver&) = delete;

private:
    VxOpenGLContext* m_context;
};

// The global rendering lock, held for a whole view frame and for each offscreen render. It is
// not recursive: a thread that holds it and takes it again gets a LOGICAL_ERROR instead of a
// deadlock. It alone guards the tiled textures' process-wide resident list and byte counts, so
// building, updating, drawing and deleting tiled textures all run with it held (take it
// through this guard, so that the holder is known).
class VxOpenGLMutex
{
public:
    VxOpenGLMutex();
    ~VxOpenGLMutex();
    VxOpenGLMutex(const VxOpenGLMutex&) = delete;
    VxOpenGLMutex& operator=(const VxOpenGLMutex&) = delete;

    static bool IsHeldByThisThread();
    // For operations whose callers must hold the lock: in builds with checks (all but
    // Release) a call without it is a fault in the caller, reported and aborted at once,
    // since what it would race on is shared by every texture of the process.
    static void CheckHeld(const char* operation);
    // Whether this build makes that check.
    static bool ChecksHolders();

    static VxMutex sm_glMutex;

private:
    bool m_locked = false;
};
