/*
 * Flips a sub-layer's image or depth map between two states by XORing a stored difference into it.
 * Both records take the same path: get the difference and a writable target, check that the whole
 * region fits, XOR it row by row, then tell the target and after it the observers. The flip is its
 * own inverse and does not know its direction, so the result is right only while Do and Undo
 * alternate.
 */
#include "depth/DepthUndoRecords.h"

#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "image/LogOpBuffers.h"

namespace {

// A record without an observable changes its pixels silently. The hint lives on the stack, so
// observers can use it only during the call.
void NotifyChanged(Observable* observable, Action* record)
{
    if (!observable)
        return;
    UpdateHint hint(record, nullptr, nullptr, UpdateHint::kSubLayerContentSubType,
                    UpdateHint::kChanged);
    observable->UpdateAllObservers(&hint);
}

} // namespace

ChangeImageAction::ChangeImageAction(ImageUndoTarget* target,
                                     VxSerialization::VxImageFilePtr& difference,
                                     const VxPoint<long>& position, Observable* observable,
                                     bool alpha, bool applied)
    : Action(L"Undo Change Image", L"Redo Change Image"),
      m_target(target),
      m_position(position),
      m_observable(observable),
      m_alpha(alpha),
      m_applied(applied)
{
    m_difference = difference;
}

ChangeImageAction::ChangeImageAction(ImageUndoTarget* target, std::unique_ptr<VxImage> difference,
                                     const VxPoint<long>& position, Observable* observable,
                                     bool alpha)
    : Action(L"Undo Change Image", L"Redo Change Image"),
      m_target(target),
      m_position(position),
      m_observable(observable),
      m_alpha(alpha)
{
    m_difference.AdoptImage(std::move(difference), FileLocation(), 0, 0, VxSize<double>(72, 72),
                            kUndoRecordSaveDelay);
}

ChangeImageAction::~ChangeImageAction() = default;

void ChangeImageAction::Do()
{
    if (m_applied) {
        // Serves once: after an undo the old pixels are back, and the next Do has to flip them.
        m_applied = false;
        NotifyChanged(m_observable, this);
        return;
    }
    ChangeImage();
}

void ChangeImageAction::Undo()
{
    // Cleared here too, for a record undone before its first Do; the redo that follows must then
    // flip.
    m_applied = false;
    ChangeImage();
}

void ChangeImageAction::ChangeImage()
{
    // Held to the end of the flip, so the file-backed difference stays loaded while its rows are
    // read.
    const boost::shared_ptr<const VxImage> diff = m_difference.GetConstRef();
    const boost::shared_ptr<VxImage> target =
        m_target ? m_target->GetImageForChange(m_alpha) : boost::shared_ptr<VxImage>();
    if (!diff || !target)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // The sums are made in 64 bits so they cannot wrap before the comparison. A region 20 wide at
    // x 90 fits a target 110 wide, but not one 109 wide.
    const int64_t w = diff->GetWidth();
    const int64_t h = diff->GetHeight();
    const int64_t bytesPerPixel = m_alpha ? 1 : diff->GetSamplesPerPixel();
    // Checked whole before the first byte changes: a record applied to a sub-layer that was
    // replaced or resized since must not write past it, nor leave it half flipped.
    const bool fits = diff->GetBitsPerSample() == 8 && target->GetBitsPerSample() == 8 &&
                      diff->GetSamplesPerPixel() == bytesPerPixel &&
                      target->GetSamplesPerPixel() == bytesPerPixel && m_position.x >= 0 &&
                      m_position.y >= 0 && m_position.x + w <= target->GetWidth() &&
                      m_position.y + h <= target->GetHeight() && w * bytesPerPixel <= INT32_MAX;
    if (!fits)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // Bytes per row: 100 pixels of three samples make 300, and 100 pixels of alpha make 100.
    const int n = static_cast<int>(w * bytesPerPixel);
    for (int64_t y = 0; y < h; ++y) {
        unsigned char* row =
            target->GetRow(static_cast<int32_t>(m_position.y + y)) + m_position.x * bytesPerPixel;
        // The row is both input and output. An old byte 0x0F and a new byte 0x3C are stored as
        // 0x33; XOR with it turns either one into the other.
        LogOpBuffers<XorLogOp>(row, diff->GetRow(static_cast<int32_t>(y)), row, n, 0);
    }
    const VxRect<long> rect(m_position.x, m_position.y, m_position.x + w, m_position.y + h);
    // The target comes first, so that what it derives from the pixels has followed before the
    // observers look.
    m_target->ImageChanged(m_alpha, rect);
    NotifyChanged(m_observable, this);
}

ChangeDepthAction::ChangeDepthAction(DepthUndoTarget* target, const DepthMap& difference,
                                     const VxRect<long>& rect, Observable* observable)
    : Action(L"Undo Change Depth", L"Redo Change Depth"),
      m_target(target),
      m_rect(rect),
      m_observable(observable)
{
    m_difference.SetImageInfo(&difference, FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
}

ChangeDepthAction::~ChangeDepthAction() = default;

void ChangeDepthAction::Do()
{
    ChangeDepth();
}

void ChangeDepthAction::Undo()
{
    ChangeDepth();
}

void ChangeDepthAction::ChangeDepth()
{
    const boost::shared_ptr<const DepthMap> diff = m_difference.GetConstRef();
    const boost::shared_ptr<DepthMap> map =
        m_target ? m_target->GetDepthMapForChange() : boost::shared_ptr<DepthMap>();
    if (!diff || !map || !diff->HasBuffer() || !map->HasBuffer())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int64_t w = diff->GetWidth();
    const int64_t h = diff->GetHeight();
    // The rectangle must have exactly the size of the difference, as the rows below are taken from
    // the one and placed by the other.
    const bool fits = m_rect.left >= 0 && m_rect.top >= 0 && m_rect.right - m_rect.left == w &&
                      m_rect.bottom - m_rect.top == h && m_rect.right <= map->GetWidth() &&
                      m_rect.bottom <= map->GetHeight() && w * 4 <= INT32_MAX;
    if (!fits)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // Four bytes for each float sample; the XOR works on the bytes and never on float values.
    const int n = static_cast<int>(w * 4);
    for (int64_t y = 0; y < h; ++y) {
        // The left edge is added while the pointer still counts samples; after the cast the same
        // number would count bytes.
        auto* row = reinterpret_cast<unsigned char*>(
            map->GetInnerRow(static_cast<int32_t>(m_rect.top + y)) + m_rect.left);
        const auto* bits =
            reinterpret_cast<const unsigned char*>(diff->GetInnerRow(static_cast<int32_t>(y)));
        LogOpBuffers<XorLogOp>(row, bits, row, n, 0);
    }
    // Only the samples inside the rectangle were written, so whatever hangs on them has to be
    // brought up to date by the target.
    m_target->DepthMapChanged(m_rect);
    NotifyChanged(m_observable, this);
}
