// A photo made into a 2D-to-3D document with the real pointer: separated by two strokes, its
// edges smoothed, the object moved in depth, the hidden background filled, saved by a typed
// name; the next start opens it and shows the same, and the package holds what was done.

#include "ProgramSteps.h"
#include "SavedDocument.h"

using namespace programtest;

namespace {

class PhotoJourney : public ProgramJourney
{
protected:
    std::vector<std::pair<int, int>> AlongTheEdge(const PictureOnScreen& picture,
                                                  double share = 1) const
    {
        return ProgramJourney::AlongTheEdge(picture, m_photo, share);
    }

    // The object's pixels in a grab of the layering window: orange-red, unlike the blue
    // background, the floor's pure red axis and the yellow strip of the chosen sub-layer's
    // shadow, which lie in the window's bottom part, left out.
    struct Pixels
    {
        int64_t count = 0;
        double x = 0, y = 0;
    };
    static Pixels ObjectPixels(const XGrab& grab)
    {
        Pixels object;
        for (int y = 40; y < grab.height * 3 / 4; ++y)
            for (int x = 0; x < grab.width; ++x) {
                if (ObjectColour(grab.At(x, y))) {
                    ++object.count;
                    object.x += x;
                    object.y += y;
                }
            }
        if (object.count > 0) {
            object.x /= double(object.count);
            object.y /= double(object.count);
        }
        return object;
    }

    // Depth mode, the view point controls aside, the object's row chosen and the depth move
    // tool dragged sideways over the pane: in the turned view that brings the object forward.
    void ObjectForwardInDepth(const XWindow& layering, const XWindow& layers)
    {
        DepthMode(layering);
        Screen().Click(layers.x + 121, layers.y + 38);
        AwaitSettled(layering);
        const XWindow palette = AwaitWindow("Toolbar");
        Screen().Click(palette.x + kDepthMoveTool.x, palette.y + kDepthMoveTool.y);
        AwaitSettled(palette);
        const Pixels object = ObjectPixels(AwaitSettled(layering.x, layering.y, layering.width,
                                                        layering.height));
        ASSERT_GT(object.count, 5000) << "the object shows in the turned view";
        Screen().Focus(layering);
        const int cx = layering.CenterX(), cy = layering.CenterY();
        Screen().Drag({{cx, cy}, {cx - 30, cy}, {cx - 60, cy}});
        // Moved in depth, the object's picture in the turned view shifts and changes size.
        Await("the object's pixels move in the turned view", [&] {
            const Pixels now = ObjectPixels(Screen().GrabWindow(layering));
            return std::abs(now.x - object.x) >= 2 || std::abs(now.y - object.y) >= 2 ||
                   std::abs(now.count - object.count) > object.count / 50;
        });
        AwaitSettled(layering);
    }

    const Photo m_photo;
};

TEST_F(PhotoJourney, SeparatedSmoothedMovedFilledSavedAndOpenedAgain)
{
    const fs::path photo = Work() / "photo.png";
    const fs::path package = Work() / "journey.ldoc";
    const auto [layering, layers, picture] = StartWithNewDocumentFrom(m_photo, photo);

    Step("the layering window opens below the document window's menu bar, whose File menu a "
         "click still opens",
         [&] {
             const XWindow document = AwaitSettled(AwaitWindow("Untitled-", true));
             const int x = document.x + kFileMenu, y = document.y + 10;
             EXPECT_FALSE(x >= layering.x && x < layering.x + layering.width && y >= layering.y &&
                          y < layering.y + layering.height)
                 << "the layering window at " << layering.x << ", " << layering.y
                 << " covers the document window's File menu at " << x << ", " << y;
             OpenMenu(document, kFileMenu);
             Screen().Key("Escape");
             AwaitGone(kPopupTitle);
             // Back to the layering window, with the Layers window it shows.
             Screen().Focus(layering);
             AwaitSettled(AwaitWindow("Layers"));
             AwaitSettled(layering);
         });

    // The Layers window's rows, top (front) down.
    const auto row = [&](int index) { return std::pair{layers.x + 121, layers.y + 38 + 30 * index}; };
    Step("a foreground stroke round the object's inside makes it a sub-layer", [&] {
        const XGrab rows = Screen().Grab(layers.x, layers.y + 60, layers.width, 30);
        Screen().Focus(layering);
        // The separation grows a stroke over what looks alike: the object's blotches need a
        // stroke that reaches them all.
        std::vector<std::pair<int, int>> points = AlongTheEdge(picture, 0.75);
        points.push_back(picture.Over(m_photo, m_photo.cx, m_photo.cy));
        SeparationStroke(points);
        AwaitChange(rows, layers.x, layers.y + 60, layers.width, 30);
        AwaitSettled(layering);
    });

    Step("the background's row chosen, a stroke down the background", [&] {
        Screen().Click(row(1).first, row(1).second);
        AwaitSettled(layers);
        const XGrab before = Screen().GrabWindow(layering);
        Screen().Focus(layering);
        SeparationStroke({picture.Over(m_photo, 160, 100), picture.Over(m_photo, 160, 1100),
                          picture.Over(m_photo, 1650, 1100), picture.Over(m_photo, 1650, 100)});
        AwaitChange(before, layering.x, layering.y, layering.width, layering.height);
        AwaitSettled(layering);
    });

    Step("the smooth-edges brush along the object's edge", [&] {
        const XWindow palette = AwaitWindow("Toolbar");
        const XGrab separating = Screen().GrabWindow(palette);
        Screen().Click(palette.x + kSmoothEdgesTool.x, palette.y + kSmoothEdgesTool.y);
        AwaitChange(separating, palette.x, palette.y, palette.width, palette.height);
        // The pointer away, so that the button shows chosen, not hovered.
        Screen().MoveTo(layering.CenterX(), layering.CenterY());
        const XGrab chosen =
            AwaitSettled(palette.x, palette.y, palette.width, palette.height);
        const XGrab before = Screen().GrabWindow(layering);
        const auto rowPictures = [&] { return Screen().Grab(layers.x, layers.y, layers.width, 100); };
        const XGrab rows = rowPictures();
        Screen().Focus(layering);
        Screen().Drag(AlongTheEdge(picture));
        AwaitChange(before, layering.x, layering.y, layering.width, layering.height);
        AwaitSettled(layering);
        // The palette shows the brush chosen on it, which is the one that ran: a separation
        // stroke round the edge would have taken the object into the background, its row's
        // picture emptied.
        EXPECT_EQ(Screen().GrabWindow(palette).Differing(chosen), 0)
            << "the smooth-edges brush is still the chosen tool once the layering window has "
               "the focus again";
        EXPECT_LT(rowPictures().Differing(rows, 40), 200)
            << "the rows' pictures show the object and the background as before";
    });

    Step("depth mode, a turned view, the object dragged in depth", [&] {
        ObjectForwardInDepth(layering, layers);
    });

    Step("Layer > Fill Holes Automatically on the background", [&] {
        Screen().Click(row(1).first, row(1).second);
        AwaitSettled(layers);
        Screen().Focus(layering);
        const XGrab holed = Screen().Grab(layers.x, layers.y + 54, layers.width, 28);
        ChooseMenuItem(layering, kLayerFillHolesAutomatically);
        // The fill runs as a task; the background's thumbnail loses its hole once it is in place.
        AwaitChange(holed, layers.x, layers.y + 54, layers.width, 28);
        AwaitSettled(layering);
        EXPECT_FALSE(Screen().Find(kPopupTitle)) << "the filling shows no message";
    });

    XGrab saved;
    Step("Done, then the document saved by a typed name", [&] {
        Screen().Click(layering.x + layering.width - 51, layering.y + layering.height - 14);
        AwaitGone(kLayeringWindow, true);
        const XWindow document = AwaitSettled(AwaitWindow("Untitled-", true));
        Screen().Focus(document);
        Screen().Key("ctrl+s");
        TypeIntoFileDialog("Save", package);
        AwaitWindow("journey", true);
        Await("the package on disk", [&] { return fs::is_directory(package); });
        saved = GrabDocument("journey");
    });

    XWindow before;
    Step("Quit", [&] {
        before = AwaitWindow("journey", true);
        Screen().Focus(before);
        ChooseMenuItem(before, kFileQuit);
        EXPECT_EQ(AwaitExit(), 0) << "quit without being asked anything";
    });

    Step("start again and File > Open the package", [&] {
        Start();
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileOpen);
        TypeIntoFileDialog("Open", package);
        const XGrab reopened = GrabDocument("journey");
        KeepGrab("document-saved", saved);
        KeepGrab("document-reopened", reopened);
        const XWindow after = AwaitWindow("journey", true);
        EXPECT_EQ(after.title, before.title) << "the reopened document is not modified";
        EXPECT_EQ(std::pair(after.x, after.y), std::pair(before.x, before.y));
        // A pixel on the moved object's edge may come out a level or two apart.
        EXPECT_EQ(reopened.Differing(saved, 2), 0) << "the window shows what it showed at the save";
    });

    Step("a double-click on the layer's row in the timeline opens the layering window again", [&] {
        const XWindow timeline = AwaitSettled(AwaitWindow("Timeline"));
        // The first row's name, below the header.
        Screen().DoubleClick(timeline.x + 86, timeline.y + 42);
        const XWindow again = AwaitSettled(AwaitWindow(kLayeringWindow, true));
        FindPicture(again, m_photo);
        Screen().Click(again.x + again.width - 51, again.y + again.height - 14);
        AwaitGone(kLayeringWindow, true);
    });

    Step("Quit", [&] {
        const XWindow after = AwaitWindow("journey", true);
        Screen().Focus(after);
        ChooseMenuItem(after, kFileQuit);
        EXPECT_EQ(AwaitExit(), 0) << "quit without being asked anything";
    });

    Step("the package holds the labels, the depth and the filled background", [&] {
        SavedLayer layer;
        std::string error;
        ASSERT_TRUE(ReadSavedLayer(package, layer, error)) << error;
        ASSERT_EQ(layer.width, m_photo.width);
        ASSERT_EQ(layer.height, m_photo.height);
        ASSERT_EQ(layer.alphas.size(), 2u) << "the background and the object";
        const unsigned char object = layer.Label(int(m_photo.cx), int(m_photo.cy));
        const unsigned char ground = layer.Label(20, 20);
        ASSERT_NE(object, ground);
        // Away from the soft edge, by more than the pane's pixel at the photo's scale.
        const double margin = 12;
        int64_t checked = 0, wrong = 0;
        for (int y = 0; y < layer.height; y += 2)
            for (int x = 0; x < layer.width; x += 2) {
                const double d = m_photo.EdgeDistance(x, y);
                if (std::abs(d) <= margin)
                    continue;
                ++checked;
                wrong += layer.Label(x, y) != (d < 0 ? object : ground);
            }
        EXPECT_LT(double(wrong) / double(checked), 0.002)
            << wrong << " of " << checked << " pixels labelled against the photo";
        EXPECT_GT(std::abs(layer.meanDepths[1] - layer.meanDepths[0]), 0.01)
            << "the object stands apart from the background in depth";
        int64_t holes = 0;
        for (unsigned char a : layer.alphas[0])
            holes += a != 255;
        EXPECT_EQ(holes, 0) << "the background behind the object is filled";
    });
}

// Edits taken back and done again in the layering window, from the menus.
TEST_F(PhotoJourney, UndoneStrokeAndFillLeaveNoTrace)
{
    const fs::path photo = Work() / "photo.png";
    const auto [layering, layers, picture] = StartWithNewDocumentFrom(m_photo, photo);
    const auto pane = [&] {
        return Screen().Grab(picture.left, picture.top, picture.width, picture.height);
    };
    const auto stroke = [&] {
        std::vector<std::pair<int, int>> points = AlongTheEdge(picture, 0.75);
        points.push_back(picture.Over(m_photo, m_photo.cx, m_photo.cy));
        return points;
    };

    Step("a separation stroke, then Edit > Undo: the pane as before the stroke", [&] {
        Screen().MoveTo(layers.x + 10, layers.y + layers.height - 10);
        const XGrab before =
            AwaitSettled(picture.left, picture.top, picture.width, picture.height);
        Screen().Focus(layering);
        SeparationStroke(stroke());
        AwaitChange(before, picture.left, picture.top, picture.width, picture.height);
        AwaitSettled(layering);
        ChooseMenuItem(layering, kEditUndo);
        Screen().MoveTo(layers.x + 10, layers.y + layers.height - 10);
        Await("the pane as it was before the stroke, no trace of it left",
              [&] { return pane().Differing(before) == 0; });
    });

    // The background's row, whose picture shows the hole the object leaves.
    const auto backgroundRow = [&] {
        return Screen().Grab(layers.x, layers.y + 54, layers.width, 28);
    };
    Step("the stroke again, the object forward in depth, then Layer > Fill Holes Automatically "
         "on the background",
         [&] {
        const XGrab rows = Screen().Grab(layers.x, layers.y + 60, layers.width, 30);
        Screen().Focus(layering);
        SeparationStroke(stroke());
        AwaitChange(rows, layers.x, layers.y + 60, layers.width, 30);
        AwaitSettled(layering);
        ObjectForwardInDepth(layering, layers);
        ASSERT_FALSE(HasFatalFailure());
        Screen().Click(layers.x + 121, layers.y + 68);
        AwaitSettled(layers);
        const XGrab holed = backgroundRow();
        Screen().Focus(layering);
        ChooseMenuItem(layering, kLayerFillHolesAutomatically);
        const XGrab filled = AwaitChange(holed, layers.x, layers.y + 54, layers.width, 28);
        AwaitSettled(layering);
        EXPECT_FALSE(Screen().Find(kPopupTitle)) << "the filling shows no message";

        Screen().Focus(layering);
        ChooseMenuItem(layering, kEditUndo);
        Await("Edit > Undo gives the hole back in the background's row",
              [&] { return backgroundRow().Differing(holed) == 0; });
        AwaitSettled(layering);

        Screen().Focus(layering);
        ChooseMenuItem(layering, kLayerFillHolesAutomatically);
        Await("the fill chosen again fills again",
              [&] { return backgroundRow().Differing(filled, 2) == 0; });
        AwaitSettled(layering);
        EXPECT_FALSE(Screen().Find(kPopupTitle)) << "the second filling shows no message";
    });

}

TEST_F(PhotoJourney, RulersShownAndHidden)
{
    const fs::path photo = Work() / "photo.png";
    const XWindow layering = StartWithNewDocumentFrom(m_photo, photo).layering;
    Step("Done, then View > Show Rulers shows rulers along the document window's edges, and "
         "hides them again", [&] {
        Screen().Click(layering.x + layering.width - 51, layering.y + layering.height - 14);
        AwaitGone(kLayeringWindow, true);
        const XWindow document = AwaitSettled(AwaitWindow("Untitled-", true));
        const XGrab plain = GrabDocument("Untitled-");
        Screen().Focus(document);
        ChooseMenuItem(document, kViewShowRulers);
        AwaitChange(plain, document.x, document.y, document.width, document.height);
        const XGrab ruled = AwaitSettled(document.x, document.y, document.width, document.height);
        // Below the menu bar and buttons, and at the left: where the rulers lie.
        int64_t top = 0, left = 0;
        for (int y = 0; y < ruled.height; ++y)
            for (int x = 0; x < ruled.width; ++x) {
                const XGrab::Pixel a = ruled.At(x, y), b = plain.At(x, y);
                if (a.r == b.r && a.g == b.g && a.b == b.b)
                    continue;
                top += y >= 40 && y < 80;
                left += x < 30 && y >= 40;
            }
        EXPECT_GT(top, ruled.width) << "a ruler along the top";
        EXPECT_GT(left, ruled.height / 2) << "a ruler down the left";
        KeepGrab("document-ruled", ruled);

        Screen().Focus(document);
        ChooseMenuItem(document, kViewShowRulers);
        Await("the rulers hidden again", [&] {
            return Screen().GrabWindow(document).Differing(plain) == 0;
        });
    });
}

} // namespace
