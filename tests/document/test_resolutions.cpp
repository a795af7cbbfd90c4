#include "DocTestSupport.h"

using namespace doctest;

namespace {

// A picture of w x h pixels in the unit square, in the given model.
class Picture : public Node
{
public:
    Picture(double w, double h, ImageModel model)
        : Node(Cube(0, 0, 0, 1, 1, 0)), m_pixels(w, h), m_model(model)
    {}
    VxSize<double> GetOrigPixelSize() const override { return m_pixels; }
    ImageModel GetImageModel() const override { return m_model; }
    VxSize<double> m_pixels;
    ImageModel m_model;
};

VxMatrix4x4 Scaled(double sx, double sy)
{
    VxMatrix4x4 m;
    m.Scale(sx, sy, 1, true);
    return m;
}

} // namespace

using ResolutionTest = DocumentTest;

TEST_F(ResolutionTest, ResolutionsAndModelsOfASubtree)
{
    Root root;
    auto* shown = new Node();
    auto* hidden = new Node();
    root.Adopt(shown);
    root.Adopt(hidden);
    hidden->m_visible = false;
    auto* picture = new Picture(1000, 500, ImageModel::ms_RGB);
    auto* hiddenPicture = new Picture(10, 10, ImageModel::ms_CMYK);
    shown->InsertGraphicalObject(picture, nullptr);
    picture->SetContainer(shown);
    hidden->InsertGraphicalObject(hiddenPicture, nullptr);
    hiddenPicture->SetContainer(hidden);
    // Placed 10 x 5 units large: 100 pixels per unit both ways.
    picture->SetLocationMatrix(Scaled(10, 5));

    EXPECT_EQ(shown->GetCurrentResolution(nullptr), VxSize<double>(-1, -1));
    EXPECT_EQ(picture->GetCurrentResolution(nullptr), VxSize<double>(100, 100));

    std::vector<std::pair<VxSize<double>, GraphicalObject*>> resolutions;
    root.GetResolutions(resolutions, nullptr);
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_EQ(resolutions[0].second, picture);
    // With a matrix handed down, the chain starts from it: a canvas twice as large.
    resolutions.clear();
    VxMatrix4x4 doubled = Scaled(2, 2);
    root.GetResolutions(resolutions, &doubled);
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_EQ(resolutions[0].first, VxSize<double>(50, 50));

    // Models are gathered whether shown or not, from the last child to the first.
    std::vector<std::pair<ImageModel, GraphicalObject*>> models;
    root.GetImageModels(models);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].second, hiddenPicture);
    EXPECT_EQ(models[1].second, picture);
}
