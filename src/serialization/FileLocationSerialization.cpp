/*
 * Reads and writes file locations and lists of them through two functions that the registered
 * classes and the converters both call, so either route gives the same fields. The context pointer
 * travels unchanged from a list to its locations, so one search context governs the whole list.
 */
#include "serialization/FileLocationSerialization.h"

#include <vector>

namespace VxSerialization {

void SerializeFileLocation(SerializationStream& stream, FileLocation& location, void* context)
{
    // The cast is unchecked: a context that is not null must point to a FileSearchInfo.
    auto* criteria = static_cast<FileSearchInfo*>(context);
    if (stream.IsWriting()) {
        tstring text = criteria ? location.GetName(true) : location.GetFullName();
        stream.Serialize(text, "name");
        return;
    }
    tstring text = location.GetFullName();
    stream.Serialize(text, "name");
    if (criteria) {
        // Only the last component of a stored name counts, and only inside the search
        // folders: the document does not decide where we look.
        location.FindStoredName(text, *criteria);
    } else {
        location.SetFullFileName(text);
    }
}

void SerializeFileList(SerializationStream& stream, FileList& list, void* context)
{
    // The container converter works on this temporary vector, and the list itself is used only
    // through its own calls.
    std::vector<FileLocation> items;
    if (stream.IsWriting()) {
        for (size_t i = 0; i < list.GetNumOfFiles(); ++i)
            items.push_back(list.GetNthFile(i));
    }
    ContainerConverter<std::vector<FileLocation>, FileLocationConverter> converter(&items);
    stream.Serialize(converter, "fileList", context);
    // Nothing is cleared before the files are added, so a caller who wants just the stored files
    // must pass an empty list.
    if (stream.IsReading()) {
        for (const FileLocation& item : items)
            list.AddFile(item);
    }
}

int SerializableFileLocation::Serialize(SerializationStream& stream, int, void* context)
{
    SerializeFileLocation(stream, *this, context);
    return 0;
}

int SerializableFileList::Serialize(SerializationStream& stream, int, void* context)
{
    SerializeFileList(stream, *this, context);
    return 0;
}

} // namespace VxSerialization

int FileLocationConverter::SerializeStruct(VxSerialization::SerializationStream& stream,
                                           const char*, int, void* context, long)
{
    VxSerialization::SerializeFileLocation(stream, *m_value, context);
    return 0;
}

int FileListConverter::SerializeStruct(VxSerialization::SerializationStream& stream, const char*,
                                       int, void* context, long)
{
    VxSerialization::SerializeFileList(stream, *m_value, context);
    return 0;
}
