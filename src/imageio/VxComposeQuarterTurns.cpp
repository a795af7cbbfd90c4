/*
 * Builds the matrix of a quarter turn about pixel centres, shifted so that the turned picture has
 * no negative coordinates, and puts it in front of the given mapping.
 */
#include "imageio/VxComposeQuarterTurns.h"

#include "foundation/VxMatrix3x3.h"

void VxComposeQuarterTurns(VxMatrix3x3& matrix, int quarterTurns, long width, long height)
{
    const double w = double(width), h = double(height);
    VxMatrix3x3 turn;
    // The mask wraps any count: 5 acts as 1 and -1 as 3.
    switch (quarterTurns & 3) {
    case 1: // (x, y) -> (h - 1 - y, x)
        // In a 4 by 3 picture (0, 0) goes to (2, 0) and (3, 2) to (0, 3).
        turn.Set(0, 0, 0.0);
        turn.Set(0, 1, -1.0);
        turn.Set(0, 2, h - 1.0);
        turn.Set(1, 0, 1.0);
        turn.Set(1, 1, 0.0);
        turn.Set(1, 2, 0.0);
        break;
    case 2: // (x, y) -> (w - 1 - x, h - 1 - y)
        turn.Set(0, 0, -1.0);
        turn.Set(0, 2, w - 1.0);
        turn.Set(1, 1, -1.0);
        turn.Set(1, 2, h - 1.0);
        break;
    case 3: // (x, y) -> (y, w - 1 - x)
        turn.Set(0, 0, 0.0);
        turn.Set(0, 1, 1.0);
        turn.Set(0, 2, 0.0);
        turn.Set(1, 0, -1.0);
        turn.Set(1, 1, 0.0);
        turn.Set(1, 2, w - 1.0);
        break;
    default:
        return;
    }
    matrix.MultBy(turn, true);
}
