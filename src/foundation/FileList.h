#pragma once

// Ordered lists of locations (what file dialogs return, what windows hand to the file
// watcher and the external editor, what settings keep), the criteria with which a stored
// location whose file has moved is found again, and the orderings of locations.

#include "foundation/FileLocation.h"

#include <cstdint>
#include <memory>
#include <vector>

// Where to look for a file that is no longer where it was stored.
class FileSearchInfo
{
public:
    enum FileSearchType
    {
        kSearchFoldersOnly = 0, // look in the search folders only
        kAskForFile = 1,        // then ask the user for the file
        kAskForFolder = 2       // then ask the user for the folder that holds it
    };

    explicit FileSearchInfo(FileSearchType type = kSearchFoldersOnly) : m_searchType(type) {}

    FileSearchType GetSearchType() const { return m_searchType; }
    // Full paths, looked in first to last; a folder the user points at is appended.
    const std::vector<tstring>& GetSearchFolders() const { return m_searchFolders; }
    void AddSearchFolder(const tstring& folder) { m_searchFolders.push_back(folder); }

private:
    std::vector<tstring> m_searchFolders;
    FileSearchType m_searchType;
};

// Texts compared as UTF-16 code units, case-sensitively, as the file dialogs order them.
int CompareAsUtf16(const tstring& a, const tstring& b);

// For sets and maps keyed by location: by full path.
struct FileLocationLessWithPath
{
    bool operator()(const FileLocation& a, const FileLocation& b) const;
};

// For sorting lists by file name only: locations in different folders with equal names are
// equivalent.
struct FileLocationLess
{
    bool operator()(const FileLocation* a, const FileLocation* b) const;
};

struct FileLocationMore
{
    bool operator()(const FileLocation* a, const FileLocation* b) const;
};

class FileList
{
public:
    FileList();
    // The items the user chose in a file dialog, in the dialog's order; sorted by name when
    // asked.
    FileList(const std::vector<tstring>& selection, bool sort);
    FileList(const FileList& other);
    FileList& operator=(const FileList& other);
    virtual ~FileList();

    size_t GetNumOfFiles() const { return m_files.size(); }
    // A copy of the location at `index`; an index past the end raises LOGICAL_ERROR.
    FileLocation GetNthFile(size_t index) const;
    FileLocation operator[](size_t index) const { return GetNthFile(index); }
    // The first entry whose full path equals the location's exactly, or -1.
    int32_t GetFileIndex(const FileLocation& location) const;

    // A copy, appended for a negative position (or one past the end), else inserted before
    // the entry at `position`. A plain list ignores the image index.
    virtual void AddFile(const FileLocation& location, int32_t position = -1,
                         int32_t imageIndex = 0);
    // Copies of all the other list's locations, in order, through AddFile with image index 0.
    void AddFileList(const FileList& other, int32_t position = -1);
    // Nothing happens for an index past the end.
    virtual void RemoveFile(size_t index);
    // By file name (ascending with FileLocationLess, else FileLocationMore), folders ignored.
    virtual void Sort(bool ascending);
    // Appends the dialog items; an item that names nothing (empty text) is skipped. With
    // sorting, the whole list is then sorted ascending.
    void AddFiles(const std::vector<tstring>& selection, bool sort);

protected:
    // The order in which Sort puts the entries (indexes into m_files).
    std::vector<size_t> SortedOrder(bool ascending) const;

    std::vector<std::unique_ptr<FileLocation>> m_files;
};

// One image index per file, kept in step with the locations.
class ImageFileList : public FileList
{
public:
    ImageFileList() = default;

    void AddFile(const FileLocation& location, int32_t position = -1,
                 int32_t imageIndex = 0) override;
    using FileList::AddFileList;
    // Each location with its own image index.
    virtual void AddFileList(const ImageFileList& other, int32_t position = -1);
    void RemoveFile(size_t index) override;
    void Sort(bool ascending) override;

    // The image index of file `index`; an index past the end raises LOGICAL_ERROR.
    int32_t GetImageIndex(size_t index) const;
    const std::vector<int32_t>& GetImageIndexes() const { return m_imageIndexes; }

private:
    std::vector<int32_t> m_imageIndexes;
};
