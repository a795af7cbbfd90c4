/*
 * Carries the settings between the document and the dialog: Read takes a snapshot into Values, and
 * Apply turns Values into one action on the document. The other functions look up page sizes and
 * the recommended depth without touching a document. Depth is half the thickness in Values but the
 * full thickness in the cube, so the factors in Read and Apply must stay each other's inverse.
 */
#include "app/DocumentSettingsDlgModel.h"

#include "document/LenticularImage.h"
#include "document/LenticularImageSettingsAction.h"
#include "document/LenticularSettings.h"

namespace docsettings {

Values Read(LenticularImage* document)
{
    Values values;
    const VxCube<double>& cube = document->m_dimensions;
    values.width = cube.right - cube.left;
    values.height = cube.bottom - cube.top;
    values.depth = (cube.front - cube.back) * 0.5;
    values.lens = document->m_settings.GetLens();
    values.viewingDistance = document->m_settings.GetViewingDistance();
    values.views = document->GetNumberOfViews();
    values.profile = document->m_profile;
    return values;
}

void Apply(LenticularImage* document, const Values& values, bool resizeContents)
{
    // Left, top and back stay zero, so the canvas starts at the origin. A depth of 0.25 makes
    // front 0.5, which Read turns back into 0.25.
    VxCube<double> cube{};
    cube.bottom = values.height;
    cube.right = values.width;
    cube.front = 2 * values.depth;
    document->AddAction(new LenticularImageSettingsAction(document, values.lens, cube,
                                                          values.viewingDistance, values.views,
                                                          resizeContents, values.profile));
    document->PreformAction();
}

size_t StandardSizeCount()
{
    return VxStandardPageSize::GetStandardPageSizes().size();
}

tstring StandardSizeName(size_t index)
{
    return VxStandardPageSize::GetStandardPageSizes().at(index)->GetStandardName();
}

VxSize<double> StandardSize(size_t index)
{
    return VxStandardPageSize::GetStandardPageSizes().at(index)->GetSize();
}

int32_t StandardItem(double width, double height)
{
    // Popup items count from 1 and the list from 0, so index 0 becomes item 1.
    return VxStandardPageSize::GetStandardPageSizeIndex(VxSize<double>(width, height)) + 1;
}

double RecommendedDepth(const LensType& lens, double width, double viewingDistance, int views)
{
    return LenticularSettings(lens, viewingDistance, views)
        .TotalParallaxToTotalDepth(lens.CalcSpecificRecommendedParallax(width));
}

} // namespace docsettings
