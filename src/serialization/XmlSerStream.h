#pragma once

// The XML form of stored objects. A write-mode stream sends markup straight through the XML
// library's formatter to a format target (UTF-8, one element per line, standard escapes); a
// read-mode stream parses the whole input into a DOM when it is made and answers each field
// request by looking among the direct children of its current element, by name.
//
// Input is hostile: the parser loads no DTD, resolves no entity outside the document, reaches
// no network and stops after a bounded number of entity expansions.

#include "foundation/tstring.h"
#include "serialization/SerializationStream.h"

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class InputSource;
class XMLFormatter;
class XMLFormatTarget;
XERCES_CPP_NAMESPACE_END

class VxFile;

// A format target that writes into a file names it, so that converters storing companion
// files (colour profiles) can put them beside the document.
class VxFileFormatTarget
{
public:
    virtual ~VxFileFormatTarget();
    virtual VxFile* GetTargetFile() = 0;
};

class XmlSerStream : public VxSerialization::SerializationStream
{
public:
    // Entity expansions allowed in one document; our own documents use none.
    static constexpr unsigned kEntityExpansionLimit = 1000;
    // Bytes of input read for one document.
    static constexpr uint64_t kDocumentSizeLimit = uint64_t(64) << 20;
    // Characters the parser may hand on beyond the bytes it read: what entities and default
    // attributes add. A handful of references to one large entity would otherwise grow a
    // small file into gigabytes of text.
    static constexpr uint64_t kEntityExpansionSizeLimit = uint64_t(1) << 20;

    // Read mode: parses the whole input now. A document that is not well-formed, or that
    // cannot be read, raises the XML library's exception (xercesc::XMLException,
    // SAXParseException or DOMException). A document past one of the size caps is dropped as
    // soon as the cap is passed; BeginDocument then fails with SER_TOO_LARGE. The input
    // source stays the caller's.
    XmlSerStream(SerMode mode, xercesc::InputSource* source);
    // Write mode: takes ownership of the target.
    XmlSerStream(SerMode mode, xercesc::XMLFormatTarget* target);
    ~XmlSerStream() override;

    using SerializationStream::Serialize;

    // Write mode: deletes the formatter and then the target (which finishes what it writes).
    void Close() override;

    int Serialize(VxSerialization::Serializable& object, const char* key, void* context,
                  long occurrence) override;
    void BeginObject(const char* key, const char* className, unsigned long id, const char* storage,
                     int* version, int* minReadVersion, long occurrence) override;
    void EndObject(const char* key) override;
    void BeginDocument(const wchar_t* rootName, int& version) override;
    void EndDocument() override;
    void WriteVal(const char* key, const tstring& value) override;
    tstring ReadVal(const char* key, long occurrence) override;
    void WriteStringToVal(const std::string& value, const char* key) override;
    std::string ReadValToString(const char* key, long occurrence) override;
    VxSerialization::Serializable* ReadObject(const char* key, void* context,
                                              long occurrence) override;
    void WriteObject(VxSerialization::Serializable* object, const char* key,
                     void* context) override;
    void BeginContainer(const char* key, unsigned long& count, const char* itemTypeName,
                        long occurrence) override;
    void EndContainer() override;
    void WriteContainerItem(VxSerialization::Converter& itemConverter, void* context) override;
    void ReadNextContainerItem(VxSerialization::Converter& itemConverter, int& nextIndex,
                               int& count, void* context) override;
    int GetContainerSize() override;
    VxFile* GetSerializationTarget() override;

    // Markup, written without escapes.
    void WriteStartElement(const char16_t* name);
    void WriteStartElementOpen(const char16_t* name);
    void WriteStartElementClose(bool empty);
    void WriteEndElement(const char16_t* name);
    // name="value" and one space; the value with the standard escapes.
    void WriteAttribute(const char16_t* name, const char16_t* value);
    void WriteNullPointer(const char* key);
    void WriteObjectReference(const char* key, unsigned long id);
    void WriteEndl();

    // "ver" and "mRdVer" of the current element; a missing or empty attribute counts as 0.
    void GetCurElementVer(int* version, int* minReadVersion) const;

    // Read mode: where reading stands, as the names of the stored elements from below the
    // root down to the current one, joined by "/"; empty before the first object. After a
    // VxException left an object, the place of the innermost one it left.
    tstring GetReadPosition() const;

private:
    void WriteMarkup(const std::u16string& text);
    void WriteEscaped(const std::u16string& text);
    void WriteObjectStart(const char* key, const char* className, const char* storage, int version,
                          int minReadVersion, unsigned long id);
    // The occurrence-th direct child named key; SER_MISSING or SER_BAD_INDEX.
    xercesc::DOMElement* FindField(const char* key, long occurrence);
    void ReturnToParent();
    void NoteFailurePosition();
    tstring CurrentPath() const;
    std::string AttributeText(const xercesc::DOMElement* element, const char16_t* name) const;

    // Write mode.
    xercesc::XMLFormatTarget* m_formatTarget = nullptr;
    std::unique_ptr<xercesc::XMLFormatter> m_formatter;
    tstring m_rootName;
    std::vector<std::string> m_containerNames;

    // Read mode.
    std::unique_ptr<VxFile> m_sourceFile;
    xercesc::DOMDocument* m_document = nullptr;
    bool m_tooLarge = false;
    xercesc::DOMElement* m_currentElement = nullptr;
    tstring m_failurePosition;

    // The last field lookup, so reading the items of a container one by one does not scan
    // the container once per item.
    const xercesc::DOMElement* m_cachedParent = nullptr;
    std::string m_cachedKey;
    std::vector<xercesc::DOMElement*> m_cachedChildren;
};

// The children of element that are elements named name, in document order; grandchildren
// never.
std::vector<xercesc::DOMElement*> getDirectDescendentsByTagName(const xercesc::DOMElement* element,
                                                                const char* name);
// The data of the element's first text child (CDATA and other nodes skipped); null when it
// has none.
const char16_t* getElementFirstText(const xercesc::DOMElement* element);

// Starts the XML library, once, before any stream is made. Prints what the library reported
// and returns 1 when it cannot start; 0 on success.
int InitXmlSerialization();
