#pragma once

// An XML format target that appends what the formatter writes to a string that outlives the
// stream, for tests of every layer that write documents in memory.

#include <xercesc/framework/XMLFormatter.hpp>

#include <string>

namespace testsupport {

class StringTarget : public xercesc::XMLFormatTarget
{
public:
    explicit StringTarget(std::string& out) : m_out(out) {}
    void writeChars(const XMLByte* const bytes, const XMLSize_t count,
                    xercesc::XMLFormatter* const) override
    {
        m_out.append(reinterpret_cast<const char*>(bytes), count);
    }

private:
    std::string& m_out;
};

} // namespace testsupport
