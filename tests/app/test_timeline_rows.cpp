// The timeline's rows without any painting: what the list shows under each row, which rows
// open, their order, renaming, the eye, the header clicks and the selection.

#include "AppTestSupport.h"
#include "TimelineFixture.h"

#include "app/TimelineRows.h"
#include "foundation/VxMessageIds.h"

using namespace apptest;
using namespace timelinetest;

namespace {

// Fixture for the row tests: a fresh document for each test, held through m_link, and scripted
// dialogs that write down the alerts. Tearing down lets go of the link before the base fixture
// ends, the reverse of the order in which SetUp made them.
class TimelineRowsTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Alerts raised by the code under test land in m_calls, which the rename test empties
        // before each case and reads back through Calls.
        UIServices::SetUIServices(new ScriptedDialogs(&m_calls));
        m_doc = NewDocument(m_link);
        // The segments the tests add run from 0 to 9, which fits ten views counted from zero.
        m_doc->SetNumberOfViews(10);
    }
    void TearDown() override
    {
        m_link.UnLink();
        AppTest::TearDown();
    }

    // Reads the names in the order ChildRows gives them, so comparing the whole vector checks the
    // order and the number of rows as well as the names. A null row asks for the top-level rows.
    std::vector<tstring> Names(GraphicalObject* row)
    {
        std::vector<tstring> names;
        for (GraphicalObject* child : TimelineRows::ChildRows(*m_doc, row))
            names.push_back(child->GetName());
        return names;
    }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
};

// Builds a plain layer next to one that has both kinds of children, then checks the row list, the
// sort order and the way back to the parent against each other.
TEST_F(TimelineRowsTest, LayerOpensToItsEffectsOuterFirstThenItsSubLayers)
{
    VxLayer* flat = AddLayer(*m_doc, L"flat");
    AddSegment(flat, 0, 9);
    VxLayer* depth = AddLayer(*m_doc, L"depth");
    auto* picture = new DepthPicture();
    AddSegment(depth, 0, 9, picture);
    // The sub-layers are added to the picture, not to the layer, yet they have to show up as rows
    // under the layer that carries the picture.
    AddSubLayer(picture, L"sky");
    AddSubLayer(picture, L"tree");
    // Added inner first: the chain still puts the movement outside the zoom.
    VxEffect* zoom = AddEffect(depth, new VxZoomEffect(), L"zoom");
    VxEffect* move = AddEffect(depth, new VxTranslationEffect(), L"move");

    // Top-level rows keep the order in which the layers were added.
    EXPECT_EQ(Names(nullptr), (std::vector<tstring>{L"flat", L"depth"}));
    // Effects come before sub-layers. The effects run from the outermost inwards, so move stands
    // first although it was added last, and the sub-layers keep their own order.
    EXPECT_EQ(Names(depth), (std::vector<tstring>{L"move", L"zoom", L"sky", L"tree"}));
    EXPECT_TRUE(TimelineRows::RowSortsBefore(move, zoom));
    EXPECT_FALSE(TimelineRows::RowSortsBefore(zoom, move));
    // Two top-level rows compare by position: object 0 of the document stands before depth, which
    // was added second.
    EXPECT_TRUE(TimelineRows::RowSortsBefore(m_doc->GetGraphicalObject(0), depth));
    EXPECT_FALSE(TimelineRows::RowSortsBefore(flat, zoom)); // different containers
    EXPECT_TRUE(Names(move).empty());

    EXPECT_EQ(TimelineRows::ParentRow(zoom), depth);
    // The parent of a sub-layer's row is the layer around the picture; the picture has no row of
    // its own. A top-level row answers null, the same value that asks ChildRows for the top level.
    EXPECT_EQ(TimelineRows::ParentRow(picture->GetGraphicalObject(0)), depth);
    EXPECT_EQ(TimelineRows::ParentRow(flat), nullptr);
}

TEST_F(TimelineRowsTest, DisclosureOnlyForLayersWithEffectsOrDepthPictures)
{
    VxLayer* flat = AddLayer(*m_doc, L"flat");
    AddSegment(flat, 0, 9);
    VxLayer* flatWithEffect = AddLayer(*m_doc, L"faded");
    AddSegment(flatWithEffect, 0, 9);
    VxEffect* fade = AddEffect(flatWithEffect, new VxOpacityEffect(), L"fade");
    VxLayer* depth = AddLayer(*m_doc, L"depth");
    auto* picture = new DepthPicture();
    AddSegment(depth, 0, 9, picture);
    VxLayer* sub = AddSubLayer(picture, L"sky");
    // This layer has no segment, hence no picture to look into, and must still answer that it does
    // not open.
    VxLayer* empty = AddLayer(*m_doc, L"empty");

    struct Case
    {
        GraphicalObject* row;
        // The expected answer. The effect and the sub-layer are rows inside other rows, but
        // neither has rows of its own here.
        bool container;
    } cases[] = {{flat, false}, {flatWithEffect, true}, {fade, false},
                 {depth, true}, {sub, false},           {empty, false}};
    for (const Case& c : cases)
        EXPECT_EQ(TimelineRows::CheckIfContainer(c.row), c.container) << c.row->GetName();
    EXPECT_TRUE(Names(depth) == std::vector<tstring>{L"sky"});
}

TEST_F(TimelineRowsTest, ShowsOnlyALenticularDocument)
{
    // A document of the general type, not a LenticularImage: it has to give null just as having no
    // document does.
    VxDocument layeringObject; // what a layering window in front offers as active document
    EXPECT_EQ(TimelineRows::ShownDocument(nullptr), nullptr);
    EXPECT_EQ(TimelineRows::ShownDocument(&layeringObject), nullptr);
    EXPECT_EQ(TimelineRows::ShownDocument(m_doc), m_doc);
}

// Tries two blank names and a usable one on the same layer, and checks the alert, the unsaved flag
// and the notice after each.
TEST_F(TimelineRowsTest, RenamingRefusesBlankNamesAndMarksTheDocument)
{
    VxLayer* layer = AddLayer(*m_doc, L"old");
    // Adding the layer may have set the flag. It is cleared once and not between the cases, so the
    // refused names must come first: the accepted one leaves it set.
    m_doc->SetNeedsSave(false);
    // Kept for the end, where an unchanged top action shows that renaming put nothing on the undo
    // stack.
    Action* top = m_doc->GetTopAction();
    NoticeLog log;
    log.AddObserverToObservable(m_doc);

    struct Case
    {
        tstring typed;
        bool taken;
        // The name expected afterwards. Three spaces count as blank and are refused, but " a " is
        // taken with its outer spaces kept, so the name is not trimmed.
        tstring shown;
    } cases[] = {{L"   ", false, L"old"}, {L"", false, L"old"}, {L" a ", true, L" a "}};
    for (const Case& c : cases) {
        m_calls.clear();
        log.m_hints.clear();
        EXPECT_EQ(TimelineRows::RenameRow(*m_doc, layer, c.typed, this), c.taken);
        EXPECT_EQ(layer->GetName(), c.shown);
        EXPECT_EQ(m_doc->GetNeedsSave(), c.taken);
        // A refusal raises one alert and a success none. The check stops the test on a wrong count
        // because the next lines index the first entry.
        ASSERT_EQ(Calls("OK").size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_EQ(Calls("OK")[0].messageId, CANT_ENTER_BLANK_NAME_MSG);
        }
        ASSERT_EQ(log.m_hints.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            // The notice names the renamed layer itself, so a listener can tell which row changed.
            EXPECT_EQ(log.m_hints[0].m_object, layer);
            EXPECT_EQ(log.m_hints[0].m_subType, UpdateHint::kTimelineLayerSubType);
        }
    }
    EXPECT_EQ(m_doc->GetTopAction(), top); // not undoable
}

TEST_F(TimelineRowsTest, EyeTogglesLayersOnlyAndMarksTheDocument)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    AddSegment(layer, 0, 9);
    VxEffect* fade = AddEffect(layer, new VxOpacityEffect(), L"fade");
    m_doc->SetNeedsSave(false);
    NoticeLog log;
    log.AddObserverToObservable(m_doc);

    // An effect is refused without side effects: it stays visible, the document stays unmarked and
    // no notice goes out.
    EXPECT_FALSE(TimelineRows::ToggleVisibility(*m_doc, fade, this));
    EXPECT_TRUE(fade->m_visible);
    EXPECT_FALSE(m_doc->GetNeedsSave());
    EXPECT_TRUE(log.m_hints.empty());

    ASSERT_TRUE(TimelineRows::ToggleVisibility(*m_doc, layer, this));
    EXPECT_FALSE(layer->m_visible);
    EXPECT_TRUE(m_doc->GetNeedsSave());
    ASSERT_EQ(log.m_hints.size(), 1u);
    EXPECT_EQ(log.m_hints[0].m_subType, UpdateHint::kVisibilitySubType);
    // The sender travels with the notice, so a listener can recognise a change it made itself.
    EXPECT_EQ(log.m_hints[0].m_sender, this);
    ASSERT_TRUE(TimelineRows::ToggleVisibility(*m_doc, layer, this));
    EXPECT_TRUE(layer->m_visible);
}

// Ten views over 500 pixels are 50 wide each. The first case clicks at x 325, which is 125 into
// the column; 125 / 50 = 2.5, so the answer is index 2, the third view. The left edge belongs to
// the column and the right edge does not.
TEST(TimelineHeader, ClickMapsToTheViewUnderIt)
{
    // A views column 500 wide from x 200; the header band is 20 high, the column 300.
    const VxRect<long> header(200, 0, 700, 20), column(200, 0, 700, 300);
    struct Case
    {
        const char* what;
        // The area that accepts the click: the header band for a single click, the whole column
        // for a double one. The point (300, 40) lies below the band's 20 pixels but inside the
        // column's 300, so it counts just for the double click.
        VxRect<long> rect;
        int32_t views;
        double x, y;
        std::optional<int32_t> view;
    } cases[] = {
        {"header over view 3 of 10", header, 10, 200 + 2.5 * 50, 10, 2},
        {"first pixel", header, 10, 200, 10, 0},
        {"last pixel", header, 10, 699.9, 10, 9},
        {"right edge is past the views", header, 10, 700, 10, std::nullopt},
        {"left of the column", header, 10, 199, 10, std::nullopt},
        {"single click below the header", header, 10, 300, 40, std::nullopt},
        {"double click below the header", column, 10, 300, 40, 2},
        {"no views", header, 0, 300, 10, std::nullopt},
        {"one view", header, 1, 650, 10, 0},
        {"empty column", VxRect<long>(0, 0, 0, 0), 10, 0, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimelineRows::ViewUnderClick(c.rect, c.views, c.x, c.y), c.view) << c.what;
}

TEST(TimelineHeader, DrawsTheColumnsItShowsAndNoMoreThanOneAPixel)
{
    // A views column 500 wide from x 200.
    auto views = [](const std::vector<TimelineRows::HeaderColumn>& columns) {
        std::vector<int32_t> out;
        for (const auto& c : columns)
            out.push_back(c.view);
        return out;
    };
    EXPECT_EQ(views(TimelineRows::HeaderColumns(200, 700, 10, 0, 1000)),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Only what the repaint covers.
    EXPECT_EQ(views(TimelineRows::HeaderColumns(200, 700, 10, 320, 380)),
              (std::vector<int32_t>{2, 3}));
    // Index 2 starts at 200 + 2 * 50 = 300 and ends at 350. The repaint from 320 to 380 above
    // therefore touches this column and the next one, 350 to 400.
    const auto tenth = TimelineRows::HeaderColumns(200, 700, 10, 0, 1000)[2];
    EXPECT_EQ(tenth.left, 300);
    EXPECT_EQ(tenth.right, 350);
    EXPECT_TRUE(TimelineRows::HeaderColumns(200, 700, 0, 0, 1000).empty());
    // A repaint that begins at the right edge, 700, touches no column.
    EXPECT_TRUE(TimelineRows::HeaderColumns(200, 700, 10, 700, 900).empty());

    // Counts no document may hold any more still draw at most a column a pixel, in order,
    // from the first view to near the last.
    for (const int32_t count : {1000000, 2147483647}) {
        SCOPED_TRACE(count);
        // With the larger count, a view number times the 500 pixels no longer fits in 32 bits, so
        // this also exercises the arithmetic behind the edges.
        const auto columns = TimelineRows::HeaderColumns(200, 700, count, 0, 1000);
        ASSERT_FALSE(columns.empty());
        // One column for each of the 500 pixels, with room for one more at the edge.
        EXPECT_LE(columns.size(), 501u);
        EXPECT_EQ(columns.front().view, 0);
        // Dividing first keeps the product within 32 bits. For 1000000 views this is 2000 * 498 =
        // 996000, so the last column drawn must lie in about the final two pixels' worth of views.
        EXPECT_GT(columns.back().view, count / 500 * 498);
        for (size_t i = 1; i < columns.size(); ++i)
            EXPECT_GT(columns[i].left, columns[i - 1].left);
        // The same in the middle of the column.
        const auto middle = TimelineRows::HeaderColumns(200, 700, count, 450, 460);
        // Ten pixels are repainted, so about ten columns are due, with up to two more where the
        // edges are cut.
        EXPECT_LE(middle.size(), 12u);
        EXPECT_GE(middle.size(), 10u);
    }
}

TEST_F(TimelineRowsTest, SelectingASubLayerRowSelectsItInItsPicture)
{
    VxLayer* flat = AddLayer(*m_doc, L"flat");
    AddSegment(flat, 0, 9);
    VxLayer* depth = AddLayer(*m_doc, L"depth");
    auto* picture = new DepthPicture();
    AddSegment(depth, 0, 9, picture);
    VxLayer* sky = AddSubLayer(picture, L"sky");
    VxEffect* move = AddEffect(flat, new VxTranslationEffect(), L"move");
    VxKeyPoint* point = AddKeyPoint(move, 3);
    // Set directly, so the key point starts out selected without any notice having been sent.
    point->m_selected = true;
    NoticeLog log;
    log.AddObserverToObservable(m_doc);

    TimelineRows::SelectRows(*m_doc, {flat}, this);
    EXPECT_EQ(m_doc->GetNumSelectedObjects(), 1);
    EXPECT_TRUE(flat->m_selected);
    EXPECT_FALSE(point->m_selected); // a chosen layer drops its key-point selection

    TimelineRows::SelectRows(*m_doc, {sky}, this);
    // The sub-layer is counted in its picture's selection, not the document's. Choosing it also
    // empties the document's own selection, so flat is dropped.
    EXPECT_EQ(m_doc->GetNumSelectedObjects(), 0);
    EXPECT_FALSE(flat->m_selected);
    EXPECT_EQ(picture->GetNumSelectedObjects(), 1);
    EXPECT_TRUE(sky->m_selected);
    // The notice lists the chosen row, and the list it came in leaves the row selected.
    ASSERT_EQ(log.m_hints.size(), 2u);
    // Each of the two calls so far sent one notice; index 1 belongs to the choice of the
    // sub-layer.
    EXPECT_EQ(log.m_hints[1].m_subType, UpdateHint::kSelectionSubType);
    EXPECT_EQ(log.m_hints[1].m_sender, this);
    EXPECT_TRUE(sky->m_selected);

    // An empty list clears the selection inside the picture too, not just the document's.
    TimelineRows::SelectRows(*m_doc, {}, this);
    EXPECT_EQ(picture->GetNumSelectedObjects(), 0);
    EXPECT_FALSE(sky->m_selected);
}

} // namespace
