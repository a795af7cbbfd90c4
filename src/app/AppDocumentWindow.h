#pragma once
// What the application shell needs of a window that shows a document: the document it saves,
// whether it is a layering window, and the two halves of closing. The document and layering
// windows implement it next to DocWindow; the shell finds it with a dynamic_cast, so a window
// without it is simply passed over.

class LenticularImage;

class AppDocumentWindow
{
public:
    virtual ~AppDocumentWindow() = default;

    // The document the save commands work on: the window's own, or for a layering window the
    // one that holds its layer. Null when the window shows none.
    virtual LenticularImage* GetSavedDocument() = 0;
    virtual bool IsLayeringWindow() const { return false; }
    // Opens the layering window for the document's selected layer; called after a new
    // document got its 2D-to-3D layer. A window that has none ignores it.
    virtual void OpenLayeringWindow() {}

    // First half of closing: the save question (and the save it may lead to). False when the
    // user cancelled; nothing of the window may have changed then.
    virtual bool AskToClose() = 0;
    // Second half, only after every window agreed: stop observing, leave the list of open
    // documents, go away.
    virtual void FinishClose() = 0;
};
