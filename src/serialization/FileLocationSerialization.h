#pragma once

// Stored forms of file locations and file lists, which live below this layer. A location is
// the text field "name": the full path, or only the name when the caller passes a search
// context (a FileSearchInfo), with which a read finds the file again inside the search
// folders. A list is the container "fileList" of locations.
//
// The converters write the same elements as the registered classes ("FileLocation",
// "FileList") and are what value fields use: a structure is never referred to by id, so
// short-lived copies made while saving cannot be mistaken for one another.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "serialization/Converters.h"

namespace VxSerialization {

void SerializeFileLocation(SerializationStream& stream, FileLocation& location, void* context);
void SerializeFileList(SerializationStream& stream, FileList& list, void* context);

class SerializableFileLocation : public FileLocation, public Serializable
{
public:
    SerializableFileLocation() = default;
    explicit SerializableFileLocation(const FileLocation& location) : FileLocation(location) {}
    int Serialize(SerializationStream& stream, int version, void* context) override;
};

class SerializableFileList : public FileList, public Serializable
{
public:
    SerializableFileList() = default;
    explicit SerializableFileList(const FileList& list) : FileList(list) {}
    int Serialize(SerializationStream& stream, int version, void* context) override;
};

} // namespace VxSerialization

class FileLocationConverter : public VxSerialization::StructConverter
{
public:
    explicit FileLocationConverter(FileLocation* value) : m_value(value) {}
    int SerializeStruct(VxSerialization::SerializationStream& stream, const char* key, int version,
                        void* context, long occurrence) override;
    std::string GetPortableName() const override { return "FileLocation"; }

    FileLocation* m_value;
};

class FileListConverter : public VxSerialization::StructConverter
{
public:
    explicit FileListConverter(FileList* value) : m_value(value) {}
    int SerializeStruct(VxSerialization::SerializationStream& stream, const char* key, int version,
                        void* context, long occurrence) override;
    std::string GetPortableName() const override { return "FileList"; }

    FileList* m_value;
};
