#pragma once

// Undo records of a sub-layer's pixel edits. Each keeps the exclusive-or of the region's
// bytes before and after the change, in a file-backed image so that long histories of large
// edits stay on disk: applying it once turns one state into the other, so Do and Undo are the
// same operation, and bit patterns (float -0, NaN payloads) survive exactly.

#include "depth/DepthTraversal.h"
#include "document/Action.h"
#include "imageio/VxImageFilePtr.h"

#include <boost/shared_ptr.hpp>

#include <memory>

class Observable;

// The sub-layer whose alpha or texture a record changes.
class ImageUndoTarget
{
public:
    virtual ~ImageUndoTarget() = default;
    // Write access to the alpha (alpha true) or the texture; null when it has none.
    virtual boost::shared_ptr<VxImage> GetImageForChange(bool alpha) = 0;
    // After the rectangle changed: re-upload, and for the alpha its bounding rectangle.
    virtual void ImageChanged(bool alpha, const VxRect<long>& rect) = 0;
};

// The sub-layer whose depth map a record changes.
class DepthUndoTarget
{
public:
    virtual ~DepthUndoTarget() = default;
    // Write access to the live depth map; null when it has none.
    virtual boost::shared_ptr<DepthMap> GetDepthMapForChange() = 0;
    // After the rectangle changed: the border and the surface under it follow.
    virtual void DepthMapChanged(const VxRect<long>& rect) = 0;
};

// Seconds an undo record's pixels stay in memory before they are written to the scratch
// folder: a step's records are not compressed and written while the user waits for the step,
// and an undo soon after it reads them from memory.
inline constexpr int kUndoRecordSaveDelay = 10;

class ChangeImageAction : public Action
{
public:
    // difference: the XOR image, with the target's samples per pixel, of the changed region's
    // size; position: the region's top-left pixel in the target. Targets and observable are
    // not owned. applied: the target already holds the changed pixels (it was made from them
    // whole), so the first Do only tells the observers; undo and redo flip as usual.
    ChangeImageAction(ImageUndoTarget* target, VxSerialization::VxImageFilePtr& difference,
                      const VxPoint<long>& position, Observable* observable, bool alpha,
                      bool applied = false);
    // The same keeping the XOR image itself, made for the record, rather than a copy.
    ChangeImageAction(ImageUndoTarget* target, std::unique_ptr<VxImage> difference,
                      const VxPoint<long>& position, Observable* observable, bool alpha);
    ~ChangeImageAction() override;

    // A target that no longer holds the region (replaced, resized, another layout) raises
    // LOGICAL_ERROR and is left untouched.
    void Do() override;
    void Undo() override;

private:
    void ChangeImage();

    ImageUndoTarget* m_target;
    VxSerialization::VxImageFilePtr m_difference;
    VxPoint<long> m_position;
    Observable* m_observable;
    bool m_alpha;
    bool m_applied = false;
};

class ChangeDepthAction : public Action
{
public:
    // difference: the XOR of the old and new float bit patterns over rect (depth-map pixels).
    ChangeDepthAction(DepthUndoTarget* target, const DepthMap& difference, const VxRect<long>& rect,
                      Observable* observable);
    ~ChangeDepthAction() override;

    // As for images: LOGICAL_ERROR, nothing changed, when the map no longer holds rect.
    void Do() override;
    void Undo() override;

private:
    void ChangeDepth();

    DepthUndoTarget* m_target;
    VxSerialization::VxBaseImageFilePtr<DepthMap> m_difference;
    VxRect<long> m_rect;
    Observable* m_observable;
};
