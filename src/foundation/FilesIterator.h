#pragma once

// Anything that hands out file locations one after the other, and the listing of one
// folder.

#include "foundation/FileLocation.h"

#include <dirent.h>

class FilesIterator
{
public:
    virtual ~FilesIterator() = default;
    // The next location; false once there is none (and from then on).
    virtual bool Next(FileLocation& location) = 0;
};

// The entries of one folder, in the order the file system lists them: files and folders,
// hidden ones too, subfolders as entries without descending into them.
class DirectoryFilesIterator : public FilesIterator
{
public:
    // Raises CANT_FIND_FOLDER_ERR when nothing is at the location. An item that exists but
    // cannot be listed (a file, a folder without permission) gives an empty listing.
    explicit DirectoryFilesIterator(const FileLocation& folder);
    ~DirectoryFilesIterator() override;

    DirectoryFilesIterator(const DirectoryFilesIterator&) = delete;
    DirectoryFilesIterator& operator=(const DirectoryFilesIterator&) = delete;

    bool Next(FileLocation& location) override;

private:
    FileLocation m_folder;
    DIR* m_dir = nullptr;
};
