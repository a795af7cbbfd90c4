#pragma once

// Walking a 2D-to-3D layer's depth maps cell by cell: at every cell of the maps under a
// picture rectangle the sub-layers are sorted front to back and the cell's picture pixels are
// handed, with that order, to a callback. Where two sub-layers cross inside a cell the cell is
// walked again at about one picture pixel per step.

#include "foundation/VxGeometry.h"
#include "image/VxBaseImage.h"

#include <cstdint>
#include <memory>
#include <vector>

class ProgressUpdater;

// One entry of a cell's front-to-back list.
struct DPixel
{
    float depth;
    int index;
};

class DepthTraversalFunctor
{
public:
    virtual ~DepthTraversalFunctor() = default;
    // rect: picture pixels, right and bottom exclusive. sorted: all sub-layers, front-most
    // first. The same pixel may come more than once in one traversal (neighbouring cells
    // share a row and a column, refined steps overlap), so the work must give the same result
    // however often a pixel is handed over.
    virtual void Apply(const VxRect<int>& rect, DPixel* sorted);
};

// Stands between a traversal and a functor that reads only the order of the list it is handed,
// not its depths: cells of one row of cells that follow one another with the same order are
// handed over as the one rectangle they cover, so the functor works along long rows rather
// than cell by cell. What a pixel ends with is unchanged: between the writes of one order
// that are joined, no other order writes, and writing a pixel again with the same order
// changes nothing. Flush hands over the last run; call it when the traversal returns.
class JoinedCellsFunctor : public DepthTraversalFunctor
{
public:
    JoinedCellsFunctor(DepthTraversalFunctor& functor, int n);
    void Apply(const VxRect<int>& rect, DPixel* sorted) override;
    void Flush();

private:
    DepthTraversalFunctor& m_functor;
    std::vector<DPixel> m_list;
    VxRect<int> m_run;
    bool m_held = false;
};

using DepthMap = VxBaseImage<IntensityPix<float>>;
using DepthMapList = std::vector<std::shared_ptr<const DepthMap>>;

// maps: one per sub-layer, all of one size, each with a border of at least one sample that
// repeats its edge (the last cell of a row reads one column past the map). scale: picture
// pixels per map cell. R: the picture rectangle to cover (right and bottom exclusive).
// Throws LOGICAL_ERROR for maps that break those rules, and USER_CANCELED_ERR (severity 3)
// when the progress task is cancelled, tested before each row of cells.
void TraverseDepthMaps(const DepthMapList& maps, int n, const VxPoint<double>& scale,
                       const VxRect<long>& R, DepthTraversalFunctor& functor,
                       ProgressUpdater* progress, bool strict);
