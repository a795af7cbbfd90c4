/*
 * Checks the contents, order and end markers of the constant file extension and type tables, which
 * are plain arrays that a reader walks until the marker.
 */
#include "foundation/VxExtensionList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The list must end with an empty string; without it the loop would run past the array.
std::vector<tstring> UpToEnd(const tstring* list)
{
    std::vector<tstring> items;
    for (; !list->empty(); ++list)
        items.push_back(*list);
    return items;
}

// Only a nameId of 0 ends a table. The entries tested below have -1 and therefore count.
size_t EntriesBeforeEnd(const PopupTypeAndExtensions* table)
{
    size_t n = 0;
    while (table[n].nameId != 0)
        ++n;
    return n;
}

TEST(ExtensionLists, TextListsInOrder)
{
    const std::vector<tstring> images = {L"tif", L"tiff", L"jpg",  L"jpeg", L"avi",  L"qt", L"mov",
                                         L"psd", L"mpg",  L"mpeg", L"3gp",  L"mpg3", L"mp4"};
    EXPECT_EQ(UpToEnd(ALL_IMAGES_EXTENSIONS), images);
    EXPECT_EQ(UpToEnd(LENTICULAR_DOC_EXTENSION_STRS), (std::vector<tstring>{L"ldoc", L"vxl"}));
}

TEST(ExtensionLists, TiffTypeCodes)
{
    EXPECT_EQ(TIFF_IMAGES_TYPES[0], 0x74696666u); // 'tiff'
    EXPECT_EQ(TIFF_IMAGES_TYPES[1], 0x54494646u); // 'TIFF'
    EXPECT_EQ(TIFF_IMAGES_TYPES[2], 0u);
}

TEST(ExtensionLists, PopupTables)
{
    ASSERT_EQ(EntriesBeforeEnd(IMPORT_SOURCE_FOR_FLIP_EXTENSIONS), 1u);
    EXPECT_EQ(IMPORT_SOURCE_FOR_FLIP_EXTENSIONS[0].nameId, -1);
    // Compares addresses: the entry must point at the shared table itself, not at a copy with
    // equal contents.
    EXPECT_EQ(IMPORT_SOURCE_FOR_FLIP_EXTENSIONS[0].types, TIFF_IMAGES_TYPES);
    EXPECT_EQ(IMPORT_SOURCE_FOR_FLIP_EXTENSIONS[0].extensions, ALL_IMAGES_EXTENSIONS);

    ASSERT_EQ(EntriesBeforeEnd(LENTICULAR_DOC_EXTENSIONS), 1u);
    EXPECT_EQ(LENTICULAR_DOC_EXTENSIONS[0].nameId, -1);
    EXPECT_EQ(LENTICULAR_DOC_EXTENSIONS[0].types, nullptr);
    EXPECT_EQ(LENTICULAR_DOC_EXTENSIONS[0].extensions, LENTICULAR_DOC_EXTENSION_STRS);
}

} // namespace
