#pragma once

// The file kinds offered by the open dialogs: extensions of importable pictures and movies,
// the type codes of TIFF pictures, and the popup tables built from them.

#include <cstdint>

#include "foundation/tstring.h"

// Four-character file type code.
using OSType = uint32_t;

// One entry of a file dialog's type popup. The file dialog takes tables of these; a table
// ends with an entry whose name id is 0.
struct PopupTypeAndExtensions
{
    int32_t nameId;            // message id of the entry's name; -1 shows " "
    const OSType* types;       // ends with 0; null for none
    const tstring* extensions; // lower case, without ".", ends with an empty text
};

// Each text list ends with an empty text, each type list with 0.
extern const tstring ALL_IMAGES_EXTENSIONS[14];
extern const OSType TIFF_IMAGES_TYPES[3];
extern const tstring LENTICULAR_DOC_EXTENSION_STRS[3];

extern const PopupTypeAndExtensions IMPORT_SOURCE_FOR_FLIP_EXTENSIONS[2];
extern const PopupTypeAndExtensions LENTICULAR_DOC_EXTENSIONS[2];
