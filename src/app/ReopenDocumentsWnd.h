#pragma once
// The window offered once per run after a crash: the documents that were open and still hold
// an auto-save backup, listed by name; the chosen ones reopen from their backups. The window
// owns itself: it is made on the heap and goes away when it closes.

#include "app/UnsavedDocsList.h"
#include "ui/DataBrowserWnd.h"
#include "ui/UIWindow.h"

class WindowManager;

class UnsavedDocsWnd : public UIWindow, public DataBrowserWnd
{
public:
    static constexpr int32_t kTextID = 200;
    static constexpr int32_t kListID = 201;
    static constexpr int32_t kOkID = 210;
    static constexpr int32_t kCancelID = 211;
    static constexpr uint32_t kNameProperty = VxEvents::FourCharCode("name");

    static const SWinControlInfo ms_controlList[4];

    UnsavedDocsWnd();

    // Builds the list from the preferences (which it empties) and shows the window, or
    // closes it at once when there is nothing to offer.
    void Create() override;
    VxEvents::OSStatus OkCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus CancelCmdCB(VxEvents::HICommand command);
    VxWidgets::Point GetWindowMinSize() override;
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    VxEvents::OSStatus DBGetSetItem(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                                    VxWidgets::DataBrowserItemData& data, bool set) override;
    bool DBCompareItems(VxWidgets::ControlRef list, ItemID first, ItemID second,
                        PropertyID sortProperty) override;
    void DBItemNotify(VxWidgets::ControlRef list, ItemID item,
                      VxWidgets::DataBrowserItemNotification notification) override;

    const UnsavedDocsList& GetOffers() const { return m_offers; }
    VxWidgets::ControlRef GetList() { return GetWinControlByID(kListID); }

private:
    UnsavedDocsList m_offers;
};
