#pragma once
// Our one description format for windows built by name and for the menu bar. A file holds
// <window> elements (class, attributes, content bounds, title, and their controls) and
// <menubar> elements (menus by id and title; items with text, command, key, modifiers,
// 'dfUI', hidden and separator; a submenu by id). The reader resolves no DTD and no entity.
//
//   <descriptions>
//     <window name="About" class="movable-modal" attributes="closebox" left="0" top="0"
//             right="300" bottom="120" title="About">
//       <control kind="push" id="1" left="210" top="80" right="280" bottom="100" title="OK"/>
//     </window>
//     <menubar name="mainNoExp">
//       <menu id="129" title="File">
//         <item text="Close" command="clos" key="W" dfUI="0"/>
//         <item separator="1"/>
//       </menu>
//     </menubar>
//     <menu name="UnitsTypesMenu" id="301" title="Units"> ... </menu>
//   </descriptions>

#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxWindows.h"

#include <string>

namespace VxWidgets {

constexpr OSStatus kDescriptionFileNotFoundErr = -43;
constexpr OSStatus kDescriptionSyntaxErr = -50;
constexpr OSStatus kDescriptionNotFoundErr = -2000;

// Null with *status set when the file cannot be read or holds no window of that name.
WindowRef CreateWindowFromDescription(const std::string& file, const std::wstring& name,
                                      VxEvents::EventTarget* target, OSStatus* status);

// Adds the menus of the named bar to the shared menu bar; a menu whose id is already there is
// kept as it is.
OSStatus LoadMenuBarDescription(const std::string& file, const std::wstring& name);
// Loads one top-level <menu name="..."> as a submenu-only menu, found by its id.
OSStatus LoadMenuDescription(const std::string& file, const std::wstring& name);

} // namespace VxWidgets
