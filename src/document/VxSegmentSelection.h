#pragma once

// The timeline's selection of segments. It gives every selected segment its three drag
// handles and moves the segments along the views, refusing any move that would leave a
// segment outside the document's views or make two segments of one collection share a view.
// A depth layer's segment is made one view longer than the document: its end counts as the
// last view for dragging, so that it can be dragged at all, and stays where it is as long as
// the end itself is not moved.

#include "document/VxSelection.h"

#include <memory>
#include <vector>

class VxDataHandle;
class VxSegment;
class VxSegmentCollection;

class VxSegmentSelection : public VxSelection
{
public:
    VxSegmentSelection();
    ~VxSegmentSelection() override;

    void Draw(VxOpenGLContext* context, int view) override;
    void SelectionChanged() override;

    // A drag starts or ends; the residual movement starts again from zero.
    void SetTracking(bool tracking);
    bool IsTracking() const { return m_tracking; }
    // The part of the drag not yet applied, while tracking; else zero.
    void GetTrackMovement(double& start, double& end) const;
    // Deltas in views, brought to whole views (halves away from zero).
    void MoveSegments(double startDelta, double endDelta);
    void MoveSegmentsInner(int32_t startDelta, int32_t endDelta);
    bool IsSegmentPosValid(VxSegment* segment) const;
    // The end the timeline shows and drags: the segment's end, or the last view of its
    // document when it lies beyond.
    static int32_t GetShownEndFrame(const VxSegment* segment);
    // The handles' inset and corner size for the timeline's current scale, and the
    // collection whose handles are drawn.
    void SetHandlesViewData(const VxSize<double>& inset, const VxSize<double>& cornerSize,
                            VxSegmentCollection* collection);

    const std::vector<std::shared_ptr<VxDataHandle>>& GetHandles() const { return m_handles; }

private:
    std::vector<VxSegment*> GetSegments() const;

    std::vector<std::shared_ptr<VxDataHandle>> m_handles;
    VxSegmentCollection* m_currentCollection = nullptr;
    bool m_tracking = false;
    double m_residualStart = 0.0;
    double m_residualEnd = 0.0;
};
