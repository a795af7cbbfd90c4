/*
 * Turns a viewing distance and a view count into camera positions, and converts between parallax,
 * depth and disparity with the same camera base. The page sizes further down register themselves
 * in a shared list as they are constructed, and lookups by size return positions in that list.
 */
#include "document/LenticularSettings.h"

#include "foundation/VxException.h"

#include <cmath>
#include <limits>

namespace {

// The cameras span +-5 degrees whatever the lens: the lens's own angle is not used.
const double s_tanFiveDegrees = std::tan(0.08726646259971647);

} // namespace

LenticularSettings::LenticularSettings() = default;

LenticularSettings::LenticularSettings(const LensType& lens, double viewingDistance, int numViews)
    : m_lensType(lens), m_viewingDistance(viewingDistance), m_numViews(numViews)
{}

LenticularSettings::~LenticularSettings() = default;

void LenticularSettings::Set(const LensType& lens, double viewingDistance, int numViews)
{
    m_lensType = lens;
    m_viewingDistance = viewingDistance;
    m_numViews = numViews;
}

double LenticularSettings::GetCameraMovementForView(int view) const
{
    // A document of one view has a single camera, in the middle.
    if (view < 0 || m_numViews < 2)
        return 0;
    const double fraction = static_cast<double>(view) / static_cast<double>(m_numViews - 1);
    // The tangent is negative, so the shift falls from positive to negative as the view number
    // rises. At distance 50 with 10 views, view 0 is at about +4.37 and view 9 at about -4.37.
    return std::tan(-0.08726646259971647) * m_viewingDistance * 2 * (fraction - 0.5);
}

double LenticularSettings::CameraBase() const
{
    // The distance between the first and the last camera, about 8.75 at viewing distance 50.
    return 2 * m_viewingDistance * s_tanFiveDegrees;
}

double LenticularSettings::TotalParallaxToTotalDepth(double totalParallax) const
{
    // No parallax is no depth (the limit of the formula).
    if (totalParallax == 0)
        return 0;
    const double b = CameraBase();
    // The result takes the sign of the parallax. At distance 50 the base is about 8.75, so a
    // parallax of 1 gives a depth of about 5.7.
    return 2 * m_viewingDistance * (std::sqrt(b * b + totalParallax * totalParallax) - b) /
           totalParallax;
}

double LenticularSettings::DepthToDisparity(double depth) const
{
    const double b = CameraBase();
    // At exactly the viewing distance the divisor below would be 0. Depth 0 yields the camera base
    // itself, half the distance yields twice the base, and depths beyond the distance turn
    // negative.
    if (depth == m_viewingDistance)
        return std::numeric_limits<double>::max();
    return b * m_viewingDistance / (m_viewingDistance - depth);
}

int LenticularSettings::Serialize(VxSerialization::SerializationStream& stream, int, void* context)
{
    stream.Serialize(m_lensType, "lensType", context, 0);
    stream.Serialize(m_viewingDistance, "ViewingDistance", 50.0, true);
    // No range is enforced on the count here; the camera code merely treats anything below 2 as a
    // single camera.
    int views = m_numViews;
    stream.Serialize(views, "NumViews", views, true);
    m_numViews = views;
    return 0;
}

// --- units -------------------------------------------------------------------------------------

tstring Units2TString(UnitTypes unit)
{
    switch (unit) {
    case kInches:
        return loadLocalizedString(INCHES_STR);
    case kCentimeters:
        return loadLocalizedString(CM_STR);
    case kMillimeters:
        return loadLocalizedString(MM_STR);
    case kPixels:
        return loadLocalizedString(PIXELS_STR);
    default:
        return tstring();
    }
}

// --- page sizes --------------------------------------------------------------------------------

namespace {

std::vector<const VxStandardPageSize*>& PageSizeList()
{
    // A local static exists from its first use, so the list is ready when the constants below
    // register during static initialisation.
    static std::vector<const VxStandardPageSize*> s_list;
    return s_list;
}

} // namespace

// Constructed in this order, which is the order of the list.
const VxStandardPageSize VxStandardPageSize::A3(L"A3", -1, {297 / 25.4, 420 / 25.4});
const VxStandardPageSize VxStandardPageSize::A4(L"A4", -1, {210 / 25.4, 297 / 25.4});
const VxStandardPageSize VxStandardPageSize::Letter(L"", LETTER_PAGE_STR, {8.5, 11});
const VxStandardPageSize VxStandardPageSize::Legal(L"", LEGAL_PAGE_STR, {8.5, 14});

VxStandardPageSize::VxStandardPageSize(const tstring& name, int nameId, const VxSize<double>& size)
    : m_name(name), m_nameId(nameId), m_size(size)
{
    // The list keeps this pointer and nothing takes it out again, so an instance must live as long
    // as the program uses the list.
    PageSizeList().push_back(this);
}

tstring VxStandardPageSize::GetStandardName() const
{
    return m_nameId < 0 ? m_name : loadLocalizedString(m_nameId);
}

const std::vector<const VxStandardPageSize*>& VxStandardPageSize::GetStandardPageSizes()
{
    return PageSizeList();
}

int VxStandardPageSize::GetStandardPageSizeIndex(const VxSize<double>& size)
{
    const auto& list = PageSizeList();
    for (size_t i = 0; i < list.size(); ++i) {
        const VxSize<double>& page = list[i]->m_size;
        if (std::fabs(page.width - size.width) < ms_accuracy &&
            std::fabs(page.height - size.height) < ms_accuracy)
            return static_cast<int>(i);
    }
    // One past the last valid index, so callers must compare with the list size before indexing. A
    // size of 8.27 by 11.69 returns 1, for A4.
    return static_cast<int>(list.size());
}
