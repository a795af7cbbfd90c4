#pragma once
// The icons of the application by four-character id or by resource number, loaded once from
// the image files in the resources' "icons" folder (named by the id, ".png").

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VxIcon
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // RGBA, top row first
};

class MacIconRegistry
{
public:
    // Throws MISC_ERR when the icons folder cannot be found.
    MacIconRegistry();

    // Loads the icon and keeps it under the id, replacing an earlier one; null when the id has
    // no image file.
    const VxIcon* AddIcon(uint32_t id);
    const VxIcon* GetIconRef(uint32_t id) const;
    // How many times an icon file was read (each id once while it stays registered).
    int LoadCount() const { return m_loads; }

    // The file name of an id: its four characters (a resource number: its decimal digits),
    // then ".png".
    static std::string IconFileName(uint32_t id);

private:
    std::map<int32_t, VxIcon> m_icons;
    std::string m_folder;
    int m_loads = 0;
};
