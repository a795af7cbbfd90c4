#pragma once
// Where the program's menus are: each window with a menu bar (the menu window, document and
// layering windows) has File, Edit, Layer, View, Window and Help at the same places, and every
// menu lists its items one below the other, 22 pixels apart, a separator adding 2.

#include "ProgramTest.h"

namespace programtest {

// Menus, and the alerts that ask, are untitled windows: they carry the program's name.
inline constexpr const char* kPopupTitle = "Lenticular Composer";

inline constexpr int kMenuItemHeight = 22;
inline constexpr int kMenuSeparatorHeight = 2;

// The menu titles' places along the bar, from the window's left.
inline constexpr int kFileMenu = 20;
inline constexpr int kEditMenu = 56;
inline constexpr int kLayerMenu = 99;
inline constexpr int kViewMenu = 144;
inline constexpr int kWindowMenu = 197;
inline constexpr int kHelpMenu = 249;

struct MenuItem
{
    int menu;       // the title's place
    int index;      // counted from 0, separators left out
    int separators; // above the item
};

inline constexpr MenuItem kFileNewDocument{kFileMenu, 0, 0};
inline constexpr MenuItem kFileNew2DTo3D{kFileMenu, 1, 0};
inline constexpr MenuItem kFileNewFlip{kFileMenu, 2, 0};
inline constexpr MenuItem kFileNewFrom2DLayers{kFileMenu, 4, 0};
inline constexpr MenuItem kFileOpen{kFileMenu, 5, 1};
inline constexpr MenuItem kFileSave{kFileMenu, 7, 2};
inline constexpr MenuItem kFileDocumentSettings{kFileMenu, 10, 3};
inline constexpr MenuItem kFilePreferences{kFileMenu, 11, 4};
inline constexpr MenuItem kFileQuit{kFileMenu, 12, 5};
inline constexpr MenuItem kEditUndo{kEditMenu, 0, 0};
inline constexpr MenuItem kEditRedo{kEditMenu, 1, 0};
inline constexpr MenuItem kEditInExternalEditor{kEditMenu, 3, 1};
inline constexpr MenuItem kLayerAddEffect{kLayerMenu, 1, 0};
inline constexpr MenuItem kLayerInsertLayer{kLayerMenu, 0, 0};
inline constexpr MenuItem kLayerFitLayerToDocument{kLayerMenu, 2, 1};
inline constexpr MenuItem kLayerFillHolesAutomatically{kLayerMenu, 6, 3};
inline constexpr MenuItem kViewZoomOut{kViewMenu, 1, 0};
inline constexpr MenuItem kViewFitInWindow{kViewMenu, 2, 0};
inline constexpr MenuItem kViewShowRulers{kViewMenu, 6, 2};
inline constexpr MenuItem kHelpAbout{kHelpMenu, 1, 0};
// The items of Layer > Insert Layer and Layer > Add Effect, counted from 0.
inline constexpr int kInsertFlipLayer = 2;
inline constexpr int kEffectMove = 0;
inline constexpr int kEffectRotate = 1;

} // namespace programtest
