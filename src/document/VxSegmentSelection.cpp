/*
 * Turns a drag given in fractional views into whole-view changes that the selected segments take
 * together or not at all. MoveSegments writes the new ranges, tests them, and puts the saved ones
 * back at the first failure; what was not applied stays as a residual that GetTrackMovement
 * reports. A change of membership rebuilds the handles in SelectionChanged, and SetHandlesViewData
 * then gives them their sizes and sets the collection that Draw filters by.
 */
#include "document/VxSegmentSelection.h"

#include "document/VxDocument.h"
#include "document/VxHandles.h"
#include "document/VxSegment.h"
#include "foundation/Observer.h"

#include <algorithm>

namespace {

// Halves away from zero.
int32_t ToWholeViews(double d)
{
    // The cast cuts toward zero, so the half must carry the sign of d: -1.5 becomes -2.0 and then
    // -2, where adding 0.5 would give -1.
    return static_cast<int32_t>(d >= 0 ? d + 0.5 : d - 0.5);
}

// Serves as the shared_ptr's deleter, so that dropping a handle gives back a reference instead of
// deleting the object outright.
void ReleaseHandle(VxDataHandle* handle)
{
    handle->Release();
}

} // namespace

VxSegmentSelection::VxSegmentSelection() = default;

VxSegmentSelection::~VxSegmentSelection()
{
    m_handles.clear();
}

std::vector<VxSegment*> VxSegmentSelection::GetSegments() const
{
    std::vector<VxSegment*> segments;
    for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i)
        if (auto* segment = dynamic_cast<VxSegment*>(GetGraphicalObject(i)))
            segments.push_back(segment);
    return segments;
}

void VxSegmentSelection::SetTracking(bool tracking)
{
    m_tracking = tracking;
    m_residualStart = 0.0;
    m_residualEnd = 0.0;
}

void VxSegmentSelection::GetTrackMovement(double& start, double& end) const
{
    start = m_tracking ? m_residualStart : 0.0;
    end = m_tracking ? m_residualEnd : 0.0;
}

// Applies the deltas with no range test and no notice to observers; MoveSegments adds both around
// it.
void VxSegmentSelection::MoveSegmentsInner(int32_t startDelta, int32_t endDelta)
{
    for (VxSegment* segment : GetSegments()) {
        segment->SetStartFrame(segment->GetStartFrame() + startDelta);
        segment->SetEndFrame(segment->GetEndFrame() + endDelta);
    }
}

bool VxSegmentSelection::IsSegmentPosValid(VxSegment* segment) const
{
    if (!segment)
        return false;
    const VxDocument* document = segment->GetDocument();
    // Without a document the count is 0, and no range can then pass the test below.
    const int32_t views = document ? document->GetNumberOfViews() : 0;
    const int32_t s = segment->GetStartFrame();
    const int32_t e = segment->GetEndFrame();
    if (s < 0 || e >= views || s > e)
        return false;
    const GraphicalObject* collection = segment->GetContainer();
    if (!collection)
        return true;
    for (int i = 0; i < collection->GetNumberOfGraphicalObjects(); ++i) {
        const auto* other = dynamic_cast<const VxSegment*>(collection->GetGraphicalObject(i));
        if (!other || other == segment)
            continue;
        // Both ends are inclusive, so 3 to 5 and 5 to 8 collide on view 5, while 3 to 5 and 6 to 8
        // are merely neighbours.
        if (s <= other->GetEndFrame() && other->GetStartFrame() <= e)
            return false;
    }
    return true;
}

int32_t VxSegmentSelection::GetShownEndFrame(const VxSegment* segment)
{
    if (!segment)
        return 0;
    const VxDocument* document = segment->GetDocument();
    const int32_t views = document ? document->GetNumberOfViews() : 0;
    const int32_t end = segment->GetEndFrame();
    // With 10 views, a segment over 0 to 10 shows its end at 9. The maximum keeps the end from
    // falling before the start: 12 to 14 gives 12, not 9.
    return views > 0 && end > views - 1 ? std::max(views - 1, segment->GetStartFrame()) : end;
}

void VxSegmentSelection::MoveSegments(double startDelta, double endDelta)
{
    const int32_t i = ToWholeViews(startDelta);
    const int32_t j = ToWholeViews(endDelta);
    const std::vector<VxSegment*> segments = GetSegments();
    struct Range
    {
        int32_t start;
        int32_t end;
    };
    // The old ranges are saved for the whole selection, because one segment failing undoes the
    // move for the others too.
    std::vector<Range> before;
    before.reserve(segments.size());
    for (VxSegment* segment : segments)
        before.push_back({segment->GetStartFrame(), segment->GetEndFrame()});
    // The whole selection is moved before anything is tested. Otherwise neighbours at 3 to 5 and 6
    // to 8, moved together by one view, would collide with each other's old places.
    MoveSegmentsInner(i, 0);
    // The end moves from where it is shown. With 10 views and a stored end of 10, a delta of -1
    // gives 8; counted from the stored end it would give 9, and the drag would seem to do nothing.
    if (j != 0)
        for (VxSegment* segment : segments)
            segment->SetEndFrame(GetShownEndFrame(segment) + j);

    for (size_t k = 0; k < segments.size(); ++k) {
        VxSegment* segment = segments[k];
        // An end left where it was may stay beyond the last view; every other bound holds.
        bool valid = false;
        // The end is shortened just for the test and then put back, so moving only the start does
        // not change the stored end.
        if (j == 0 && segment->GetEndFrame() > GetShownEndFrame(segment)) {
            const int32_t end = segment->GetEndFrame();
            segment->SetEndFrame(GetShownEndFrame(segment));
            valid = IsSegmentPosValid(segment);
            segment->SetEndFrame(end);
        } else {
            valid = IsSegmentPosValid(segment);
        }
        if (!valid) {
            for (size_t m = 0; m < segments.size(); ++m) {
                segments[m]->SetStartFrame(before[m].start);
                segments[m]->SetEndFrame(before[m].end);
            }
            // Nothing was applied, so the full deltas remain as the residual.
            m_residualStart = startDelta;
            m_residualEnd = endDelta;
            return;
        }
    }
    // The residual can be negative: a delta of 2.6 moves 3 views and leaves -0.4.
    m_residualStart = startDelta - i;
    m_residualEnd = endDelta - j;
    // Observers are told after the last segment has passed, so they do not see ranges that are
    // about to be undone.
    for (VxSegment* segment : segments) {
        VxDocument* document = segment->GetDocument();
        if (!document)
            continue;
        UpdateHint hint(static_cast<GraphicalObject*>(this), static_cast<GraphicalObject*>(segment),
                        nullptr, UpdateHint::kSegmentSubType, UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
    }
}

void VxSegmentSelection::SetHandlesViewData(const VxSize<double>& inset,
                                            const VxSize<double>& cornerSize,
                                            VxSegmentCollection* collection)
{
    // This reaches the handles that exist now; those SelectionChanged makes later need another
    // call.
    for (const auto& handle : m_handles)
        if (auto* segmentHandle = dynamic_cast<VxSegmentHandle*>(handle.get()))
            segmentHandle->SetViewData(inset, cornerSize);
    m_currentCollection = collection;
}

void VxSegmentSelection::SelectionChanged()
{
    VxSelection::SelectionChanged();
    // Handles point at particular segments, so the list is rebuilt from the current members
    // instead of being patched.
    m_handles.clear();
    for (VxSegment* segment : GetSegments()) {
        VxDataHandle* handles[3] = {new VxSegmentBoundsHandle(segment, true),
                                    new VxSegmentBoundsHandle(segment, false),
                                    new VxSegmentMoveHandle(segment)};
        for (VxDataHandle* handle : handles) {
            // This is the reference that ReleaseHandle gives back.
            handle->AddRef();
            m_handles.emplace_back(handle, ReleaseHandle);
            handle->SetHandleActive(true, VxDataHandle::kNoHandleFlags);
            handle->SetContainer(this);
        }
    }
}

void VxSegmentSelection::Draw(VxOpenGLContext* context, int view)
{
    for (const auto& handle : m_handles) {
        auto* segmentHandle = dynamic_cast<VxSegmentHandle*>(handle.get());
        const VxSegment* segment = segmentHandle ? segmentHandle->GetSegment() : nullptr;
        // The selection may span several collections, so handles are drawn just for the one set
        // last.
        if (segment && segment->GetContainer() == m_currentCollection)
            handle->Draw(context, view);
    }
}
