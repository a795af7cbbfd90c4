#include "image/VxImageLimits.h"

#include "foundation/VxException.h"

void VxThrowOutOfMemory(const char* file, int line)
{
    throw ErrorException(MakeLocString(file, line), OUT_OF_MEM_ERR);
}
