/*
 * Constant tables for file dialogs, each closed by a terminator instead of carrying a count: new
 * entries go before the last one, and the array size must change here and in the header.
 */
#include "foundation/VxExtensionList.h"

namespace {

// Puts the first character in the highest byte: "tiff" becomes 0x74696666. The array bound admits
// four characters and the terminator.
constexpr OSType FourCharCode(const char (&code)[5])
{
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

} // namespace

const tstring ALL_IMAGES_EXTENSIONS[14] = {L"tif", L"tiff", L"jpg", L"jpeg", L"avi",
                                           L"qt",  L"mov",  L"psd", L"mpg",  L"mpeg",
                                           L"3gp", L"mpg3", L"mp4", L""};

const OSType TIFF_IMAGES_TYPES[3] = {FourCharCode("tiff"), FourCharCode("TIFF"), 0};

const tstring LENTICULAR_DOC_EXTENSION_STRS[3] = {L"ldoc", L"vxl", L""};

const PopupTypeAndExtensions IMPORT_SOURCE_FOR_FLIP_EXTENSIONS[2] = {
    {-1, TIFF_IMAGES_TYPES, ALL_IMAGES_EXTENSIONS},
    {0, nullptr, nullptr},
};

const PopupTypeAndExtensions LENTICULAR_DOC_EXTENSIONS[2] = {
    {-1, nullptr, LENTICULAR_DOC_EXTENSION_STRS},
    {0, nullptr, nullptr},
};
