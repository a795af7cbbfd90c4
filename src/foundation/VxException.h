#pragma once

#include "foundation/VxMessageIds.h"
#include "foundation/tstring.h"

#include <cstdint>
#include <map>
#include <memory>

// Named parameters of a message. A text refers to a parameter as "#" followed by its name
// (letters, digits and "_"); "##" stands for one "#".
class ParamParser
{
public:
    class ParamParserImp
    {
    public:
        std::map<tstring, tstring> m_vars;
    };

    ParamParser();
    ParamParser(const ParamParser& other);
    ParamParser& operator=(const ParamParser& other);
    virtual ~ParamParser();

    bool HasVar(const tstring& name) const;

    // Each form returns true when the name was already present; the new value wins.
    bool AddVar(const tstring& name, const tstring& value);
    // The number forms take a printf-style format with one conversion (d i o u x X f F e E
    // g G a A, with flags, width and precision). The value is written at its own type in
    // the "C" locale whatever the program's locale; the format's length modifier is ignored.
    // Text around the conversion is kept, "%%" gives "%", and anything else after a "%"
    // is kept literally.
    bool AddVar(const tstring& name, double value, const tstring& format);
    bool AddVar(const tstring& name, long value, const tstring& format);
    bool AddVar(const tstring& name, unsigned long value, const tstring& format);
    bool AddVar(const tstring& name, int value, const tstring& format);

    // The text with every parameter filled in. A name not in the set stays visible as "#",
    // the name and a blank, and clears *allFound.
    tstring Parse(const tstring& text, bool* allFound = nullptr) const;

private:
    std::unique_ptr<ParamParserImp> m_imp;
};

class VxException
{
public:
    enum Severity : int32_t
    {
        kNotShown = 0,
        kWarning = 2,
        kError = 3
    };

    using ShowFunc = int (*)(VxException&);

    // Every exception carries "APPNAME" and "COMPANYNAME" from these, over any parameter of
    // the same name that the caller gave.
    static tstring ms_appName;
    static tstring ms_companyName;
    // Set by the application once its user interface can show an alert.
    static ShowFunc m_defaultShowFunc;

    VxException(int msgId, Severity severity, const tstring& location);
    VxException(int msgId, const ParamParser& params, Severity severity, const tstring& location);

    // Hands the exception to the installed show function; without one nothing is shown and
    // the result is 0.
    static int ShowException(VxException& exception);

    int32_t GetMessageId() const { return m_msgId; }
    const tstring& GetText() const { return m_text; }
    void SetText(const tstring& text) { m_text = text; }
    const tstring& GetLocation() const { return m_location; }
    Severity GetSeverity() const { return m_severity; }
    const ParamParser& GetParams() const { return m_params; }
    ParamParser& GetParams() { return m_params; }

private:
    void AddBrandParams();

    int32_t m_msgId;
    tstring m_text;
    tstring m_location;
    Severity m_severity;
    ParamParser m_params;
};

// An error: severity 3.
class ErrorException : public VxException
{
public:
    ErrorException(const tstring& location, int msgId, const ParamParser& params);
    ErrorException(const tstring& location, int msgId);
};

// A recoverable defect found while parsing; the caller turns it into an error of its own.
class WarningException : public VxException
{
public:
    explicit WarningException(const tstring& location);
};

// The name of the application's own strings table, looked up after the default table.
extern tstring g_stringsFile;

// The text of a message id: the default table first, then the table named by g_stringsFile,
// else "String not found". An entry whose text is its own key counts as missing.
tstring loadLocalizedString(int msgId);

// The text of msgId with its parameters filled in; -1 gives a single blank (an unused part
// of an alert).
tstring msgAndParams2tstring(int msgId, const ParamParser* params);

// Where an exception was raised, for diagnosis: "\nFile: <file>\nLine: <line> ".
tstring MakeLocString(const char* file, int line);

#define VX_LOC MakeLocString(__FILE__, __LINE__)
