#pragma once

#include <string>

// The folder of the shipped resources (strings tables, menus, icons, profiles): the folder
// "resources" beside the running executable. The path is UTF-8, absolute, without a
// trailing "/".
std::string VxResourceFolder();

// Points VxResourceFolder at another folder (tests bring their own small tables); an empty
// path goes back to the folder beside the executable.
void SetVxResourceFolder(const std::string& path);
