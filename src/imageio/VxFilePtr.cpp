/*
 * Strips the leading slashes from a stored path, then walks its components and raises on the first
 * unacceptable one.
 */
#include "imageio/VxFilePtr.h"

namespace VxSerialization {

tstring CheckedRelativePath(const tstring& stored)
{
    tstring path = stored;
    path.erase(0, path.find_first_not_of(L'/'));
    if (path.empty() || path == L" ")
        return tstring();
    size_t start = 0;
    // The <= also visits an empty last component, so "a/" raises.
    while (start <= path.size()) {
        const size_t end = std::min(path.find(L'/', start), path.size());
        const tstring component = path.substr(start, end - start);
        if (component.empty() || component == L"." || component == L".." ||
            component.find(L'\0') != tstring::npos)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        start = end + 1;
    }
    return path;
}

} // namespace VxSerialization
