/*
 * Gives the keys of the strings tables names, as int32_t constants; no text, lookup or placeholder
 * filling happens here. Each constant is inline constexpr, so sources that include the header
 * share one object, and an id can serve as a case label or in another constant expression. The
 * values run in strictly ascending order from 10001 to 10357, with gaps. Keeping that order makes
 * a duplicate easy to spot when an entry is added, which matters because the compiler accepts two
 * names with the same value.
 */
#pragma once

#include <cstdint>

// Message ids. The decimal value of each id is its key in the strings tables
// (resources/strings/*.strings), so the values never change once shipped.
// Suffixes tell the use: _ERR/_ERROR errors, _MSG/_MESSAGE/_SUBMSG messages and their
// explanations, _QUESTION questions, _STR/_STRING labels and names.

inline constexpr int32_t CONTACT_VENDOR_MSG = 10001;
inline constexpr int32_t EMPTY_MSG = 10002;
// The list skips 10003, and 10005 after this entry. A gap here does not tell whether a strings
// table has an entry under that number, so look there before giving it to a new id.
inline constexpr int32_t MISC_ERR = 10004;
inline constexpr int32_t LOGICAL_ERROR = 10006;
inline constexpr int32_t UNTITLED_STR = 10007;
inline constexpr int32_t INCHES_STR = 10009;
inline constexpr int32_t CM_STR = 10010;
inline constexpr int32_t MM_STR = 10011;
inline constexpr int32_t PIXELS_STR = 10012;
// The use comes first in this name, as in MSG_NO, MSG_OK and MSG_CANCEL, so a search for names
// that end in _MSG passes these four by.
inline constexpr int32_t MSG_YES = 10018;
inline constexpr int32_t MSG_NO = 10019;
inline constexpr int32_t NONE_MSG = 10023;
inline constexpr int32_t ALL_MSG = 10024;
inline constexpr int32_t MSG_OK = 10026;
inline constexpr int32_t MSG_CANCEL = 10027;
inline constexpr int32_t LETTER_PAGE_STR = 10034;
inline constexpr int32_t LEGAL_PAGE_STR = 10035;
inline constexpr int32_t OUT_OF_MEM_ERR = 10036;
inline constexpr int32_t USER_CANCELED_ERR = 10039;
inline constexpr int32_t REPLACE_QUESTION_MSG = 10040;
inline constexpr int32_t OPENGL_EXTENSION_ERR = 10042;
// Ids are plain numbers and not flags to be combined: 10043 | 10044 is 10047, which is
// CANT_CREATE_EVENT_ERR, whereas PARAM_ERROR_MIN_MAX has the separate value 10045.
inline constexpr int32_t PARAM_ERROR_MIN = 10043;
inline constexpr int32_t PARAM_ERROR_MAX = 10044;
inline constexpr int32_t PARAM_ERROR_MIN_MAX = 10045;
inline constexpr int32_t CANT_CREATE_WINDOW_ERR = 10046;
inline constexpr int32_t CANT_CREATE_EVENT_ERR = 10047;
inline constexpr int32_t NO_QUICK_TIME_ERR = 10048;
inline constexpr int32_t CANT_FIND_FILE_ERR = 10052;
inline constexpr int32_t CANT_OPEN_FILE_ERR = 10053;
inline constexpr int32_t INVALID_FILE_NAME_ERR = 10054;
inline constexpr int32_t CANT_CREATE_FILE_ERR = 10055;
inline constexpr int32_t FILE_EXISTS_ERR = 10061;
inline constexpr int32_t CANT_FIND_FOLDER_ERR = 10063;
inline constexpr int32_t CANT_CREATE_FOLDER_ERR = 10064;
inline constexpr int32_t DOCUMENT_FOLDER_MSG = 10067;
inline constexpr int32_t CUR_USER_FOLDER_MSG = 10068;
inline constexpr int32_t DESKTOP_FOLDER_MSG = 10069;
inline constexpr int32_t TEMPORARY_FOLDER_MSG = 10070;
inline constexpr int32_t FIND_FILE_MSG = 10071;
// The 10_2 is part of the name and has no bearing on the value, 10072. This id and FIND_FILE_MSG
// are separate keys, so a text changed under one does not change under the other.
inline constexpr int32_t FIND_FILE_MSG_10_2 = 10072;
inline constexpr int32_t FIND_DIR_FOR_FILE_MSG = 10074;
inline constexpr int32_t SAVE_ELEMENT_ERR = 10077;
inline constexpr int32_t LOAD_NOT_ELEMENT_FILE = 10078;
inline constexpr int32_t LOAD_ELEMENT_ERR = 10079;
inline constexpr int32_t LOAD_VERSION_ERR = 10080;
inline constexpr int32_t NOT_IMAGE_FILE_ERR = 10081;
// A picture that came in from a file cut short or damaged ("FILE": the path).
inline constexpr int32_t PICTURE_DAMAGED_MSG = 10082;
// Layers of a layered picture that could not be read and were left out ("FILE": the path,
// "LAYERS": their names, each in quotes).
inline constexpr int32_t LAYERS_LEFT_OUT_MSG = 10083;
inline constexpr int32_t IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR = 10084;
inline constexpr int32_t UNSUPPORTED_FORMAT_ERR = 10089;
inline constexpr int32_t GENERAL_TIFF_ERR = 10091;
// From here to CHOOSE_FILE_FOLDER the names have no suffix that tells their use. GET_FILE and
// GET_FILES differ by one letter and are both valid ids, so a slip between them compiles and
// selects the other key.
inline constexpr int32_t IMAGE_DESCRIPTION = 10097;
inline constexpr int32_t GET_FILE = 10098;
inline constexpr int32_t GET_FILES = 10099;
inline constexpr int32_t SAVE_AS = 10100;
inline constexpr int32_t CHOOSE_FOLDER = 10101;
inline constexpr int32_t CHOOSE_FILE = 10102;
inline constexpr int32_t CHOOSE_FILE_FOLDER = 10103;
inline constexpr int32_t SERIALIZATION_ERROR = 10112;
// The ending is spelled out here and in the next name, so a search by suffix has to look for both
// _MESSAGE and _MSG.
inline constexpr int32_t BACKUP_EXISTS_MESSAGE = 10122;
inline constexpr int32_t BACKUP_CORRUPT_MESSAGE = 10123;
inline constexpr int32_t LOAD_VALUES_OUT_OF_RANGE = 10124;
inline constexpr int32_t SIZE_OUT_OF_RANGE_MSG = 10127;
inline constexpr int32_t MAXIMUM_SIZE_MSG = 10129;
inline constexpr int32_t IMPORTED_LENS_EXISTS = 10134;
inline constexpr int32_t DEPTH_OBJECT_NAME = 10154;
inline constexpr int32_t LENTICULAR_IMAGE_DOCUMENT_STR = 10156;
inline constexpr int32_t GRAPHICAL_OBJECT_2D_TO_3D_BASE_NAME = 10163;
// Each UNDO_ name in this list is followed directly by its REDO_ counterpart with the next value,
// as 10164 and 10165 here. A new pair that keeps to this needs two adjacent free numbers; 10172 to
// 10175, for example, are not declared in this list.
inline constexpr int32_t UNDO_ADD_STR = 10164;
inline constexpr int32_t REDO_ADD_STR = 10165;
inline constexpr int32_t UNDO_REMOVE_STR = 10166;
inline constexpr int32_t REDO_REMOVE_STR = 10167;
inline constexpr int32_t UNDO_MOVE_RESIZE = 10168;
inline constexpr int32_t REDO_MOVE_RESIZE = 10169;
inline constexpr int32_t UNDO_CHANGE_SETTINGS = 10170;
inline constexpr int32_t REDO_CHANGE_SETTINGS = 10171;
inline constexpr int32_t UNDO_ADD_2D_LAYERS = 10176;
inline constexpr int32_t REDO_ADD_2D_LAYERS = 10177;
inline constexpr int32_t UNDO_ADD_FLIP_LAYER = 10178;
inline constexpr int32_t REDO_ADD_FLIP_LAYER = 10179;
inline constexpr int32_t UNDO_ADD_2D_TO_3D = 10180;
inline constexpr int32_t REDO_ADD_2D_TO_3D = 10181;
inline constexpr int32_t FIT_DOCUMENT_TO_LAYER_STR = 10182;
inline constexpr int32_t LOAD_SAVE_PROJ_VER_ERR = 10221;
// Ids of their own, apart from the pairs that name an action. Names this short at global scope are
// easily taken: a macro called UNDO, defined before this header is included, would break the
// declaration.
inline constexpr int32_t UNDO = 10230;
inline constexpr int32_t REDO = 10231;
inline constexpr int32_t CANT_INIT_XML_LIB_ERR = 10235;
inline constexpr int32_t INVALID_DISPLAY_SETTINGS_ERR = 10237;
// Written _SUB_MSG, while the other explanations in this list end in _SUBMSG. It has the value
// after that of its error, 10237, and needs its own table entry.
inline constexpr int32_t INVALID_DISPLAY_SETTINGS_SUB_MSG = 10238;
inline constexpr int32_t LASSO_STR = 10244;
inline constexpr int32_t MOVE_OR_RESIZE_A_DEPTH_OBJECT_STR = 10246;
inline constexpr int32_t ROTATE_SHAPE_STR = 10251;
inline constexpr int32_t ZOOM_IN_STR = 10252;
inline constexpr int32_t ZOOM_OUT_STR = 10253;
inline constexpr int32_t ARCBALL_ROTATE_STR = 10257;
inline constexpr int32_t HAND_TOOL_TOOLTIP_STR = 10258;
inline constexpr int32_t CHANGE_OPACITY_STR = 10259;
inline constexpr int32_t CUSTOM_STR = 10278;
inline constexpr int32_t UNSAVED_DOCS_WINDOW_TITLE = 10283;
inline constexpr int32_t UNSAVED_DOCS_DETECTED_STR = 10284;
inline constexpr int32_t TARGET_STR = 10285;
inline constexpr int32_t SOURCE_STR = 10286;
inline constexpr int32_t ABOUT_APPLICATION_STR = 10291;
// The three mode names end in _STRING where most labels here end in _STR; a search for one ending
// does not find the other.
inline constexpr int32_t PREVIEW_MODE_STRING = 10302;
inline constexpr int32_t MODEL_MODE_STRING = 10303;
inline constexpr int32_t MATTING_MODE_STRING = 10304;
inline constexpr int32_t CANT_ENTER_BLANK_NAME_MSG = 10305;
// The one name here that ends in _QUESTION; REPLACE_QUESTION_MSG has the word in the middle and
// ends as a message.
inline constexpr int32_t SAVE_CHANGES_TO_DOCUMENT_QUESTION = 10309;
inline constexpr int32_t ADD_LAYER_STR = 10313;
inline constexpr int32_t REMOVE_STR = 10314;
inline constexpr int32_t EDIT_LAYER_STR = 10316;
inline constexpr int32_t DUPLICATE_STR = 10317;
inline constexpr int32_t RESET_DEPTH_STR = 10320;
inline constexpr int32_t ASSIGN_EFFECT_STR = 10321;
inline constexpr int32_t SORT_BY_DEPTH_STR = 10322;
inline constexpr int32_t KNIFE_STR = 10323;
inline constexpr int32_t ADD_TO_ALPHA_STR = 10324;
inline constexpr int32_t ERASE_ALPHA_STR = 10325;
inline constexpr int32_t COARSE_MATTING_STR = 10326;
inline constexpr int32_t FINE_MATTING_BRUSH_STR = 10327;
inline constexpr int32_t FINE_MATTING_SELECTION_STR = 10328;
inline constexpr int32_t SELECT_AREA_STR = 10329;
inline constexpr int32_t INTELLIGENT_BRUSH_STRENGTH_STR = 10330;
inline constexpr int32_t SMOOTH_BOUNDARIES_STR = 10331;
inline constexpr int32_t DEPTH_MOVE_STR = 10332;
inline constexpr int32_t DEPTH_PLANE_STR = 10333;
inline constexpr int32_t DEPTH_ROTATE_STR = 10334;
inline constexpr int32_t DEPTH_BRUSH_STR = 10335;
inline constexpr int32_t DEPTH_BRUSH_STRENGTH_STR = 10336;
inline constexpr int32_t DEPTH_PUSH_PULL_STR = 10337;
inline constexpr int32_t DEPTH_PUSH_PULL_VOLUME_STR = 10338;
// A message and its explanation are two ids with neighbouring values, 10339 and 10340, so both
// keys need a text.
inline constexpr int32_t NO_DEPTH_WHEN_ADDING_2D_TO_3D_MSG = 10339;
inline constexpr int32_t NO_DEPTH_WHEN_ADDING_2D_TO_3D_SUBMSG = 10340;
// This pair starts on an odd number, while the earlier undo and redo pairs start on even ones.
// Whether an id is odd or even therefore does not tell undo from redo; only the name does.
inline constexpr int32_t UNDO_REMOVE_PIXELS_STR = 10341;
inline constexpr int32_t REDO_REMOVE_PIXELS_STR = 10342;
inline constexpr int32_t UNDO_ADD_PIXELS_STR = 10343;
inline constexpr int32_t REDO_ADD_PIXELS_STR = 10344;
// A fill that found no hidden part of the chosen sub-layers: nothing changed, no undo step.
inline constexpr int32_t NOTHING_HIDDEN_TO_FILL_MSG = 10345;
inline constexpr int32_t NOTHING_HIDDEN_TO_FILL_SUBMSG = 10346;
// A stored document past the size the reader takes ("FILE", its size "VALUE", the limit "MAX").
inline constexpr int32_t DOCUMENT_TOO_LARGE_ERR = 10347;
// A picture in memory whose pixel layout ("FORMAT") the operation cannot work on.
inline constexpr int32_t PICTURE_FORMAT_UNSUPPORTED_ERR = 10348;
// A layer named by its place ("NUMBER") where its own name could not be read.
inline constexpr int32_t LAYER_NUMBER_STR = 10349;
// The highest value in the list. The numbers 10350 to 10356 before it are not declared here, so an
// id appended after this one starts at 10358, not at 10350.
inline constexpr int32_t ONLINE_HELP_STR = 10357;
