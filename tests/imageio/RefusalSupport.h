#pragma once

// What a refusal said: its message id and the parameters a reader's errors carry.

#include "foundation/VxException.h"

#include <functional>

namespace readertest {

struct Refusal
{
    int32_t id = 0;
    // Empty when the exception carried no such parameter.
    tstring file;
    tstring format;
};

inline Refusal Refused(const std::function<void()>& f)
{
    Refusal r;
    try {
        f();
    } catch (const VxException& e) {
        r.id = e.GetMessageId();
        bool found = true;
        tstring text = e.GetParams().Parse(L"#FILE", &found);
        if (found)
            r.file = text;
        found = true;
        text = e.GetParams().Parse(L"#FORMAT", &found);
        if (found)
            r.format = text;
    }
    return r;
}

} // namespace readertest
