/*
 * Builds an RGB profile in memory from a white point, three primaries and one tone curve shared by
 * the channels, then serialises it to bytes. A failure at any step gives an empty vector.
 */
#include "platform/color/VxCmsRGBProfile.h"

#include "platform/color/VxCmsEngine.h"

#include <lcms2.h>

std::vector<uint8_t> VxCmsMakeRGBProfile(double curveExponent, const double* chromaticities)
{
    static const double kSRGB[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const double* c = chromaticities ? chromaticities : kSRGB;
    // Written as a negated condition so that NaN is refused as well.
    for (int i = 0; i < 8; i += 2)
        if (!(c[i] > 0.0 && c[i + 1] > 0.0 && c[i] + c[i + 1] <= 1.0))
            return {};
    VxCmsEngineInit();
    cmsToneCurve* curve = nullptr;
    if (curveExponent > 0.0) {
        curve = cmsBuildGamma(nullptr, curveExponent);
    } else {
        // In the engine's order g, a, b, c, d: ((x + 0.055) / 1.055)^2.4 from 0.04045 up, x /
        // 12.92 below. An input of 0.5 gives about 0.214.
        const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    }
    if (!curve)
        return {};
    const cmsCIExyY white = {c[0], c[1], 1.0};
    const cmsCIExyYTRIPLE primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copies of the curve.
    cmsFreeToneCurve(curve);
    if (!profile)
        return {};
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    // The first call only measures; the second writes.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size >= 128) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}
