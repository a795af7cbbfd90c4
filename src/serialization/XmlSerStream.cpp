/*
 * Reads and writes object trees as XML. When reading, the constructor parses the whole source into
 * a DOM tree under size caps, and the operations then move m_currentElement down to a field and
 * back up to its parent. When writing, there is no tree: markup goes straight through the
 * formatter to the target, so begin and end calls must pair up in order. BeginDocument comes first
 * in both directions; Close destroys the target, which completes the output. Failures in reading
 * leave as exceptions, with the innermost element's path kept for GetReadPosition.
 */
#include "serialization/XmlSerStream.h"

#include "foundation/VxException.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxFile.h"
#include "serialization/Converters.h"
#include "serialization/ObjectFactory.h"
#include "serialization/VxEncrFraming.h"
#include "serialization/VxFileInputSource.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/XMLString.hpp>

#include <charconv>
#include <climits>
#include <iostream>

XERCES_CPP_NAMESPACE_USE

using VxSerialization::Serializable;
using VxSerialization::SerializeErr;

VxFileFormatTarget::~VxFileFormatTarget() = default;

namespace {

std::u16string ToUTF16(const char* utf8)
{
    return VxCharConverter::TStringToUTF16String(VxCharConverter::StringToTString(utf8));
}

std::u16string ToUTF16(const std::string& utf8)
{
    return ToUTF16(utf8.c_str());
}

// XML 1.0 has no way to carry other characters, not even as references; writing one would
// make the whole document unreadable.
bool IsXmlChar(wchar_t c)
{
    // The unsigned cast turns a negative wchar_t into a huge number, which then fails every range.
    // The gaps leave out the surrogates D800 to DFFF and the two values FFFE and FFFF.
    const uint32_t u = static_cast<uint32_t>(c);
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
           (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
}

// A value up to its first NUL, each character XML cannot hold replaced by U+FFFD.
std::u16string ValueText(const tstring& value)
{
    tstring clean;
    clean.reserve(value.size());
    for (wchar_t c : value) {
        if (c == 0)
            break;
        clean.push_back(IsXmlChar(c) ? c : wchar_t(0xFFFD));
    }
    return VxCharConverter::TStringToUTF16String(clean);
}

// The result does not depend on the locale, and hexadecimal comes out in lower case without a
// prefix: 26 in base 16 gives "1a". The 32 characters hold a 64-bit number in bases 10 and 16, the
// ones used here; base 2 would need up to 64.
template <typename T>
std::u16string NumberText(T value, int base = 10)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    return std::u16string(buffer, result.ptr);
}

// A decimal int read the way a stream reads one: leading blanks skipped, a leading number,
// anything after it ignored, 0 when there is none. Out-of-range numbers keep their sign at
// the limit, so an absurd minimum read version is refused rather than taken as 0.
int ParseIntAttribute(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The wider type lets the digits of INT_MIN be read as a positive number and negated before
    // the limits apply. " -12abc" gives -12, "3000000000" fits here and is cut to INT_MAX, and a
    // number too long even for this type is caught by the range error below.
    long long value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value, 10);
    if (result.ec == std::errc::result_out_of_range)
        return negative ? INT_MIN : INT_MAX;
    if (result.ec != std::errc())
        return 0;
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Refuses every entity and DTD outside the document by handing the parser an empty one:
// nothing is opened, nothing leaves the machine, and the parse goes on to its own result.
class RefusingEntityResolver : public XMLEntityResolver
{
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override
    {
        static const XMLByte s_nothing[1] = {0};
        // The source is told not to adopt the buffer, because it is static and must not be freed.
        return new MemBufInputSource(s_nothing, 0, u"refused", false);
    }
};

// The 3.x parser only records errors when nobody handles them and hands back whatever part
// of the document it had; a damaged or cut-short file must fail instead.
class ThrowingErrorHandler : public ErrorHandler
{
public:
    void warning(const SAXParseException&) override {}
    // The constructor of XmlSerStream catches only InputTooLarge, so a parse error passes through
    // it and reaches whoever was creating the stream.
    void error(const SAXParseException& e) override { throw e; }
    void fatalError(const SAXParseException& e) override { throw e; }
    void resetErrors() override {}
};

// Stops a parse that passed a size cap; caught by the constructor, never seen outside.
struct InputTooLarge
{};

// Counts the bytes the parser reads and stops it past the document cap.
class CountingStream : public BinInputStream
{
public:
    // Takes over the inner stream. The total belongs to the XmlSerStream constructor, which also
    // lends it to BoundedParser, so each read here raises the number of characters that parser
    // accepts.
    CountingStream(BinInputStream* inner, uint64_t& total) : m_inner(inner), m_total(total) {}
    XMLFilePos curPos() const override { return m_inner->curPos(); }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        const XMLSize_t got = m_inner->readBytes(toFill, maxToRead);
        m_total += got;
        // The check follows the read, so a document of exactly the limit passes and the first byte
        // beyond it ends the parse.
        if (m_total > XmlSerStream::kDocumentSizeLimit)
            throw InputTooLarge();
        return got;
    }
    const XMLCh* getContentType() const override { return m_inner->getContentType(); }
    const XMLCh* getEncoding() const override { return m_inner->getEncoding(); }

private:
    std::unique_ptr<BinInputStream> m_inner;
    uint64_t& m_total;
};

// Stands in for the caller's source during the parse and only borrows it. Since it wraps the
// outermost source, the bytes counted for an enciphered file are the deciphered ones.
class CountingSource : public InputSource
{
public:
    CountingSource(InputSource& inner, uint64_t& total) : m_inner(inner), m_total(total)
    {
        setEncoding(inner.getEncoding());
        setPublicId(inner.getPublicId());
        setSystemId(inner.getSystemId());
        setIssueFatalErrorIfNotFound(inner.getIssueFatalErrorIfNotFound());
    }
    BinInputStream* makeStream() const override
    {
        BinInputStream* inner = m_inner.makeStream();
        // A null stream is passed on as null, so the parser itself deals with a source that cannot
        // be opened.
        return inner ? new CountingStream(inner, m_total) : nullptr;
    }

private:
    InputSource& m_inner;
    uint64_t& m_total;
};

// Counts the characters the parser hands to the tree; whatever exceeds the bytes read came
// from entities or attribute defaults, and past a cap the parse stops before the tree holds
// it.
class BoundedParser : public XercesDOMParser
{
public:
    explicit BoundedParser(const uint64_t& bytesRead) : m_bytesRead(bytesRead) {}

    void docCharacters(const XMLCh* const chars, const XMLSize_t length,
                       const bool cdataSection) override
    {
        // Counting comes before the base class call, here and in the other overrides, so text over
        // the cap is never added to the tree.
        Count(length);
        XercesDOMParser::docCharacters(chars, length, cdataSection);
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                             const bool cdataSection) override
    {
        Count(length);
        XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
    }
    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override
    {
        // The list also holds attributes filled in from defaults in an internal DTD, which cost no
        // bytes at the place where they appear. Counting names as well as values covers many short
        // defaults repeated on many elements.
        for (XMLSize_t i = 0; i < attrCount; ++i) {
            const XMLAttr* attr = attrList.elementAt(i);
            Count(XMLString::stringLen(attr->getName()) + XMLString::stringLen(attr->getValue()));
        }
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty,
                                      isRoot);
    }

private:
    void Count(XMLSize_t characters)
    {
        m_delivered += characters;
        // m_bytesRead is a reference that grows during the parse, so the cap moves with the input.
        // A character takes at least one byte in UTF-8 or UTF-16, so text without expansion stays
        // below the bytes read; after 1000 bytes, up to 1000 characters plus the expansion limit
        // are accepted.
        if (m_delivered > m_bytesRead + XmlSerStream::kEntityExpansionSizeLimit)
            throw InputTooLarge();
    }

    const uint64_t& m_bytesRead;
    uint64_t m_delivered = 0;
};

} // namespace

// --- construction -------------------------------------------------------------------------

XmlSerStream::XmlSerStream(SerMode mode, InputSource* source) : SerializationStream(mode)
{
    // Without a source the stream has no document, and BeginDocument in reading mode reports
    // SER_NO_ROOT. A given source is used only during construction and is not deleted here.
    if (!source)
        return;
    // An enciphering wrapper hides the file source, so it is opened up first to find out whether
    // the document is a local file.
    const InputSource* inner = source;
    if (const auto* framing = dynamic_cast<const VxEncrInputSource*>(source))
        inner = framing->GetInnerSource();
    if (const auto* file = dynamic_cast<const VxFileInputSource*>(inner)) {
        // The location itself: the system id cannot carry every byte of a file name.
        m_sourceFile = std::make_unique<VxFile>(file->GetLocation());
    } else if (const XMLCh* systemId = source->getSystemId()) {
        const tstring path = VxCharConverter::UTF16StringToTString(systemId);
        // Only an absolute path names a file here. A relative name or a URL leaves m_sourceFile
        // empty, and GetSerializationTarget then returns null when reading.
        if (!path.empty() && path[0] == L'/')
            m_sourceFile = std::make_unique<VxFile>(path);
    }

    // The parser keeps plain pointers to these helpers and a reference to bytesRead. They are
    // declared before it so that they are destroyed after it.
    RefusingEntityResolver resolver;
    ThrowingErrorHandler errors;
    SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);

    uint64_t bytesRead = 0;
    CountingSource counted(*source, bytesRead);
    BoundedParser parser(bytesRead);
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    // Without namespace processing a prefixed name stays one plain tag name, which is what the
    // lookups by getTagName compare.
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadSchema(false);
    parser.setDoXInclude(false);
    parser.setLoadExternalDTD(false);
    parser.setSkipDTDValidation(true);
    parser.setDisableDefaultEntityResolution(true);
    // Expanded entity text becomes ordinary text in the tree. With reference nodes a value would
    // be split, and getElementFirstText would return only the part in front of the first
    // reference.
    parser.setCreateEntityReferenceNodes(false);
    parser.setXMLEntityResolver(&resolver);
    parser.setErrorHandler(&errors);
    parser.setSecurityManager(&security);
    try {
        parser.parse(counted);
    } catch (const InputTooLarge&) {
        // The parser's partial tree goes with the parser.
        m_tooLarge = true;
        return;
    }
    // The tree is taken out of the parser, which would otherwise destroy it at the end of this
    // function. From here on the destructor has to release it.
    m_document = parser.adoptDocument();
}

// Takes over the target, which Close deletes. With a null target there is no formatter, and
// WriteMarkup and WriteEscaped do nothing.
XmlSerStream::XmlSerStream(SerMode mode, XMLFormatTarget* target)
    : SerializationStream(mode), m_formatTarget(target)
{
    if (m_formatTarget)
        m_formatter = std::make_unique<XMLFormatter>(
            "UTF-8", m_formatTarget, XMLFormatter::StdEscapes, XMLFormatter::UnRep_Fail);
}

XmlSerStream::~XmlSerStream()
{
    // The qualified name makes it plain that this class's Close runs, since an override in a
    // derived class can no longer be reached from here.
    XmlSerStream::Close();
    if (m_document)
        m_document->release();
}

void XmlSerStream::Close()
{
    // The formatter points at the target, so it goes first. Deleting the target is what writes the
    // last block of an enciphered file, so the file is complete only after this. A second call
    // finds both already null.
    m_formatter.reset();
    delete m_formatTarget;
    m_formatTarget = nullptr;
    SerializationStream::Close();
}

VxFile* XmlSerStream::GetSerializationTarget()
{
    if (IsWriting()) {
        // The target is looked up on each call and the result is null once Close has run. The
        // pointer stays the property of the target or, when reading, of this stream.
        auto* fileTarget = dynamic_cast<VxFileFormatTarget*>(m_formatTarget);
        return fileTarget ? fileTarget->GetTargetFile() : nullptr;
    }
    return m_sourceFile.get();
}

// --- writing markup -----------------------------------------------------------------------

void XmlSerStream::WriteMarkup(const std::u16string& text)
{
    // Nothing is escaped here, so element and attribute names passed to the writers must already
    // be valid XML names. Values belong in WriteEscaped.
    if (m_formatter && !text.empty())
        m_formatter->formatBuf(text.data(), text.size(), XMLFormatter::NoEscapes);
}

void XmlSerStream::WriteEscaped(const std::u16string& text)
{
    // The standard escapes include the double quote, which WriteAttribute relies on because it
    // encloses values in double quotes.
    if (m_formatter && !text.empty())
        m_formatter->formatBuf(text.data(), text.size(), XMLFormatter::StdEscapes);
}

void XmlSerStream::WriteStartElement(const char16_t* name)
{
    WriteMarkup(u"<" + std::u16string(name) + u">");
}

void XmlSerStream::WriteStartElementOpen(const char16_t* name)
{
    WriteMarkup(u"<" + std::u16string(name) + u" ");
}

void XmlSerStream::WriteStartElementClose(bool empty)
{
    WriteMarkup(empty ? u"/>" : u">");
}

void XmlSerStream::WriteEndElement(const char16_t* name)
{
    WriteMarkup(u"</" + std::u16string(name) + u">");
}

void XmlSerStream::WriteAttribute(const char16_t* name, const char16_t* value)
{
    // Each attribute ends with a space, and WriteStartElementOpen leaves one after the name, so
    // the parts join without further separators. A null pointer comes out as <key storage="null"
    // />.
    WriteMarkup(std::u16string(name) + u"=\"");
    WriteEscaped(value);
    WriteMarkup(u"\" ");
}

void XmlSerStream::WriteEndl()
{
    WriteMarkup(u"\n");
}

void XmlSerStream::WriteNullPointer(const char* key)
{
    if (!IsWriting())
        return;
    const std::u16string name = ToUTF16(key);
    WriteStartElementOpen(name.c_str());
    WriteAttribute(u"storage", u"null");
    WriteStartElementClose(true);
    WriteEndl();
}

void XmlSerStream::WriteObjectReference(const char* key, unsigned long id)
{
    const std::u16string name = ToUTF16(key);
    WriteStartElementOpen(name.c_str());
    WriteAttribute(u"storage", u"ptr_ref");
    // The id is written in hexadecimal, the same form WriteObjectStart uses, because ReadObject
    // hands the attribute's text to ResolveReference as it stands.
    WriteAttribute(u"id", NumberText(id, 16).c_str());
    WriteStartElementClose(true);
    WriteEndl();
}

void XmlSerStream::WriteObjectStart(const char* key, const char* className, const char* storage,
                                    int version, int minReadVersion, unsigned long id)
{
    const std::u16string name = ToUTF16(key);
    WriteStartElementOpen(name.c_str());
    WriteAttribute(u"class", ToUTF16(className).c_str());
    WriteAttribute(u"storage", ToUTF16(storage).c_str());
    WriteAttribute(u"ver", NumberText(version).c_str());
    WriteAttribute(u"mRdVer", NumberText(minReadVersion).c_str());
    WriteAttribute(u"id", NumberText(id, 16).c_str());
    // The element is left open for the object's fields; a later EndObject with the same key has to
    // close it.
    WriteStartElementClose(false);
    WriteEndl();
}

// --- reading ------------------------------------------------------------------------------

std::vector<DOMElement*> getDirectDescendentsByTagName(const DOMElement* element, const char* name)
{
    std::vector<DOMElement*> found;
    if (!element || !name)
        return found;
    const std::u16string wanted = ToUTF16(name);
    // Only direct children are compared, so a field of the same name inside a nested object is not
    // mistaken for one of this element. The order is document order, which gives FindField its
    // occurrence numbers. The pointers belong to the tree.
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        auto* childElement = static_cast<DOMElement*>(child);
        if (XMLString::equals(childElement->getTagName(), wanted.c_str()))
            found.push_back(childElement);
    }
    return found;
}

const char16_t* getElementFirstText(const DOMElement* element)
{
    if (!element)
        return nullptr;
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        // Only plain text nodes count; comments, child elements and CDATA sections are passed
        // over. The returned pointer belongs to the tree and must not outlive it.
        if (child->getNodeType() == DOMNode::TEXT_NODE)
            return child->getNodeValue();
    }
    return nullptr;
}

DOMElement* XmlSerStream::FindField(const char* key, long occurrence)
{
    if (!m_currentElement || !key)
        throw SerializeErr(VxSerialization::SER_MISSING);
    // One lookup is remembered, so reading a container of plain values scans its children once and
    // not once for each item. Items with fields of their own replace the entry, and the next item
    // scans again. The entry stays valid because the tree is not changed after parsing.
    if (m_cachedParent != m_currentElement || m_cachedKey != key) {
        m_cachedChildren = getDirectDescendentsByTagName(m_currentElement, key);
        m_cachedParent = m_currentElement;
        m_cachedKey = key;
    }
    if (m_cachedChildren.empty())
        throw SerializeErr(VxSerialization::SER_MISSING);
    // A field that exists but not often enough is a different error from a missing one: with three
    // children of that name, occurrences 0 to 2 are valid and 3 gives SER_BAD_INDEX.
    if (occurrence < 0 || static_cast<unsigned long>(occurrence) >= m_cachedChildren.size())
        throw SerializeErr(VxSerialization::SER_BAD_INDEX);
    return m_cachedChildren[static_cast<size_t>(occurrence)];
}

void XmlSerStream::ReturnToParent()
{
    if (!m_currentElement)
        return;
    DOMNode* parent = m_currentElement->getParentNode();
    // The root's parent is the document node, not an element, so at the root the position stays
    // where it is.
    if (parent && parent->getNodeType() == DOMNode::ELEMENT_NODE)
        m_currentElement = static_cast<DOMElement*>(parent);
}

std::string XmlSerStream::AttributeText(const DOMElement* element, const char16_t* name) const
{
    if (!element)
        return std::string();
    // The DOM returns an empty string for an absent attribute, so callers cannot tell absent from
    // empty. Through ParseIntAttribute a missing version therefore reads as 0.
    const XMLCh* value = element->getAttribute(name);
    if (!value)
        return std::string();
    return VxCharConverter::TStringToString(VxCharConverter::UTF16StringToTString(value));
}

void XmlSerStream::GetCurElementVer(int* version, int* minReadVersion) const
{
    if (version)
        *version = ParseIntAttribute(AttributeText(m_currentElement, u"ver"));
    if (minReadVersion)
        *minReadVersion = ParseIntAttribute(AttributeText(m_currentElement, u"mRdVer"));
}

// --- the stream operations ----------------------------------------------------------------

void XmlSerStream::BeginDocument(const wchar_t* rootName, int& version)
{
    if (IsWriting()) {
        WriteMarkup(u"<?xml ");
        WriteAttribute(u"version", u"1.0");
        WriteAttribute(u"encoding", m_formatter ? m_formatter->getEncodingName() : u"UTF-8");
        WriteMarkup(u"?>");
        WriteEndl();
        // The name is kept because EndDocument takes no argument and must close the same element.
        m_rootName = rootName ? rootName : L"";
        const std::u16string name = VxCharConverter::TStringToUTF16String(m_rootName);
        WriteStartElementOpen(name.c_str());
        WriteAttribute(u"ver", NumberText(version).c_str());
        WriteAttribute(u"libVer", NumberText(m_serVersion).c_str());
        WriteAttribute(u"libMinReadVer", NumberText(m_serMinVersion).c_str());
        WriteStartElementClose(false);
        WriteEndl();
        return;
    }

    if (m_tooLarge)
        throw SerializeErr(VxSerialization::SER_TOO_LARGE);
    // Comments and processing instructions before the root are what other programs write
    // there; a DOCTYPE is not, and the reader takes no DTD, so it counts as no root.
    DOMNode* first = m_document ? m_document->getFirstChild() : nullptr;
    while (first && (first->getNodeType() == DOMNode::COMMENT_NODE ||
                     first->getNodeType() == DOMNode::PROCESSING_INSTRUCTION_NODE))
        first = first->getNextSibling();
    if (!first || first->getNodeType() != DOMNode::ELEMENT_NODE)
        throw SerializeErr(VxSerialization::SER_NO_ROOT);
    auto* root = static_cast<DOMElement*>(first);
    // The library version is checked before the root name, so a document meant for a newer library
    // is reported as that even if its root differs. A missing attribute counts as 0.
    if (ParseIntAttribute(AttributeText(root, u"libMinReadVer")) > m_serVersion)
        throw SerializeErr(VxSerialization::SER_LIB_TOO_OLD);
    if (VxCharConverter::UTF16StringToTString(root->getTagName()) != (rootName ? rootName : L""))
        throw SerializeErr(VxSerialization::SER_WRONG_ROOT);
    // The position is set only after all checks have passed, so a refused document does not move
    // it.
    m_currentElement = root;
    int rootVersion = 0;
    GetCurElementVer(&rootVersion, nullptr);
    m_docVersion = rootVersion;
    version = rootVersion;
}

void XmlSerStream::EndDocument()
{
    if (!IsWriting())
        return;
    const std::u16string name = VxCharConverter::TStringToUTF16String(m_rootName);
    WriteEndElement(name.c_str());
    WriteEndl();
}

void XmlSerStream::BeginObject(const char* key, const char* className, unsigned long id,
                               const char* storage, int* version, int* minReadVersion,
                               long occurrence)
{
    if (IsWriting()) {
        WriteObjectStart(key, className ? className : "", storage ? storage : "",
                         version ? *version : -2, minReadVersion ? *minReadVersion : -2, id);
        return;
    }
    // When reading, the class name, id and storage arguments are ignored and the versions come
    // from the element. The element stays current until EndObject, so each call needs its partner.
    // A failed lookup throws before the position changes.
    m_currentElement = FindField(key, occurrence);
    GetCurElementVer(version, minReadVersion);
}

void XmlSerStream::EndObject(const char* key)
{
    if (IsWriting()) {
        WriteEndElement(ToUTF16(key).c_str());
        WriteEndl();
        return;
    }
    ReturnToParent();
}

int XmlSerStream::Serialize(Serializable& object, const char* key, void* context, long occurrence)
{
    // An embedded object gets a new id and is written in full each time; unlike WriteObject, this
    // path does not look for an earlier copy to refer to.
    if (IsWriting())
        return WriteNewObject(&object, key, NextObjectId(), "object", context, occurrence);

    int version = 0;
    int minReadVersion = 0;
    // This stays outside the try block: if the field is not found, the position has not moved, and
    // a ReturnToParent would climb one level too far.
    BeginObject(key, nullptr, 0, nullptr, &version, &minReadVersion, occurrence);
    int result = 0;
    try {
        // The stored minimum is the oldest class version able to read the data. With mRdVer 3 in
        // the file and a class at version 2, reading stops before any field is touched.
        if (object.GetCurrentVersions(nullptr) < minReadVersion)
            throw SerializeErr(VxSerialization::SER_CLASS_TOO_OLD);
        // The id is taken from the current element, so this has to happen before the object's own
        // reading moves the position.
        EnterEmbeddedObject(&object, AttributeText(m_currentElement, u"id"));
        result = object.Serialize(*this, version, context);
    } catch (VxException&) {
        // The path is built from the current element, so it must be noted before the position goes
        // back up.
        NoteFailurePosition();
        ReturnToParent();
        throw;
    } catch (...) {
        ReturnToParent();
        throw;
    }
    // A nested read may have failed and been handled by the object itself. Its noted position is
    // dropped here so that a later failure reports its own place.
    m_failurePosition.clear();
    ReturnToParent();
    return result;
}

void XmlSerStream::WriteVal(const char* key, const tstring& value)
{
    if (!IsWriting())
        return;
    const std::u16string name = ToUTF16(key);
    WriteStartElement(name.c_str());
    // Through ValueText the value ends at its first NUL, so anything behind one is not stored.
    WriteEscaped(ValueText(value));
    WriteEndElement(name.c_str());
    WriteEndl();
}

tstring XmlSerStream::ReadVal(const char* key, long occurrence)
{
    const char16_t* text = getElementFirstText(FindField(key, occurrence));
    // An element without text, as written for an empty string, reads as an empty string; a missing
    // element throws in FindField instead.
    return text ? VxCharConverter::UTF16StringToTString(text) : tstring();
}

void XmlSerStream::WriteStringToVal(const std::string& value, const char* key)
{
    WriteVal(key, VxCharConverter::StringToTString(value));
}

std::string XmlSerStream::ReadValToString(const char* key, long occurrence)
{
    return VxCharConverter::TStringToString(ReadVal(key, occurrence));
}

Serializable* XmlSerStream::ReadObject(const char* key, void* context, long occurrence)
{
    if (!IsReading())
        return nullptr;
    // The position is not moved yet, so the null and reference cases can return without restoring
    // it.
    DOMElement* element = FindField(key, occurrence);
    const std::string storage = AttributeText(element, u"storage");
    if (storage == "null")
        return nullptr;
    const std::string id = AttributeText(element, u"id");
    if (storage == "ptr_ref")
        return ResolveReference(id);
    // Only "ptr" elements create an object here. One stored as "object" was embedded and has to be
    // read through Serialize into an existing object.
    if (storage != "ptr")
        throw SerializeErr(VxSerialization::SER_BAD_STORAGE);

    const std::string className = AttributeText(element, u"class");
    DOMElement* parent = m_currentElement;
    m_currentElement = element;
    Serializable* object = nullptr;
    try {
        int version = 0;
        int minReadVersion = 0;
        GetCurElementVer(&version, &minReadVersion);
        object = ReadNewObject(className, id, version, minReadVersion, context);
    } catch (VxException&) {
        NoteFailurePosition();
        m_currentElement = parent;
        throw;
    } catch (...) {
        m_currentElement = parent;
        throw;
    }
    m_failurePosition.clear();
    m_currentElement = parent;
    return object;
}

void XmlSerStream::WriteObject(Serializable* object, const char* key, void* context)
{
    if (!IsWriting())
        return;
    if (!object) {
        WriteNullPointer(key);
        return;
    }
    unsigned long id = 0;
    // An object already written becomes a reference to its first id, so sharing between pointers
    // survives in the file and the content appears once.
    if (FindWrittenObject(object, id)) {
        WriteObjectReference(key, id);
        return;
    }
    WriteNewObject(object, key, NextObjectId(), "ptr", context, 0);
}

void XmlSerStream::BeginContainer(const char* key, unsigned long& count, const char*,
                                  long occurrence)
{
    if (IsWriting()) {
        const std::u16string name = ToUTF16(key);
        WriteStartElementOpen(name.c_str());
        WriteAttribute(u"storage", u"container");
        WriteAttribute(u"size", NumberText(count).c_str());
        WriteStartElementClose(false);
        WriteEndl();
        // EndContainer gets no key, so open containers are kept as a stack, and nested ones close
        // innermost first.
        m_containerNames.push_back(key);
        return;
    }
    m_currentElement = FindField(key, occurrence);
    unsigned long stored = 0;
    VxSerialization::TextToPrimitive(
        VxCharConverter::StringToTString(AttributeText(m_currentElement, u"size")), stored);
    // This is the size noted in the file, not a count of the items present; GetContainerSize
    // counts those.
    count = stored;
}

void XmlSerStream::EndContainer()
{
    if (IsWriting()) {
        if (m_containerNames.empty())
            return;
        // The name is copied before pop_back, which destroys the string it comes from.
        const std::u16string name = ToUTF16(m_containerNames.back());
        m_containerNames.pop_back();
        WriteEndElement(name.c_str());
        WriteEndl();
        return;
    }
    ReturnToParent();
}

void XmlSerStream::WriteContainerItem(VxSerialization::Converter& itemConverter, void* context)
{
    if (IsWriting())
        itemConverter.Serialize(*this, "item", context, 0);
}

void XmlSerStream::ReadNextContainerItem(VxSerialization::Converter& itemConverter, int& nextIndex,
                                         int& count, void* context)
{
    if (!IsReading() || nextIndex >= count)
        return;
    // The running index serves as the occurrence among the "item" children. It advances only after
    // a successful read, so an exception leaves it on the item that failed.
    itemConverter.Serialize(*this, "item", context, nextIndex);
    ++nextIndex;
}

int XmlSerStream::GetContainerSize()
{
    if (!IsReading() || !m_currentElement)
        return 0;
    // Counts the elements that are really there, whatever the size attribute says, and limits the
    // result to what an int can hold.
    const size_t count = getDirectDescendentsByTagName(m_currentElement, "item").size();
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

// --- starting the library -----------------------------------------------------------------

int InitXmlSerialization()
{
    try {
        XMLPlatformUtils::Initialize();
    } catch (const XMLException& e) {
        // The library's own transcoder may be the part that failed to start.
        const std::string message = e.getMessage()
                                        ? VxCharConverter::TStringToString(
                                              VxCharConverter::UTF16StringToTString(e.getMessage()))
                                        : std::string();
        // Stands for every severity the switch does not name. The number is only printed; callers
        // see just 1 for failure and 0 for success.
        int errorType = 3;
        switch (e.getErrorType()) {
        case XMLErrorReporter::ErrType_Warning:
            errorType = 0;
            break;
        case XMLErrorReporter::ErrType_Error:
            errorType = 1;
            break;
        case XMLErrorReporter::ErrType_Fatal:
            errorType = 2;
            break;
        default:
            break;
        }
        std::cout << "XML Exception:\n"
                  << "  code: " << static_cast<int>(e.getCode()) << "\n"
                  << "  message: " << message << "\n"
                  << "  src file: " << (e.getSrcFile() ? e.getSrcFile() : "") << "\n"
                  << "  src line: " << e.getSrcLine() << "\n"
                  << "  error type: " << errorType << std::endl;
        return 1;
    }
    // Documents are local files; nothing the parser meets may reach the network.
    delete XMLPlatformUtils::fgNetAccessor;
    // The accessor is shared by the whole process, so this affects every parser in it. It exists
    // only after Initialize, and the pointer is cleared because the library's Terminate deletes it
    // as well.
    XMLPlatformUtils::fgNetAccessor = nullptr;
    std::cout << "XML Library initialized successfully" << std::endl;
    return 0;
}

void XmlSerStream::NoteFailurePosition()
{
    // The innermost object noted it first; the ones around it are on the way out.
    if (m_failurePosition.empty())
        m_failurePosition = CurrentPath();
}

tstring XmlSerStream::GetReadPosition() const
{
    return m_failurePosition.empty() ? CurrentPath() : m_failurePosition;
}

tstring XmlSerStream::CurrentPath() const
{
    std::vector<tstring> names;
    const DOMElement* root = m_document ? m_document->getDocumentElement() : nullptr;
    // The walk stops below the root, so the root's name is left out and a position at the root
    // gives an empty string. Siblings of the same name get the same path, as no index is added.
    for (const DOMNode* node = m_currentElement; node && node != root;
         node = node->getParentNode()) {
        if (node->getNodeType() != DOMNode::ELEMENT_NODE)
            break;
        names.push_back(VxCharConverter::UTF16StringToTString(
            static_cast<const DOMElement*>(node)->getTagName()));
    }
    tstring position;
    // Names were gathered from the inside out and are joined in reverse: "item" then "list"
    // becomes "list/item".
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        position += (position.empty() ? L"" : L"/") + *it;
    return position;
}
