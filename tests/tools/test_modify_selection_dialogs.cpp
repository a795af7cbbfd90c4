// Expanding and contracting a selection mask by squares, and the two size dialogs' layout,
// field and buttons.

#include "ToolsTestSupport.h"
#include "ArtefactFolder.h"

#include "image/VxImage.h"
#include "platform/widgets/VxInput.h"
#include "tools/ModifySelectionDialogs.h"

#include <QImage>
#include <QWidget>

#include <filesystem>

using namespace vxtest;

namespace {

using Type = ModifySelectionDialogWnd::ModificationType;

// A 32 x 32 mask with the selection masks' border of 4, set (255) inside the given rectangle.
std::unique_ptr<VxImage> Mask(const VxRect<long>& set, int border = 4)
{
    // The new image is cleared before any pixel is set, so the picture and its border both start
    // at 0 and BorderIsClear can blame any non-zero border pixel on the operation under test.
    auto mask = std::make_unique<VxImage>(VxSize<long>(32, 32), ImageModel::ms_GRAY, border);
    mask->Clear(0);
    // Right and bottom are exclusive, so {10, 10, 11, 11} sets the single pixel (10, 10) and {10,
    // 10, 19, 19} sets 9 x 9 pixels.
    for (long y = set.top; y < set.bottom; ++y)
        for (long x = set.left; x < set.right; ++x)
            *mask->GetPixel(int32_t(x), int32_t(y)) = 255;
    return mask;
}

// The rectangle of set pixels, or all -1; each set pixel must be 255 and the set must fill
// its rectangle (the squares add up to squares).
VxRect<long> SetRect(const VxImage& mask)
{
    // Pixel coordinates start at 0, so a left of -1 can stand for "nothing found yet" and is also
    // what an empty mask returns.
    VxRect<long> r(-1, -1, -1, -1);
    long count = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const unsigned char v = *mask.GetPixel(x, y);
            // EXPECT is used because this helper returns a value, where a fatal ASSERT would not
            // compile. A bad pixel is reported with its position and the scan goes on.
            EXPECT_TRUE(v == 0 || v == 255) << x << "," << y;
            if (!v)
                continue;
            ++count;
            // The first set pixel has to seed the rectangle. Without this, the minimum below would
            // keep left and top at -1 for good.
            if (r.left < 0)
                r = VxRect<long>(x, y, x + 1, y + 1);
            r = VxRect<long>(std::min<long>(r.left, x), std::min<long>(r.top, y),
                             std::max<long>(r.right, x + 1), std::max<long>(r.bottom, y + 1));
        }
    if (r.left >= 0) {
        // A hole or a ragged edge makes the count fall short of the area: {9, 9, 12, 12} has to
        // hold exactly 9 set pixels.
        EXPECT_EQ(count, (r.right - r.left) * (r.bottom - r.top));
    }
    return r;
}

// Looks only at the frame around the picture, which SetRect does not visit. GetPixel takes
// coordinates outside the picture here, for a border of 4 from -4 to 35 in both directions.
bool BorderIsClear(const VxImage& mask)
{
    const int b = mask.GetBorder();
    for (int32_t y = -b; y < 32 + b; ++y)
        for (int32_t x = -b; x < 32 + b; ++x)
            if ((x < 0 || y < 0 || x >= 32 || y >= 32) && *mask.GetPixel(x, y))
                return false;
    return true;
}

TEST(ModifySelectionMask, SquaresGrowAndShrinkTheSelection)
{
    struct Case
    {
        const char* what;
        VxRect<long> before;
        Type type;
        unsigned long n;
        VxRect<long> after; // all -1: nothing left
    };
    // Equals what SetRect returns for an empty mask, so a selection that vanishes can be compared
    // like the others.
    const VxRect<long> none(-1, -1, -1, -1);
    for (const Case& c : {
             // Expanding moves each side out by n: 10 - 1 = 9 and 11 + 1 = 12. Contracting moves
             // it in: 10 + 2 = 12 and 19 - 2 = 17, which leaves 5 of 9 pixels. A width of 5
             // contracted by 3 on both sides has nothing left. At the picture's edge the outside
             // counts as not selected, so a selection from row 0 to 32 contracts to 1 to 31.
             Case{"one pixel by 1", {10, 10, 11, 11}, Type::kExpand, 1, {9, 9, 12, 12}},
             // Passes of radius 3 and 2.
             Case{"one pixel by 5", {10, 10, 11, 11}, Type::kExpand, 5, {5, 5, 16, 16}},
             // Passes of 3, 3 and 1.
             Case{"one pixel by 7", {15, 15, 16, 16}, Type::kExpand, 7, {8, 8, 23, 23}},
             Case{"by 0", {10, 10, 14, 14}, Type::kExpand, 0, {10, 10, 14, 14}},
             Case{"contract by 0", {10, 10, 14, 14}, Type::kContract, 0, {10, 10, 14, 14}},
             Case{"contract 9 wide by 2", {10, 10, 19, 19}, Type::kContract, 2, {12, 12, 17, 17}},
             Case{"contract 5 wide by 2", {10, 10, 15, 15}, Type::kContract, 2, {12, 12, 13, 13}},
             Case{"contract narrower than 2n + 1", {10, 10, 15, 15}, Type::kContract, 3, none},
             // The picture's edge: expanding stops there, contracting also leaves it.
             Case{"expand at the edge", {0, 0, 3, 3}, Type::kExpand, 2, {0, 0, 5, 5}},
             Case{"contract at the edge", {0, 0, 10, 32}, Type::kContract, 1, {1, 1, 9, 31}},
         }) {
        // ModifyMask changes the mask in place, so each case builds a fresh one.
        auto mask = Mask(c.before);
        ModifySelectionDialogWnd::ModifyMask(*mask, c.type, c.n);
        EXPECT_EQ(SetRect(*mask), c.after) << c.what;
        // Larger sizes are worked in several passes, and values left in the border by an expansion
        // at the edge must not remain as part of the result.
        EXPECT_TRUE(BorderIsClear(*mask)) << c.what;
    }
}

TEST(ModifySelectionMask, ContractingCountsOnlyFullySetPixels)
{
    // Contracting 7 x 7 pixels by 1 leaves 11 to 15 in both directions, 25 pixels. The pixel of
    // 254 counts as unset and takes 12 to 14 away, 9 pixels, so 16 remain.
    auto mask = Mask(VxRect<long>(10, 10, 17, 17));
    *mask->GetPixel(13, 13) = 254;
    ModifySelectionDialogWnd::ModifyMask(*mask, Type::kContract, 1);
    // The 5 x 5 core minus the 3 x 3 around the pixel that was not quite set.
    int set = 0;
    // Counted by hand because SetRect insists on a filled rectangle, and this result has a hole in
    // its middle.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            set += *mask->GetPixel(x, y) == 255;
    EXPECT_EQ(set, 16);
    // A corner of the core, outside the hole, and then the hole's own corner: together they show
    // where the missing pixels are, which the count alone does not.
    EXPECT_EQ(*mask->GetPixel(11, 11), 255);
    EXPECT_EQ(*mask->GetPixel(12, 12), 0);
}

TEST(ModifySelectionMask, ABorderNarrowerThanTwoLeavesTheMaskAlone)
{
    // The same mask as elsewhere but with a border of 1. An expansion by 2 would otherwise give
    // {8, 8, 14, 14}, so an unchanged rectangle shows that nothing was done.
    auto mask = Mask(VxRect<long>(10, 10, 12, 12), 1);
    ModifySelectionDialogWnd::ModifyMask(*mask, Type::kExpand, 2);
    EXPECT_EQ(SetRect(*mask), VxRect<long>(10, 10, 12, 12));
}

// ---------------------------------------------------------------------------------------

class SizeDialogTest : public ToolsTest
{
protected:
    static VxWidgets::Rect Bounds(SelectionSizeDialogWnd& d, int32_t id)
    {
        return VxWidgets::GetControlBounds(d.GetWinControlByID(id));
    }
    static void Grab(SelectionSizeDialogWnd& d, const char* name)
    {
        // The window is shown and the event loop runs for 0.05 seconds before the grab, so that
        // pending layout and paint events are handled first. It is hidden again to leave nothing
        // on screen for the next case.
        d.Show();
        VxEvents::RunEventLoopFor(0.05);
        QImage grab = VxWidgets::WindowWidget(d.GetWinRef())->grab().toImage();
        grab.save(QString::fromStdString(vxtest::ArtefactPath(name)));
        d.Hide();
    }
};

TEST_F(SizeDialogTest, TheWindowIsAsWideAsItsLabelNeeds)
{
    // Measured in the font the program ships and uses.
    ASSERT_TRUE(VxWidgets::InstallInterfaceFont(
        std::string(VX_PROJECT_SOURCE_DIR) + "/resources/fonts/" + Application::kInterfaceFontFile,
        Application::kInterfaceFontPixels));
    // The dialogs are made by functions so that each one is constructed only when its turn comes,
    // after the font is installed. A null artefact means that no picture is saved.
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<SelectionSizeDialogWnd>()> make;
        const wchar_t* title;
        const wchar_t* label;
        const char* artefact;
    };
    for (const Case& c :
         {Case{"expand", [] { return std::make_unique<ModifySelectionDialogWnd>(Type::kExpand); },
               L"Modify Selection", L"Expand", "modify_selection_dialog.png"},
          Case{"contract",
               [] { return std::make_unique<ModifySelectionDialogWnd>(Type::kContract); },
               L"Modify Selection", L"Contract", nullptr},
          Case{"smooth", [] { return std::make_unique<SetSmoothSizeDialogWnd>(); }, L"Smooth",
               L"Smooth", "smooth_dialog.png"}}) {
        SCOPED_TRACE(c.what);
        auto dialog = c.make();
        dialog->Create();
        EXPECT_EQ(VxWidgets::GetWindowTitle(dialog->GetWinRef()), c.title);
        VxWidgets::ControlRef label = dialog->GetWinControlByID(SelectionSizeDialogWnd::kLabelID);
        // Fatal, because the label is handed to the measuring calls that follow.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(VxWidgets::GetControlTitle(label), c.label);
        const int32_t textWidth = VxWidgets::GetControlTextWidth(label);
        // The layout checks below are relative to this width, so a measurement of 0 could satisfy
        // them without proving anything.
        EXPECT_GT(textWidth, 0);
        const VxWidgets::Rect l = Bounds(*dialog, SelectionSizeDialogWnd::kLabelID);
        EXPECT_EQ(l.left, 20);
        EXPECT_EQ(l.right - l.left, textWidth);
        // The label starts at 20 and ends 138 before the right edge. With a text 42 wide the
        // window is 200 wide, the label ends at 62 and "by" ends at 200 - 113 = 87.
        EXPECT_EQ(dialog->GetWindowWidth(), textWidth + 158);
        EXPECT_EQ(dialog->GetWindowHeight(false), 98);
        // The rest keeps its distances from the right and bottom edges.
        const int32_t w = dialog->GetWindowWidth();
        EXPECT_EQ(Bounds(*dialog, SelectionSizeDialogWnd::kByID).right, w - 113);
        EXPECT_EQ(Bounds(*dialog, SelectionSizeDialogWnd::kSizeFieldID).right, w - 67);
        EXPECT_EQ(Bounds(*dialog, SelectionSizeDialogWnd::kPixelsID).right, w - 20);
        EXPECT_EQ(Bounds(*dialog, SelectionSizeDialogWnd::kCancelID).right, w - 102);
        EXPECT_EQ(Bounds(*dialog, SelectionSizeDialogWnd::kOkID).right, w - 20);
        EXPECT_EQ(Bounds(*dialog, SelectionSizeDialogWnd::kOkID).bottom, 98 - 20);
        // Every text fits its rectangle in the interface font.
        for (int32_t id : {SelectionSizeDialogWnd::kLabelID, SelectionSizeDialogWnd::kByID,
                           SelectionSizeDialogWnd::kPixelsID}) {
            const VxWidgets::Rect b = Bounds(*dialog, id);
            // Here the text may be narrower than its rectangle; only the label's rectangle has to
            // match its text exactly.
            EXPECT_LE(VxWidgets::GetControlTextWidth(dialog->GetWinControlByID(id)),
                      b.right - b.left)
                << id;
        }
        // The label never runs into "by".
        EXPECT_LE(l.right, Bounds(*dialog, SelectionSizeDialogWnd::kByID).left);
        EXPECT_EQ(VxWidgets::GetControlTitle(
                      dialog->GetWinControlByID(SelectionSizeDialogWnd::kSizeFieldID)),
                  L"1");
        if (c.artefact)
            Grab(*dialog, c.artefact);
    }
}

TEST_F(SizeDialogTest, TheFieldIsReadAsAtMostForty)
{
    ModifySelectionDialogWnd dialog(Type::kExpand);
    dialog.Create();
    VxWidgets::ControlRef field = dialog.GetWinControlByID(SelectionSizeDialogWnd::kSizeFieldID);
    // Values above 40 are cut to 40, not refused. The eleven digits do not fit in 32 bits and must
    // still give 40 instead of a wrapped number. An empty field reads as 0, the same as a typed 0.
    for (const auto& [text, size] : std::vector<std::pair<const wchar_t*, unsigned long>>{
             {L"7", 7}, {L"40", 40}, {L"41", 40}, {L"99999999999", 40}, {L"", 0}, {L"0", 0}}) {
        VxWidgets::SetControlTitle(field, text);
        // The failure message narrows the text character by character, which is enough for these
        // plain digits.
        EXPECT_EQ(dialog.GetSize(), size) << std::string(text, text + wcslen(text));
    }
}

TEST_F(SizeDialogTest, CancelSetsTheFlagAndOkWithoutALayerOnlyCloses)
{
    ModifySelectionDialogWnd dialog(Type::kContract);
    dialog.Create();
    EXPECT_FALSE(dialog.WasCancelled());
    dialog.Show();
    // The command handlers are called directly, without a click on the buttons.
    dialog.CancelCmdCB(VxEvents::HICommand());
    EXPECT_TRUE(dialog.WasCancelled());
    EXPECT_FALSE(dialog.isVisible());
    dialog.Show();
    dialog.OkCmdCB(VxEvents::HICommand());
    // The earlier Cancel had set the flag, so this also shows that a dialog used a second time
    // does not report the old cancellation.
    EXPECT_FALSE(dialog.WasCancelled());
    EXPECT_FALSE(dialog.isVisible());
    // Escape or the close box is Cancel.
    dialog.OnDialogCancel();
    EXPECT_TRUE(dialog.WasCancelled());
}

} // namespace
