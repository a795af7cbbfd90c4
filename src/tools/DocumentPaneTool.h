#pragma once
// A tool that works on the selection of a lenticular document shown in a document window's
// 3-D pane: what it acts on is always reached through the pane it is active in.

#include "tools/Tool.h"

class LenticularImage;
class ToolPane;
class VxCubeSelection;
class VxSelectionOwner;

class DocumentPaneTool : public Tool
{
protected:
    ToolPane* Pane3D() const;
    VxSelectionOwner* Owner() const;
    VxCubeSelection* Selection() const;
    // Null unless the pane shows a lenticular document.
    LenticularImage* Document() const;
    // The view the pane shows, 0 without a pane.
    int View() const;
};
