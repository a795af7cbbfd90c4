// A flip of three pictures played with the real pointer: the Player Controls, which take the
// keyboard when clicked, play the views on whichever window has the keyboard and step through
// them with the pane showing each view's picture and the timeline outlining the same view, the
// step buttons coming back up; Document Settings comes up above the timeline, whose header
// follows the number of views it sets and its undo. Before that, Fit Layer to Document
// stretches the flip onto the page, and a flip layer inserted from the Layer menu too.

#include "ProgramSteps.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <map>
#include <set>

using namespace programtest;

namespace {

// Three pictures no view could be taken for another: each a flat colour of its own with a
// white shape of its own.
struct Flat
{
    const char* file;
    QColor colour;
};
const std::array<Flat, 3> kPictures{{{"1-red.tif", QColor(220, 30, 30)},
                                     {"2-green.tif", QColor(30, 200, 60)},
                                     {"3-blue.tif", QColor(40, 60, 220)}}};

class FlipJourney : public ProgramJourney
{
protected:
    static bool WritePicture(int index, const fs::path& file)
    {
        QImage image(600, 450, QImage::Format_RGB32);
        image.fill(kPictures[size_t(index)].colour);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        if (index == 0)
            painter.drawEllipse(QPoint(300, 225), 120, 120);
        else if (index == 1)
            painter.drawRect(60, 190, 480, 70);
        else
            painter.drawRect(265, 40, 70, 370);
        painter.end();
        return image.save(QString::fromStdString(file.string()), "TIFF");
    }

    // Whether the pixel has picture index's colour.
    static bool OfPicture(const XGrab::Pixel& p, int index)
    {
        const QColor& c = kPictures[size_t(index)].colour;
        return std::abs(p.r - c.red()) < 25 && std::abs(p.g - c.green()) < 25 &&
               std::abs(p.b - c.blue()) < 25;
    }

    // The picture the grab shows most of, by its colour; -1 when none shows.
    static int PictureShown(const XGrab& grab)
    {
        std::array<int64_t, 3> count{};
        for (int y = 0; y < grab.height; ++y)
            for (int x = 0; x < grab.width; ++x) {
                const XGrab::Pixel p = grab.At(x, y);
                for (size_t i = 0; i < kPictures.size(); ++i)
                    count[i] += OfPicture(p, int(i));
            }
        const auto most = std::max_element(count.begin(), count.end());
        return *most > 5000 ? int(most - count.begin()) : -1;
    }

    fs::path Picture(int index) const { return Work() / kPictures[size_t(index)].file; }

    static std::string Describe(const QRect& r)
    {
        return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " +
               std::to_string(r.left()) + ", " + std::to_string(r.top());
    }

    // Where the document window shows picture index: the box of the pixels of its colour, in
    // the window's grab, once the window has settled.
    QRect PictureBox(int index)
    {
        const XGrab grab = Screen().GrabWindow(AwaitSettled(m_document));
        QRect box;
        for (int y = 0; y < grab.height; ++y)
            for (int x = 0; x < grab.width; ++x)
                if (OfPicture(grab.At(x, y), index))
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    // The timeline's header band numbers the views between dark dividers, from the start of
    // the views column to its end: the dividers' places across the window, left to right.
    std::vector<int> HeaderDividers()
    {
        const XWindow timeline = AwaitWindow("Timeline");
        const XGrab grab = Screen().GrabWindow(timeline);
        for (int y = 0; y < std::min(grab.height, 40); ++y) {
            std::vector<int> dividers;
            bool inLine = false;
            for (int x = 0; x < grab.width; ++x) {
                const XGrab::Pixel p = grab.At(x, y);
                const bool line = p.r < 40 && p.g < 40 && p.b < 40;
                if (line && !inLine)
                    dividers.push_back(timeline.x + x);
                inLine = line;
            }
            // The band's top, above the numbers: nothing dark but the dividers.
            if (dividers.size() >= 2)
                return dividers;
        }
        return {};
    }
    int HeaderViews() { return std::max(0, int(HeaderDividers().size()) - 1); }

    // The view the timeline outlines: the outline runs down the list below the rows, from
    // divider to divider of its view; -1 when none is outlined.
    int TimelineView()
    {
        const std::vector<int> dividers = HeaderDividers();
        if (dividers.size() < 2)
            return -1;
        const XWindow timeline = AwaitWindow("Timeline");
        const XGrab grab = Screen().GrabWindow(timeline);
        const int left = dividers.front() - timeline.x, right = dividers.back() - timeline.x;
        // The lowest rows of the list, below the layer's row: white but for the outline.
        for (int y = grab.height - 1; y > grab.height / 2; --y) {
            int light = 0;
            for (int x = left; x <= right; ++x)
                light += grab.At(x, y).g > 250;
            if (light < (right - left) * 9 / 10)
                continue;
            const int row = y - 10;
            for (int x = left; x <= right; ++x)
                if (grab.At(x, row).g < 100)
                    for (size_t v = 0; v + 1 < dividers.size(); ++v)
                        if (std::abs(timeline.x + x - dividers[v]) <= 3)
                            return int(v);
            return -1;
        }
        return -1;
    }

    // The picture the pane shows and the view the timeline outlines.
    std::pair<int, int> Shown()
    {
        return {PictureShown(Screen().GrabWindow(m_document)), TimelineView()};
    }
    void AwaitShown(int view, const std::string& why)
    {
        Await(why + ": the pane shows " + kPictures[size_t(view)].file +
                  " and the timeline outlines view " + std::to_string(view + 1),
              [&] { return Shown() == std::pair(view, view); });
    }

    // The Player Controls' buttons, centred on their pictures.
    enum Button
    {
        kStart,
        kBack,
        kPlay,
        kForward,
        kEnd
    };
    std::pair<int, int> At(Button button) const
    {
        static constexpr int kX[] = {38, 72, 107, 142, 176};
        return {m_player.x + kX[button], m_player.y + 39};
    }
    void Click(Button button)
    {
        const auto [x, y] = At(button);
        Screen().Click(x, y);
    }
    // The Play button's picture: a triangle pointing right for play, more of it left of its
    // middle; a square for stop, as much on either side.
    enum class Face
    {
        kPlay,
        kStop,
        kOther
    };
    // The button as the screen shows it.
    XGrab GrabButton(Button button)
    {
        const auto [cx, cy] = At(button);
        return Screen().Grab(cx - 14, cy - 14, 28, 28);
    }
    // The pointer where it covers no window, so that no button shows hovered.
    void PointerAway() { Screen().MoveTo(1590, 1190); }

    // Waits for each picture in turn in the pane, the timeline outlining its view at the same
    // time.
    void AwaitPlaying(const std::string& what)
    {
        std::set<int> seen;
        Await(what, [&] {
            const auto [picture, view] = Shown();
            if (picture >= 0 && picture == view)
                seen.insert(picture);
            return seen.size() == 3;
        });
    }

    Face PlayButtonShows()
    {
        const auto [cx, cy] = At(kPlay);
        const XGrab grab = Screen().Grab(cx - 10, cy - 10, 20, 20);
        int leftHalf = 0, rightHalf = 0;
        for (int y = 0; y < grab.height; ++y)
            for (int x = 0; x < grab.width; ++x)
                if (grab.At(x, y).g < 90)
                    (x < grab.width / 2 ? leftHalf : rightHalf) += 1;
        if (leftHalf + rightHalf < 20)
            return Face::kOther;
        if (leftHalf > rightHalf * 3 / 2)
            return Face::kPlay;
        if (std::abs(leftHalf - rightHalf) * 5 < leftHalf + rightHalf)
            return Face::kStop;
        return Face::kOther;
    }

    XWindow m_document, m_timeline, m_player;
    XGrab m_timelineAtStart;
};

TEST_F(FlipJourney, PlaysStepsAndFollowsItsViewsWithThePlayerAndTheTimeline)
{
    Step("start", [&] {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(WritePicture(i, Picture(i))) << kPictures[size_t(i)].file;
        Start();
    });

    Step("File > New Flip Document of the three pictures chosen in the file dialog", [&] {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNewFlip);
        Screen().Focus(AwaitSettled(AwaitWindow("Document Settings")));
        Screen().Key("Return");
        AwaitGone("Document Settings");
        std::string names;
        for (int i = 0; i < 3; ++i)
            names += "\"" + Picture(i).string() + "\" ";
        TypeIntoFileDialog("Open", names);
        m_document = AwaitSettled(AwaitWindow("Untitled-", true));
        m_timeline = AwaitSettled(AwaitWindow("Timeline"));
        // The player opens over the document window: aside, where nothing covers it.
        Screen().Move(AwaitSettled(AwaitWindow("Player Controls")), 1000, 800);
        Await("the player aside", [&] { return Screen().Find("Player Controls").x == 1000; });
        m_player = AwaitSettled(AwaitWindow("Player Controls"));
        // The new document's window is the active one, as a window manager makes it.
        Screen().Focus(m_document);
        Await("three views in the timeline's header", [&] { return HeaderViews() == 3; });
        AwaitShown(1, "the document opens at its middle view");
        EXPECT_EQ(PlayButtonShows(), Face::kPlay);
        m_timelineAtStart = Screen().GrabWindow(AwaitSettled(m_timeline));
    });

    // The page is 8.27 by 11.69 inches and a flip is centred on it: stretched onto it, the
    // picture keeps its centre and takes the page's shape. A flip layer inserted once the
    // window has framed the selection at its view is fitted the same way.
    QRect shown, before;
    auto fitted = [&](const std::string& name) {
        ChooseMenuItem(m_document, kLayerFitLayerToDocument);
        QRect box;
        Await("the picture upright, as the page is", [&] {
            box = PictureBox(1);
            return box.height() > box.width();
        });
        KeepGrab(name, Screen().GrabWindow(m_document));
        EXPECT_NEAR(double(box.height()) / box.width(), 11.69 / 8.27, 0.03) << Describe(box);
        EXPECT_NEAR(box.center().x(), before.center().x(), 2)
            << Describe(box) << " from " << Describe(before);
        EXPECT_NEAR(box.center().y(), before.center().y(), 2)
            << Describe(box) << " from " << Describe(before);
    };
    Step("Layer > Fit Layer to Document stretches the flip onto the page, Edit > Undo takes it "
         "back",
         [&] {
             Screen().Focus(m_document);
             shown = PictureBox(1);
             ChooseMenuItem(m_document, kViewZoomOut);
             Await("the page smaller", [&] {
                 before = PictureBox(1);
                 return before.width() < shown.width() && before.width() > 50;
             });
             fitted("fitted");
             ChooseMenuItem(m_document, kEditUndo);
             Await("the picture back as it was", [&] { return PictureBox(1) == before; });
         });

    Step("Layer > Insert Layer > Flip Layer of the green picture, fitted the same way; both "
         "undone",
         [&] {
             ChooseSubmenuItem(m_document, kLayerInsertLayer, kInsertFlipLayer);
             TypeIntoFileDialog("Open", Picture(1));
             Await("the new flip over the first one", [&] { return PictureBox(1) == before; });
             fitted("inserted-and-fitted");
             ChooseMenuItem(m_document, kEditUndo);
             ChooseMenuItem(m_document, kEditUndo);
             Await("one flip layer, as it was", [&] {
                 return PictureBox(1) == before &&
                        Screen().GrabWindow(m_timeline).Differing(m_timelineAtStart) == 0;
             });
             ChooseMenuItem(m_document, kViewFitInWindow);
             Await("the view as it opened", [&] { return PictureBox(1) == shown; });
         });

    Step("Play: the views play on while the player has the keyboard", [&] {
        // The press gives the player the keyboard; a window manager may hand it over only once
        // the click is in, which the focus given afterwards stands for.
        Click(kPlay);
        Screen().Focus(m_player);
        AwaitPlaying("the three views played in the pane and the timeline");
        EXPECT_EQ(PlayButtonShows(), Face::kStop) << "the Play button shows stop while playing";
    });

    // The player's own press may have given it the keyboard before the release started the
    // playing: here the playing starts first, and the player takes the keyboard from the
    // document window afterwards.
    Step("the document window active again, then a click on the player aside its buttons: the "
         "views play on",
         [&] {
             Screen().Focus(m_document);
             AwaitPlaying("the views playing on with the document window active");
             Screen().Click(m_player.x + 6, m_player.y + m_player.height - 4);
             Screen().Focus(m_player);
             AwaitPlaying("the views playing on once the player has the keyboard");
             EXPECT_EQ(PlayButtonShows(), Face::kStop);
         });

    Step("Stop, then the buttons show the views they name and come back up", [&] {
        Click(kPlay);
        Await("the Play button to show play again",
              [&] { return PlayButtonShows() == Face::kPlay; });
        // Stopped: the pane keeps one view.
        AwaitSettled(m_document);
        const std::pair<int, int> stopped = Shown();
        EXPECT_EQ(stopped.first, stopped.second) << "the pane and the timeline agree";
        // The step buttons as they look up, none of them clicked yet, the pointer elsewhere.
        PointerAway();
        AwaitSettled(m_player);
        std::map<Button, XGrab> up;
        for (const Button button : {kStart, kBack, kForward, kEnd})
            up[button] = GrabButton(button);
        const struct
        {
            Button button;
            int view;
            const char* name;
        } steps[] = {{kStart, 0, "First view"},
                     {kForward, 1, "Next view"},
                     {kEnd, 2, "Last view"},
                     {kBack, 1, "Previous view"},
                     {kStart, 0, "First view"}};
        for (const auto& step : steps) {
            Click(step.button);
            AwaitShown(step.view, step.name);
            PointerAway();
            Await(std::string("the ") + step.name + " button drawn up again once released",
                  [&] { return GrabButton(step.button).Differing(up[step.button]) == 0; });
        }
        EXPECT_EQ(PlayButtonShows(), Face::kPlay);
    });

    XWindow settings;
    Step("File > Document Settings comes up above the timeline", [&] {
        Screen().Focus(m_document);
        ChooseMenuItem(m_document, kFileDocumentSettings);
        settings = AwaitSettled(AwaitWindow("Document Settings"));
        // The timeline put over the dialog's buttons along its bottom: they stay uncovered.
        const int top = settings.y + settings.height - 60;
        const XGrab buttons = Screen().Grab(settings.x, top, settings.width, 60);
        const XWindow timeline = AwaitWindow("Timeline");
        Screen().Move(timeline, settings.x + 40, top);
        Await("the timeline moved", [&] { return Screen().Find("Timeline").y == top; });
        const XGrab over = AwaitSettled(settings.x, top, settings.width, 60);
        KeepGrab("settings-buttons", buttons);
        KeepGrab("settings-buttons-with-the-timeline-below", over);
        EXPECT_EQ(over.Differing(buttons, 8), 0) << "the timeline covers the dialog's buttons";
    });

    Step("six views typed in Document Settings reach the timeline's header", [&] {
        Screen().Focus(settings);
        const int x = settings.x + 175, y = settings.y + 282;
        Screen().Click(x, y);
        Screen().Key("ctrl+a");
        Screen().Type("6");
        Screen().Key("Return");
        AwaitGone("Document Settings");
        Screen().Move(AwaitWindow("Timeline"), m_timeline.x, m_timeline.y);
        Await("the timeline back", [&] { return Screen().Find("Timeline").y == m_timeline.y; });
        Await("six views in the timeline's header", [&] { return HeaderViews() == 6; });
    });

    // Six views share the three segments, two each: the last one's start is dragged a view
    // later, so that the blue picture shows at the last view only.
    Step("the last segment's start dragged a view later in the timeline", [&] {
        const std::vector<int> dividers = HeaderDividers();
        ASSERT_EQ(dividers.size(), 7u);
        const int y = m_timeline.y + 44; // the layer's row
        const XGrab row = AwaitSettled(m_timeline.x, y - 15, m_timeline.width, 30);
        Screen().Drag({{dividers[4] + 5, y}, {dividers[5] + 5, y}});
        AwaitChange(row, m_timeline.x, y - 15, m_timeline.width, 30);
        AwaitSettled(m_timeline);
        Screen().Focus(m_player);
        Click(kEnd);
        Await("the last view: the pane shows 3-blue.tif and the timeline outlines view 6",
              [&] { return Shown() == std::pair(2, 5); });
        Click(kBack);
        Await("view 5: the pane no longer shows 3-blue.tif, the timeline outlines view 5", [&] {
            const auto [picture, view] = Shown();
            return picture != 2 && view == 4;
        });
    });

    Step("Edit > Undo twice: the drag, then the views, the header back to three", [&] {
        Screen().Focus(m_document);
        ChooseMenuItem(m_document, kEditUndo);
        Await("view 5 shows 3-blue.tif again", [&] { return Shown() == std::pair(2, 4); });
        EXPECT_EQ(HeaderViews(), 6);
        ChooseMenuItem(m_document, kEditUndo);
        Await("three views in the timeline's header", [&] { return HeaderViews() == 3; });
        AwaitSettled(m_timeline);
    });
}

} // namespace
