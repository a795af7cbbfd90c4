/*
 * Keeps one flag without counting calls: repeated QtInit calls return 0 early, and a single
 * QtClose clears it.
 */
#include "imageio/QtInit.h"

#include "foundation/VxException.h"
#include "platform/media/VxStillImporter.h"

bool movieToolboxActive = false;

int QtInit()
{
    if (movieToolboxActive)
        return 0;
    if (!VxMediaLibrariesAvailable())
        throw ErrorException(VX_LOC, NO_QUICK_TIME_ERR);
    movieToolboxActive = true;
    return 0;
}

void QtClose()
{
    movieToolboxActive = false;
}
