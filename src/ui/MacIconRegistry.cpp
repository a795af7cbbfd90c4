#include "ui/MacIconRegistry.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxInput.h"

#include <cctype>
#include <filesystem>

MacIconRegistry::MacIconRegistry() : m_folder(VxResourceFolder() + "/icons")
{
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        throw ErrorException(L"MacIconRegistry::MacIconRegistry", MISC_ERR);
}

std::string MacIconRegistry::IconFileName(uint32_t id)
{
    // Resource numbers (the tools' icons) sit below every four-character code and are named
    // in decimal.
    if (id != 0 && id < 0x01000000u)
        return std::to_string(id) + ".png";
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((id >> shift) & 0xFF);
        // An id is letters and digits; anything else could climb out of the folder.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::string();
        name += c;
    }
    return name + ".png";
}

const VxIcon* MacIconRegistry::AddIcon(uint32_t id)
{
    std::string name = IconFileName(id);
    VxIcon icon;
    if (name.empty() ||
        !VxWidgets::ReadRGBAImage(m_folder + "/" + name, icon.width, icon.height, icon.pixels))
        return nullptr;
    ++m_loads;
    auto& slot = m_icons[int32_t(id)];
    slot = std::move(icon);
    return &slot;
}

const VxIcon* MacIconRegistry::GetIconRef(uint32_t id) const
{
    auto it = m_icons.find(int32_t(id));
    return it == m_icons.end() ? nullptr : &it->second;
}
