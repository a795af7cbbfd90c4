#include "FieldTestSupport.h"

#include "ui/TextValidation.h"

namespace vxtest {

void SetFieldText(VxWidgets::ControlRef field, const tstring& text)
{
    SetTextControlData(field, text);
}

tstring GetFieldText(VxWidgets::ControlRef field)
{
    tstring text;
    GetTextControlData(field, text);
    return text;
}

void RefreshSizeField(VxWidgets::ControlRef field)
{
    UnitsTextChangeEventHndlr(field);
}

} // namespace vxtest
