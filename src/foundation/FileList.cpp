/*
 * Keeps ordered lists of file locations, together with the comparisons that order them. AddFile
 * turns the requested position into a valid index, and AddFileList calls it once per entry.
 * Sorting first computes a permutation with SortedOrder and then moves the entries, so that
 * ImageFileList can apply the same permutation to its image indexes. The list owns its entries as
 * heap objects, so copying a list copies the locations themselves.
 */
#include "foundation/FileList.h"

#include "foundation/VxException.h"

#include <algorithm>
#include <numeric>

namespace {

// A character above U+FFFF sorts by its lead surrogate.
unsigned long Utf16LeadUnit(wchar_t c)
{
    unsigned long v = static_cast<unsigned long>(c);
    // The shift leaves the upper ten bits of the offset: U+1F600 gives 0xF600 >> 10 = 0x3D, hence
    // 0xD83D, which sorts before U+E000 although its code point is higher.
    return v >= 0x10000 ? 0xD800 + ((v - 0x10000) >> 10) : v;
}

size_t InsertionPoint(int32_t position, size_t count)
{
    if (position < 0 || static_cast<size_t>(position) > count)
        return count;
    return static_cast<size_t>(position);
}

[[noreturn]] void RaiseBadIndex(const tstring& location)
{
    throw ErrorException(location, LOGICAL_ERROR);
}

} // namespace

// The first differing character decides. When one text is a prefix of the other, the shorter comes
// first, so "ab" precedes "abc".
int CompareAsUtf16(const tstring& a, const tstring& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        unsigned long ua = Utf16LeadUnit(a[i]);
        unsigned long ub = Utf16LeadUnit(b[i]);
        if (ua == ub) // two characters above U+FFFF with one lead surrogate
            ua = static_cast<unsigned long>(a[i]), ub = static_cast<unsigned long>(b[i]);
        return ua < ub ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool FileLocationLessWithPath::operator()(const FileLocation& a, const FileLocation& b) const
{
    return CompareAsUtf16(a.GetFullName(), b.GetFullName()) < 0;
}

bool FileLocationLess::operator()(const FileLocation* a, const FileLocation* b) const
{
    return CompareAsUtf16(a->GetName(true), b->GetName(true)) < 0;
}

// Tests for greater instead of negating FileLocationLess: equal names must give false both ways,
// as std::stable_sort needs a strict ordering.
bool FileLocationMore::operator()(const FileLocation* a, const FileLocation* b) const
{
    return CompareAsUtf16(a->GetName(true), b->GetName(true)) > 0;
}

// ---------------------------------------------------------------------------------------
// FileList

FileList::FileList() = default;

FileList::FileList(const std::vector<tstring>& selection, bool sort)
{
    AddFiles(selection, sort);
}

FileList::FileList(const FileList& other)
{
    m_files.reserve(other.m_files.size());
    for (const auto& file : other.m_files)
        m_files.push_back(std::make_unique<FileLocation>(*file));
}

FileList& FileList::operator=(const FileList& other)
{
    if (this != &other) {
        // The copy is complete before m_files is replaced, so a failed allocation leaves this list
        // as it was.
        std::vector<std::unique_ptr<FileLocation>> copy;
        copy.reserve(other.m_files.size());
        for (const auto& file : other.m_files)
            copy.push_back(std::make_unique<FileLocation>(*file));
        m_files = std::move(copy);
    }
    return *this;
}

FileList::~FileList() = default;

FileLocation FileList::GetNthFile(size_t index) const
{
    if (index >= m_files.size())
        RaiseBadIndex(VX_LOC);
    return *m_files[index];
}

int32_t FileList::GetFileIndex(const FileLocation& location) const
{
    for (size_t i = 0; i < m_files.size(); ++i)
        if (*m_files[i] == location)
            return static_cast<int32_t>(i);
    return -1;
}

void FileList::AddFile(const FileLocation& location, int32_t position, int32_t /*imageIndex*/)
{
    size_t at = InsertionPoint(position, m_files.size());
    m_files.insert(m_files.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_unique<FileLocation>(location));
}

void FileList::AddFileList(const FileList& other, int32_t position)
{
    // Copied first, so that adding a list to itself adds each of its entries once.
    std::vector<FileLocation> files;
    for (const auto& file : other.m_files)
        files.push_back(*file);
    for (const FileLocation& file : files) {
        AddFile(file, position, 0);
        // Each insertion moves the target one on, which keeps the order: x, y added at 1 to a, b
        // gives a, x, y, b. A negative position stays negative and keeps appending.
        if (position >= 0)
            ++position;
    }
}

void FileList::RemoveFile(size_t index)
{
    if (index < m_files.size())
        m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(index));
}

// Element k of the result is the present index of the entry that belongs at place k: names c, a, b
// ascending give 1, 2, 0. The sort is stable, so entries with equal names keep their list order in
// both directions.
std::vector<size_t> FileList::SortedOrder(bool ascending) const
{
    std::vector<size_t> order(m_files.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const FileLocation* la = m_files[a].get();
        const FileLocation* lb = m_files[b].get();
        return ascending ? FileLocationLess()(la, lb) : FileLocationMore()(la, lb);
    });
    return order;
}

void FileList::Sort(bool ascending)
{
    std::vector<size_t> order = SortedOrder(ascending);
    std::vector<std::unique_ptr<FileLocation>> sorted;
    sorted.reserve(order.size());
    for (size_t i : order)
        sorted.push_back(std::move(m_files[i]));
    m_files = std::move(sorted);
}

void FileList::AddFiles(const std::vector<tstring>& selection, bool sort)
{
    for (const tstring& path : selection)
        if (!path.empty())
            m_files.push_back(std::make_unique<FileLocation>(path));
    if (sort)
        Sort(true);
}

// ---------------------------------------------------------------------------------------
// ImageFileList

void ImageFileList::AddFile(const FileLocation& location, int32_t position, int32_t imageIndex)
{
    // Resolved before the base call, since that call lengthens m_files: with three files, -1
    // becomes 3 for the location and its image index alike.
    size_t at = InsertionPoint(position, m_files.size());
    FileList::AddFile(location, static_cast<int32_t>(at), imageIndex);
    m_imageIndexes.insert(m_imageIndexes.begin() + static_cast<std::ptrdiff_t>(at), imageIndex);
}

void ImageFileList::AddFileList(const ImageFileList& other, int32_t position)
{
    std::vector<FileLocation> files;
    for (const auto& file : other.m_files)
        files.push_back(*file);
    std::vector<int32_t> indexes = other.m_imageIndexes;
    for (size_t i = 0; i < files.size(); ++i) {
        AddFile(files[i], position, indexes[i]);
        if (position >= 0)
            ++position;
    }
}

void ImageFileList::RemoveFile(size_t index)
{
    // The base call ignores an index past the end, but erase on m_imageIndexes would be undefined
    // there, so the check comes first.
    if (index >= m_files.size())
        return;
    FileList::RemoveFile(index);
    m_imageIndexes.erase(m_imageIndexes.begin() + static_cast<std::ptrdiff_t>(index));
}

void ImageFileList::Sort(bool ascending)
{
    std::vector<size_t> order = SortedOrder(ascending);
    std::vector<std::unique_ptr<FileLocation>> files;
    std::vector<int32_t> indexes;
    // One permutation drives both vectors, so an image index travels with its location.
    for (size_t i : order) {
        files.push_back(std::move(m_files[i]));
        indexes.push_back(m_imageIndexes[i]);
    }
    m_files = std::move(files);
    m_imageIndexes = std::move(indexes);
}

int32_t ImageFileList::GetImageIndex(size_t index) const
{
    if (index >= m_imageIndexes.size())
        RaiseBadIndex(VX_LOC);
    return m_imageIndexes[index];
}
