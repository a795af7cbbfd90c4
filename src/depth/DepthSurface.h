#pragma once

// The depth surface of one sub-layer: a float depth map over the sub-layer's picture (at most
// 512 pixels on its longer side) drawn as a textured triangle mesh cut into patches. Every
// vertex is anti-projected, so the centre camera sees the sub-layer at the size and place of
// the flat picture whatever depth it is given.
//
// Spaces: picture pixels; depth-map pixels (picture pixels times the map scale); uniform space
// (x = map x / width, y = map y / height, z = the stored depth, larger is nearer); and
// anti-projected space, where the mesh vertices live.

#include "document/AntiProjection.h"
#include "document/GraphicalObject.h"
#include "image/VxBaseImage.h"
#include "image/VxPixelTypes.h"
#include "imageio/VxImageFilePtr.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VxSerialization {
class ObjectFactory;
}

class SurfaceObject : public GraphicalObject
{
public:
    using DepthMap = VxBaseImage<IntensityPix<float>>;
    using QuadMap = VxBaseImage<IntensityPix<unsigned char>>;
    class SurfacePatch;
    class DrawBuffers;

    static constexpr int32_t kCurrentVersion = 4;
    static constexpr int32_t kMinReadableVersion = 2;
    static constexpr long kMaxMapSide = 512;
    // A quad-map value that no cell wrote: coarser than any patch, so fans along the map's
    // outline take no extra vertices from it.
    static constexpr unsigned char kUnsetLevel = 9;

    SurfaceObject();
    ~SurfaceObject() override;
    SurfaceObject(const SurfaceObject&) = delete;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    void SetDepthFileLocation(const FileLocation& location);
    // A new flat map for a picture of that size.
    void SetDepthMap(VxSize<long> pictureSize);
    // Takes over a map and its scale (a copied sub-layer); meshes stay full grids until the
    // next Optimize.
    void SetDepthMap(const DepthMap& map, VxSize<double> scale);
    // forCopy false: the live map, marked changed, for writing; true: a private copy with its
    // border refreshed. Null while there is no map.
    boost::shared_ptr<DepthMap> GetDepthMap(bool forCopy);
    // The live map for reading, not marked changed, when its border repeats its edge (every
    // writer leaves it so); otherwise a copy with the border refreshed. Null while there is no
    // map.
    boost::shared_ptr<const DepthMap> GetDepthMapToRead();
    boost::shared_ptr<const QuadMap> GetQuadMap();

    // After a caller changed the live map inside rect (map pixels).
    void DepthMapUpdated(const VxRect<long>& rect);
    // The same, with the patches under rect (and the neighbours whose fans follow them) built
    // straight to the meshes Optimize would leave: a drag that rewrites much of the map draws
    // a fraction of the full grids' triangles at every step. DepthMapUpdated gives them their
    // full grids back.
    void DepthMapUpdatedSimplified(const VxRect<long>& rect);
    void UpdatePatches(const VxRect<long>& rect, bool unused);
    void UnOptimize(const std::vector<VxLine<long>>& segments, bool unused);
    void Optimize();
    // Where no patch is a full grid, which patches are planes (a fresh map's meshes), the rest
    // holding what Optimize leaves; empty otherwise.
    std::vector<bool> OptimizedMeshes() const;
    // With the map back as it was when they were taken: those meshes again.
    void RestoreOptimizedMeshes(const std::vector<bool>& planes);

    void PostTracking() override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    void Draw(VxOpenGLContext* context, int view) override;

    // --- conversions; each leaves the calculator's last factor at the point it handled
    VxPoint3d<double> UniformToAntiProjected(const VxPoint3d<double>& uniform);
    VxPoint3d<double> AntiProjectedToUniform(const VxPoint3d<double>& antiProjected);
    VxPoint3d<double> ImageToSurface(const VxPoint<double>& mapPoint,
                                     const DepthMap* map = nullptr);
    // Clamps the points in place to the map (border included).
    std::vector<VxPoint3d<double>> ImageToSurface(std::vector<VxPoint<double>>& mapPoints,
                                                  const DepthMap* map = nullptr);
    VxPoint<double> SurfaceToImage(const VxPoint3d<double>& antiProjected);
    bool IntersectRayWithSurface(const VxPoint3d<double>& start, const VxPoint3d<double>& end,
                                 VxPoint3d<double>& hit, const VxRect<long>& margin,
                                 const DepthMap* map = nullptr);
    bool IntersectRayWithImage(const VxPoint3d<double>& start, const VxPoint3d<double>& end,
                               VxPoint<double>& mapPoint, const VxRect<long>& margin,
                               const DepthMap* map = nullptr);

    // The cells of a w by h map: adjacent patches share one pixel column or row; a map
    // narrower than a patch gets two halves, so no patch touches both of its edges. Maps under
    // 2 pixels in a direction have no cell to draw and get no patches.
    static std::vector<VxRect<long>> CutIntoPatches(long width, long height);
    // The depth-map size and scale for a picture of that size.
    static void MapSizeForPicture(VxSize<long> picture, VxSize<long>& mapSize,
                                  VxSize<double>& scale);
    // Copies the edge pixels into the one-pixel border.
    static void RefreshBorder(DepthMap& map);

    VxSize<long> GetDepthMapSize() const { return m_depthMapSize; }
    VxSize<double> GetDepthMapScale() const { return m_depthMapScale; }
    // The scale that maps the picture of that size onto the present depth map, in x and in y:
    // the stored form keeps only the x scale. Nothing changes for an empty picture.
    void SetDepthMapScaleForPicture(VxSize<long> picture);
    float GetMinDepth() const { return m_minDepth; }
    float GetMaxDepth() const { return m_maxDepth; }
    const AntiProjectionCalculator& GetCalculator() const { return m_calculator; }
    const std::vector<boost::shared_ptr<SurfacePatch>>& GetPatches() const { return m_patches; }
    // Patch columns and rows of the current cut.
    long GetPatchColumns() const { return m_patchColumns; }

    // On (the default), Draw sends runs of patches as single draws from buffers the surface
    // keeps; off, every patch is drawn alone in its own frame, the drawing the former must
    // equal.
    static void SetBatchedDrawing(bool on);
    // How many triangles of the patches in view the last batched draw of a surface left out
    // where the alpha is zero (for measurements and tests).
    static long GetTrianglesLeftOut();
    // How many tile passes the last batched draw of a surface took (for measurements and
    // tests).
    static long GetTilePassesOfLastDraw();

    // --- the grid every patch indexes into, shared by the process
    static constexpr int kGridSide = 35;
    static constexpr int kGridVertices = kGridSide * kGridSide;
    static const float* GetGridPositions();
    static unsigned int GetGridBuffer();
    // Makes the shared buffer (the shared context current); registers its release ahead of
    // the shared context's own.
    static void CreateStaticArrays();

private:
    void CalcAntiProjectionData();
    void CreatePatches();
    // The patches to rebuild when the changed ones are: they, their neighbours and the plane
    // patches reached through those.
    std::vector<bool>
    PatchesToRebuild(const std::function<bool(const SurfacePatch&)>& changed) const;
    void RecalcDepthRange();
    void NewQuadMap();
    void StoreDepthMap(const DepthMap& map);
    float DepthAt(const DepthMap& map, long x, long y) const;

    VxSerialization::VxBaseImageFilePtr<DepthMap> m_depthImage;
    VxSize<long> m_depthMapSize;
    VxSize<double> m_depthMapScale;
    VxSerialization::VxBaseImageFilePtr<QuadMap> m_quadMap;
    std::vector<boost::shared_ptr<SurfacePatch>> m_patches;
    std::unique_ptr<DrawBuffers> m_drawBuffers;
    long m_patchColumns = 0;
    float m_minDepth = 0;
    float m_maxDepth = 0;
    AntiProjectionCalculator m_calculator;
    FileLocation m_depthLocation;
};

// Registers the stored surface class; the depth layer's registration calls it.
void RegisterSurfaceClasses(VxSerialization::ObjectFactory& factory);
