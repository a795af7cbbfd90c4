// A layered PSD made into a document of flat layers from the File menu; effects added from the
// Layer menu, their last key points picked in the timeline (which chooses the effect's tool, or
// keeps the one chosen on the tool palette) and placed by dragging in the document pane; undone
// and redone from the Edit menu; saved, and the package read back holds the key points as the
// window showed them.

#include "ProgramSteps.h"
#include "SavedDocument.h"

#include "imageio/PsdTestBuilder.h"

#include <cmath>
#include <fstream>

using namespace programtest;

namespace {

using readertest::Bytes;
using readertest::PsdBuilder;
using readertest::PsdLayerSpec;
using readertest::RawChannel;

// The PSD: 360 by 480 pixels at 72 dots per inch, a red layer high on the left and a blue one
// low on the right, nothing between them.
struct LayeredPsd
{
    struct Layer
    {
        int left, top, right, bottom;
        uint8_t r, g, b;
    };
    int width = 360, height = 480;
    Layer red{40, 40, 160, 200, 230, 30, 30};
    Layer blue{200, 260, 320, 420, 30, 30, 230};

    bool Write(const fs::path& path) const
    {
        PsdBuilder b;
        b.width = width;
        b.height = height;
        b.channels = 3;
        b.resources =
            readertest::Resource(1005, "", readertest::ResolutionData(0x00480000, 0x00480000));
        for (const auto& [l, name] : {std::pair{red, "red"}, std::pair{blue, "blue"}}) {
            PsdLayerSpec spec;
            spec.left = l.left;
            spec.top = l.top;
            spec.right = l.right;
            spec.bottom = l.bottom;
            spec.name = name;
            const size_t n = size_t(l.right - l.left) * size_t(l.bottom - l.top);
            spec.channels = {{-1, RawChannel(Bytes(n, 255))},
                             {0, RawChannel(Bytes(n, l.r))},
                             {1, RawChannel(Bytes(n, l.g))},
                             {2, RawChannel(Bytes(n, l.b))}};
            b.layers.push_back(spec);
        }
        const Bytes bytes = b.Build();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    }
};

// Where a layer shows in a grab: the box of the pixels of its colour.
struct Box
{
    int left = 0, top = 0, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    int CenterX() const { return (left + right) / 2; }
    int CenterY() const { return (top + bottom) / 2; }
    bool Found() const { return right >= left; }
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.Width() << "x" << b.Height() << " at " << b.left << "," << b.top;
}

// Within a pixel or two: the pane's edges smooth a picture's border.
bool Near(const Box& a, const Box& b, int tolerance = 2)
{
    return std::abs(a.left - b.left) <= tolerance && std::abs(a.top - b.top) <= tolerance &&
           std::abs(a.right - b.right) <= tolerance && std::abs(a.bottom - b.bottom) <= tolerance;
}

Box Moved(Box b, int dx, int dy)
{
    b.left += dx;
    b.right += dx;
    b.top += dy;
    b.bottom += dy;
    return b;
}

class EffectsJourney : public ProgramJourney
{
protected:
    // The box of the layer's colour in the document window as it stands now, in screen
    // coordinates; red is the picture's red layer, else its blue one.
    Box Find(bool red)
    {
        const XWindow document = AwaitWindow("Untitled-", true);
        const XGrab grab = Screen().GrabWindow(document);
        Box box{grab.width, grab.height, -1, -1};
        for (int y = 0; y < grab.height; ++y)
            for (int x = 0; x < grab.width; ++x) {
                const XGrab::Pixel p = grab.At(x, y);
                const int own = red ? p.r : p.b, other = red ? p.b : p.r;
                if (own > 180 && other < 90 && p.g < 90) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        return box.Found() ? Moved(box, document.x, document.y) : Box{};
    }

    // Waits until the layer shows as expected, drawn and settled; the box it shows in.
    Box AwaitBox(const std::string& what, bool red, const std::function<bool(const Box&)>& wanted)
    {
        Box box;
        const XWindow document = AwaitWindow("Untitled-", true);
        Await(what, [&] {
            AwaitSettled(document);
            box = Find(red);
            return wanted(box);
        });
        return box;
    }

    XWindow Document() { return AwaitWindow("Untitled-", true); }

    // A point of the timeline: the middle of view column view (from 0), rowY down from the
    // window's top (a layer's row is 50 high, an effect's 35, below its layer's).
    std::pair<int, int> InTimeline(int rowY, int view)
    {
        const XWindow timeline = AwaitWindow("Timeline");
        return {timeline.x + 176 + int(std::lround(view * 53.3)), timeline.y + rowY};
    }

    // The effect's last key point (view 10) picked with a click on its box in the timeline.
    void PickLastKeyPoint(int rowY)
    {
        const XWindow timeline = AwaitSettled(AwaitWindow("Timeline"));
        const auto [x, y] = InTimeline(rowY, 9);
        const XGrab before = Screen().GrabWindow(timeline);
        Screen().Click(x, y);
        AwaitChange(before, timeline.x, timeline.y, timeline.width, timeline.height);
        AwaitSettled(Document());
    }

    // Edit > Undo or Redo in the document window.
    void Choose(const MenuItem& item)
    {
        Screen().Focus(Document());
        ChooseMenuItem(Document(), item);
    }

    // Saved with its key as a new package of that name; waits for the package on disk.
    void Save(const fs::path& package)
    {
        Screen().Focus(Document());
        Screen().Key("ctrl+s");
        TypeIntoFileDialog("Save", package);
        AwaitWindow(package.stem().string(), true);
        Await("the package on disk", [&] { return fs::is_directory(package); });
    }

    // The effects of the layers in the saved package, front layer first.
    std::vector<std::vector<SavedEffect>> SavedEffects(const fs::path& package)
    {
        std::vector<std::vector<SavedEffect>> layers;
        std::string error;
        EXPECT_TRUE(ReadSavedEffects(package, layers, error)) << error;
        return layers;
    }

    // The program started and the PSD made into a document of flat layers: where its red and
    // blue layers show, checked against the PSD.
    void StartWithThePsd(Box& red, Box& blue)
    {
        const fs::path psd = Work() / "layers.psd";
        Step("start", [&] {
            ASSERT_TRUE(m_psd.Write(psd));
            Start();
        });

        Step("File > New Document from 2D Layers with the PSD: a layer for each of its layers",
             [&] {
                 ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNewFrom2DLayers);
                 Screen().Focus(AwaitSettled(AwaitWindow("Document Settings")));
                 Screen().Key("Return");
                 AwaitGone("Document Settings");
                 TypeIntoFileDialog("Open", psd);
                 GrabDocument("Untitled-");
                 AwaitSettled(AwaitWindow("Timeline"));
                 red = AwaitBox("the red layer", true, [](const Box& b) { return b.Found(); });
                 blue = Find(false);
                 ASSERT_TRUE(blue.Found()) << "the blue layer shows";
                 // As in the PSD: of its size, each at its place, the red one high on the left.
                 const double scale = double(red.Width()) / (m_psd.red.right - m_psd.red.left);
                 EXPECT_NEAR(double(red.Height()) / scale, m_psd.red.bottom - m_psd.red.top, 4)
                     << red;
                 EXPECT_NEAR(double(blue.Width()) / scale, m_psd.blue.right - m_psd.blue.left, 4)
                     << blue;
                 EXPECT_NEAR((blue.left - red.left) / scale, m_psd.blue.left - m_psd.red.left, 4);
                 EXPECT_NEAR((blue.top - red.top) / scale, m_psd.blue.top - m_psd.red.top, 4);
             });
    }

    // The rotate tool's button on the tool palette, from the window's top left.
    static constexpr int kRotateToolX = 22, kRotateToolY = 77;

    const LayeredPsd m_psd;
};

TEST_F(EffectsJourney, LayersFromAPsdMovedByAKeyPointUndoneRedoneAndSaved)
{
    const fs::path package = Work() / "effects.ldoc";
    Box red, blue;
    StartWithThePsd(red, blue);

    // The first layer made, the red one, is the one picked.
    Step("Layer > Add Effect > Move on the red layer", [&] {
        Screen().Focus(Document());
        ChooseSubmenuItem(Document(), kLayerAddEffect, kEffectMove);
        AwaitSettled(AwaitWindow("Timeline"));
    });

    // Below the blue layer's row, the red layer's (93) and its movement's (128).
    Box moved;
    Step("the movement's last key point picked; the red layer dragged there with the move tool",
         [&] {
             PickLastKeyPoint(128);
             EXPECT_TRUE(Near(Find(true), red)) << "the red layer at the last view, not moved yet";
             Screen().Focus(Document());
             Screen().Drag({{red.CenterX(), red.CenterY()},
                            {red.CenterX() - 20, red.CenterY() - 30},
                            {red.CenterX() - 40, red.CenterY() - 60}});
             const Box expected = Moved(red, -40, -60);
             moved = AwaitBox("the red layer moved by the drag", true,
                              [&](const Box& b) { return Near(b, expected); });
         });

    Step("Edit > Undo puts the red layer back", [&] {
        Choose(kEditUndo);
        AwaitBox("the red layer back where it was", true,
                 [&](const Box& b) { return Near(b, red); });
    });

    // The redo tells the windows of the selection it was made with: the pane goes back to
    // the view the move was made at, the only one where the layer shows moved.
    Step("at the first view, Edit > Redo moves the red layer again at the last view", [&] {
        const XWindow player = PlayerAside();
        // Its First button: the timeline's outline leaves the last view for the first.
        const XWindow timeline = AwaitSettled(AwaitWindow("Timeline"));
        const XGrab atLast = Screen().GrabWindow(timeline);
        Screen().Click(player.x + 38, player.y + 39);
        AwaitChange(atLast, timeline.x, timeline.y, timeline.width, timeline.height);
        AwaitSettled(timeline);
        AwaitBox("the red layer where it was at the first view", true,
                 [&](const Box& b) { return Near(b, red); });
        Choose(kEditRedo);
        AwaitBox("the red layer moved again", true, [&](const Box& b) { return Near(b, moved); });
    });

    Step("the document saved by a typed name", [&] { Save(package); });

    Step("the package holds the movement and the turn at the last key points", [&] {
        const std::vector<std::vector<SavedEffect>> layers = SavedEffects(package);
        // The last picture of the PSD, the blue one, is in front.
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_TRUE(layers[0].empty());
        ASSERT_EQ(layers[1].size(), 1u);
        const SavedEffect& movement = layers[1][0];
        ASSERT_EQ(movement.kind, 'M');
        ASSERT_EQ(movement.keyPoints.size(), 2u);
        EXPECT_EQ(movement.keyPoints[1].view, 9);
        // The screen's pixels per inch: the red layer is 120 pixels of 72 to the inch.
        const double perInch = red.Width() / (120.0 / 72);
        EXPECT_NEAR(movement.keyPoints[1].dx, -40 / perInch, 0.05);
        EXPECT_NEAR(movement.keyPoints[1].dy, -60 / perInch, 0.05);
        EXPECT_NEAR(movement.keyPoints[0].dx, 0, 1e-9) << "the first key point stays";
    });
}

TEST_F(EffectsJourney, LayerFromAPsdTurnedByAKeyPointUndoneRedoneAndSaved)
{
    const fs::path package = Work() / "turned.ldoc";
    Box red, blue;
    StartWithThePsd(red, blue);

    Step("the rotate tool chosen on the tool palette", [&] {
        const XWindow palette = AwaitSettled(AwaitWindow("Toolbar"));
        const int x = palette.x + kRotateToolX, y = palette.y + kRotateToolY;
        const XGrab before = Screen().Grab(x - 12, y - 12, 24, 24);
        Screen().Click(x, y);
        // The pointer away, so that the button shows chosen, not hovered.
        Screen().MoveTo(palette.x + palette.width + 200, palette.y + 20);
        AwaitChange(before, x - 12, y - 12, 24, 24);
        AwaitSettled(palette);
    });

    Step("Layer > Add Effect > Rotate on the blue layer, picked in the timeline", [&] {
        const XWindow timeline = AwaitSettled(AwaitWindow("Timeline"));
        const XGrab before = Screen().GrabWindow(timeline);
        Screen().Click(timeline.x + 100, timeline.y + 43);
        AwaitChange(before, timeline.x, timeline.y, timeline.width, timeline.height);
        Screen().Focus(Document());
        ChooseSubmenuItem(Document(), kLayerAddEffect, kEffectRotate);
        AwaitSettled(AwaitWindow("Timeline"));
    });

    // The rotation's row is below the blue layer's.
    Box turned;
    Step("the rotation's last key point picked; the blue layer turned a quarter clockwise by "
         "the rotate tool's handle on its right edge",
         [&] {
             PickLastKeyPoint(78);
             EXPECT_TRUE(Near(Find(false), blue))
                 << "the blue layer at the last view, not turned yet";
             Screen().Focus(Document());
             // Pressed on the middle of its right edge, out to thrice as far from its middle
             // and round to below it: the turn is the angle swept about the middle, which a
             // pixel's rounding shifts less the farther out the hand goes.
             const int r = int(std::lround(blue.Width() / 2.0));
             std::vector<std::pair<int, int>> arc{{blue.CenterX() + r, blue.CenterY()}};
             for (int k = 0; k <= 8; ++k) {
                 const double a = k * M_PI / 16;
                 arc.push_back({blue.CenterX() + int(std::lround(3 * r * std::cos(a))),
                                blue.CenterY() + int(std::lround(3 * r * std::sin(a)))});
             }
             Screen().Drag(arc);
             turned = AwaitBox("the blue layer turned on its side", false, [&](const Box& b) {
                 return std::abs(b.Width() - blue.Height()) <= 3 &&
                        std::abs(b.Height() - blue.Width()) <= 3 &&
                        std::abs(b.CenterX() - blue.CenterX()) <= 3 &&
                        std::abs(b.CenterY() - blue.CenterY()) <= 3;
             });
         });

    Step("Edit > Undo turns the blue layer back upright", [&] {
        Choose(kEditUndo);
        AwaitBox("the blue layer upright where it was", false,
                 [&](const Box& b) { return Near(b, blue); });
    });

    Step("Edit > Redo turns it again", [&] {
        Choose(kEditRedo);
        AwaitBox("the blue layer turned again", false,
                 [&](const Box& b) { return Near(b, turned); });
    });

    Step("the document saved by a typed name", [&] { Save(package); });

    Step("the package holds the turn at the rotation's last key point", [&] {
        const std::vector<std::vector<SavedEffect>> layers = SavedEffects(package);
        // The blue layer is in front.
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_TRUE(layers[1].empty());
        ASSERT_EQ(layers[0].size(), 1u);
        const SavedEffect& rotation = layers[0][0];
        ASSERT_EQ(rotation.kind, 'R');
        ASSERT_EQ(rotation.keyPoints.size(), 2u);
        EXPECT_EQ(rotation.keyPoints[1].view, 9);
        // A quarter turn about the axis through the page, clockwise as the screen shows it.
        EXPECT_NEAR(rotation.keyPoints[1].turnZ, M_PI / 2, 0.05);
        EXPECT_NEAR(rotation.keyPoints[1].turnX, 0, 1e-9);
        EXPECT_NEAR(rotation.keyPoints[1].turnY, 0, 1e-9);
        EXPECT_NEAR(rotation.keyPoints[0].turnZ, 0, 1e-9) << "the first key point stays";
    });
}

} // namespace
