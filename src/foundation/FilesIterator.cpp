/*
 * Lists one folder through a POSIX directory stream that the constructor opens and that stays open
 * until the last read or the destructor. A null m_dir stands for both a finished listing and an
 * item that could not be opened, so Next needs no other state.
 */
#include "foundation/FilesIterator.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"

#include <cstring>
#include <sys/stat.h>

DirectoryFilesIterator::DirectoryFilesIterator(const FileLocation& folder) : m_folder(folder)
{
    std::string path = folder.GetPosixPath();
    struct stat st;
    // stat follows symlinks: a link to a folder is listed, a dangling link raises the error.
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        ParamParser params;
        params.AddVar(L"FOLDER", folder.GetName(true));
        throw ErrorException(VX_LOC, CANT_FIND_FOLDER_ERR, params);
    }
    if (S_ISDIR(st.st_mode))
        m_dir = opendir(path.c_str());
}

DirectoryFilesIterator::~DirectoryFilesIterator()
{
    if (m_dir != nullptr)
        closedir(m_dir);
}

bool DirectoryFilesIterator::Next(FileLocation& location)
{
    while (m_dir != nullptr) {
        dirent* entry = readdir(m_dir);
        if (entry == nullptr) {
            // The end, or a failure: either way the listing is over, for good.
            closedir(m_dir);
            // Keeps the destructor from closing the stream a second time.
            m_dir = nullptr;
            break;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        location = FileLocation(m_folder, VxCharConverter::PathToTString(entry->d_name));
        return true;
    }
    return false;
}
