/*
 * Lists the documents gathered in m_offers and reopens the ones the user picks. Create builds the
 * controls, fills the list and registers the two commands; after that the list calls back for its
 * texts, its order and its selection changes. An item id is the 1-based position in m_offers, and
 * OkCmdCB turns ids back into 0-based indexes for Reopen, so m_offers must keep its order while
 * the window is open.
 */
#include "app/ReopenDocumentsWnd.h"

#include "app/TesselApplication.h"
#include "foundation/VxMessageIds.h"
#include "ui/WindowManager.h"

using namespace VxEvents;

namespace {

constexpr uint32_t kCmdOk = FourCharCode("ok  ");
constexpr uint32_t kCmdCancel = FourCharCode("not!");

VxWidgets::Rect ToRect(const VxRect<long>& r)
{
    return VxWidgets::Rect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

} // namespace

// Text and list stretch with the window; the buttons keep to its bottom right corner.
const SWinControlInfo UnsavedDocsWnd::ms_controlList[4] = {
    {kTextID, 20, 0, 20, 0, 20, 0, 0, 2},
    {kListID, 20, 0, 60, 0, 20, 0, 60, 0},
    {kOkID, 0, 2, 0, 2, 20, 0, 20, 0},
    {kCancelID, 0, 2, 0, 2, 102, 0, 20, 0},
};

UnsavedDocsWnd::UnsavedDocsWnd() : UIWindow(L"")
{
    m_windowClass = VxWidgets::kDocumentWindowClass;
    m_windowAttributes = VxWidgets::kWindowCloseBoxAttribute | VxWidgets::kWindowFullZoomAttribute |
                         VxWidgets::kWindowCollapseBoxAttribute |
                         VxWidgets::kWindowResizableAttribute |
                         VxWidgets::kWindowStandardHandlerAttribute;
    // Top, left, bottom, right: 350 wide and 277 high. The OK button ends at 330 and 257, which
    // leaves the 20-pixel margins given in ms_controlList.
    m_bounds = VxQDRect{400, 10, 677, 360};
}

void UnsavedDocsWnd::Create()
{
    UIWindow::Create();
    SetWindowTitle(msgAndParams2tstring(UNSAVED_DOCS_WINDOW_TITLE, nullptr));

    VxWidgets::ControlRef control = nullptr;
    // A control that cannot be made ends Create here or at one of the checks below, before Collect
    // runs and before the window is shown.
    if (!CreateWinStaticTextControl(VxRect<long>(20, 20, 330, 58),
                                    msgAndParams2tstring(UNSAVED_DOCS_DETECTED_STR, nullptr),
                                    kTextID, &control))
        return;
    VxWidgets::ControlSpec spec;
    spec.kind = VxWidgets::kControlDataBrowser;
    spec.bounds = ToRect(VxRect<long>(20, 60, 330, 216));
    VxWidgets::ControlRef list = MakeControl(spec, kListID);
    if (!list)
        return;
    VxWidgets::AddDataBrowserColumn(list, kNameProperty, L"", 100,
                                    VxWidgets::DataBrowserColumnKind::Text);
    VxWidgets::SetDataBrowserSortProperty(list, kNameProperty);

    // A fresh spec drops the list's settings. The OK button below reuses Cancel's spec and changes
    // just its bounds, title and command.
    spec = VxWidgets::ControlSpec();
    spec.kind = VxWidgets::kControlPushButton;
    spec.bounds = ToRect(VxRect<long>(178, 237, 248, 257));
    spec.title = msgAndParams2tstring(MSG_CANCEL, nullptr);
    spec.commandID = kCmdCancel;
    if (!MakeControl(spec, kCancelID))
        return;
    spec.bounds = ToRect(VxRect<long>(260, 237, 330, 257));
    spec.title = msgAndParams2tstring(MSG_OK, nullptr);
    spec.commandID = kCmdOk;
    VxWidgets::ControlRef ok = MakeControl(spec, kOkID);
    if (!ok)
        return;
    VxWidgets::SetWindowDefaultButton(m_window, ok);
    // Nothing is selected yet; DBItemNotify enables the button once something is.
    EnableWinControl(kOkID, false, true);
    // The list keeps the order of the preference: items are compared by id.
    InstallDataBrowserControl(list, nullptr, true);

    TesselApplication* app = TesselApplication::GetInstance();
    m_offers.Collect(app->GetDocumentWindows());
    // Ids start at 1 because DBItemNotify takes a selected item of 0 to mean no selection. Three
    // packages get the ids 1, 2 and 3.
    std::vector<ItemID> items;
    for (size_t i = 0; i < m_offers.GetPackages().GetNumOfFiles(); ++i)
        items.push_back(ItemID(i + 1));
    VxWidgets::AddDataBrowserItems(list, VxWidgets::kDataBrowserNoItem, items);

    RegisterCommand(kCmdOk,
                    new ProcessCommandMethodFunctor<UnsavedDocsWnd>(this, &UnsavedDocsWnd::OkCmdCB),
                    nullptr);
    RegisterCommand(
        kCmdCancel,
        new ProcessCommandMethodFunctor<UnsavedDocsWnd>(this, &UnsavedDocsWnd::CancelCmdCB),
        nullptr);

    // Returns straight after Close, so a window that is going away is not shown.
    if (items.empty()) {
        Close();
        return;
    }
    Show();
    ResizeWindow();
    RefreshDBColumn(list, kNameProperty, false, VxWidgets::kDataBrowserNoItem);
}

VxWidgets::Point UnsavedDocsWnd::GetWindowMinSize()
{
    return VxWidgets::Point{350, 250};
}

const SWinControlInfo* UnsavedDocsWnd::GetWindowControlList(int32_t& count)
{
    count = 4;
    return ms_controlList;
}

// Answers only requests to read the name column: id 1 gives the first name. For a write, another
// column or an id out of range, data stays untouched and the result is still kNoErr.
OSStatus UnsavedDocsWnd::DBGetSetItem(VxWidgets::ControlRef, ItemID item, PropertyID property,
                                      VxWidgets::DataBrowserItemData& data, bool set)
{
    if (!set && property == kNameProperty && item >= 1 && item <= m_offers.GetNames().size())
        data.text = m_offers.GetNames()[item - 1];
    return kNoErr;
}

bool UnsavedDocsWnd::DBCompareItems(VxWidgets::ControlRef, ItemID first, ItemID second, PropertyID)
{
    return first < second;
}

void UnsavedDocsWnd::DBItemNotify(VxWidgets::ControlRef list, ItemID,
                                  VxWidgets::DataBrowserItemNotification notification)
{
    if (notification == VxWidgets::kDataBrowserItemDoubleClicked) {
        // A double click acts as OK on the current selection. OkCmdCB does not look at its
        // argument, so an empty command will do.
        EnableWinControl(kOkID, true, true);
        OkCmdCB(HICommand{});
    } else if (notification == VxWidgets::kDataBrowserSelectionSetChanged) {
        EnableWinControl(kOkID, GetDBSelectedItem(list) != 0, true);
    }
}

OSStatus UnsavedDocsWnd::OkCmdCB(HICommand)
{
    std::vector<ItemID> selected;
    // The selection is read before Close, while the list control can still be asked.
    GetDBSelectedItems(GetList(), selected);
    // The window's deletion is only posted: the offers stay valid to the end of the command.
    Close();
    std::vector<size_t> chosen;
    // Ids become indexes: items 1 and 3 choose entries 0 and 2.
    for (ItemID item : selected)
        chosen.push_back(size_t(item) - 1);
    if (WindowManager* manager = TesselApplication::GetInstance()->GetWindowManager())
        m_offers.Reopen(chosen, *manager);
    return kNoErr;
}

OSStatus UnsavedDocsWnd::CancelCmdCB(HICommand)
{
    Close();
    return kNoErr;
}
