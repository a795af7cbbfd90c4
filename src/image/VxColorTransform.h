#pragma once

// Converts rows of 8-bit pixels from one image model to another: moves, adds, drops,
// premultiplies and un-premultiplies the extra byte, matches colours through the colour engine
// when the two sides are in different profiles (optionally through an intermediate profile),
// and composites the converted row over the destination when asked.
//
// The profile manager hands one transform to every caller with the same models, on any
// thread, so a transform keeps no per-call state: it is initialised once (routine and engine
// transform), and each call works in scratch memory of its own thread.

#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

class VxColorProfile;
class VxCmsTransform;
class VxImage;

class VxColorTransform
{
public:
    // The row routines, one per kind of conversion.
    enum class Routine
    {
        kNone,
        kTransformCopy,
        kCopyX2All,
        kCopyAll2X,
        kCopySwitchAlphaPos,
        kCopyUnpremult,
        kCopyPremult,
        kTransformCMYKA2All,
        kTransformXorXA2XorXA,
        kTransformX2CMYKA,
        kTransformXA2CMYKA
    };

    // Copies the models and the profile; builds nothing.
    VxColorTransform(const ImageModel& source, const ImageModel& destination,
                     boost::shared_ptr<VxColorProfile> intermediate);
    ~VxColorTransform();
    VxColorTransform(const VxColorTransform&) = delete;
    VxColorTransform& operator=(const VxColorTransform&) = delete;

    // Converts count pixels of the source row into the destination row (rows given by their
    // first pixel, pixels consecutive, the two rows not overlapping). With blend, and a source
    // that has an extra byte, the converted pixels are composited over the destination by
    // that byte instead of replacing it. Throws UNSUPPORTED_FORMAT_ERR when colours must be
    // matched and the colour engine cannot link the two sides.
    void DoTransform(const unsigned char* source, unsigned char* destination, int count,
                     bool blend);

    // The engine transform that matches the colours, built on first use.
    const VxCmsTransform* GetColorWorldRef();

    // A one-row image holding the transform of a cube of n × n × n colours (n from 2 to 256),
    // red varying fastest. For an RGB to RGB transform: n³ + 1 pixels of RGB with alpha
    // first, whose pixel e carries the red, green and blue of grid entry e. Otherwise: n³ + 1
    // pixels of the destination model, pixel e the converted grid entry e (a gray source takes
    // the slowest index as its gray), the last pixel 0.
    boost::shared_ptr<VxImage> FillLookupTexture(int gridPoints);

    // The routine chosen for the two models (initialises the transform).
    Routine GetRoutine();

    const ImageModel& GetSourceModel() const { return m_sourceModel; }
    const ImageModel& GetDestinationModel() const { return m_destinationModel; }
    const boost::shared_ptr<VxColorProfile>& GetIntermediateProfile() const
    {
        return m_intermediate;
    }

private:
    using RowRoutine = void (VxColorTransform::*)(const unsigned char*, unsigned char*, int,
                                                  unsigned char*);

    void InitializeInternal();
    void InitializeInternalPlatSpec();
    void ChooseRoutine();

    // Matches count pixels of colour through the engine transform. Premultiplied sources are
    // un-premultiplied (in the spare scratch half) first; the extra byte travels from source to
    // destination where both have one; a premultiplied destination is premultiplied last.
    void TransformByProfile(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);

    void Transform_copy(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);
    void Copy_X_2_all(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);
    void Copy_all_2_X(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);
    void Copy_switch_alpha_pos(const unsigned char* s, unsigned char* d, int n,
                               unsigned char* spare);
    void Copy_unpremult(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);
    void Copy_premult(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);
    void Transform_X_or_XA_2_X_or_XA(const unsigned char* s, unsigned char* d, int n,
                                     unsigned char* spare);
    void Transform_X_2_CMYKA(const unsigned char* s, unsigned char* d, int n, unsigned char* spare);
    void Transform_XA_2_CMYKA(const unsigned char* s, unsigned char* d, int n,
                              unsigned char* spare);
    void Transform_CMYKA_2_all(const unsigned char* s, unsigned char* d, int n,
                               unsigned char* spare);

    // Composites the converted row t (destination layout) over the destination row d by the
    // extra byte of the unconverted source row s.
    void BlendPixels(const unsigned char* s, const unsigned char* t, unsigned char* d, int n) const;

    // For each pixel: the colour samples through table[alpha][v] to dColor, the alpha to
    // dAlpha when it is not null.
    static void CopyPremultipliedToNormal(const unsigned char* s, int sPixelSize, int sAlphaPos,
                                          unsigned char* dColor, int dStep, unsigned char* dAlpha,
                                          int aStep, int n);
    static void CopyNormalToPremultiplied(const unsigned char* s, int sPixelSize, int sAlphaPos,
                                          unsigned char* dColor, int dStep, unsigned char* dAlpha,
                                          int aStep, int n);
    static void CopyThroughAlphaTable(const unsigned char* table, const unsigned char* s,
                                      int sPixelSize, int sAlphaPos, unsigned char* dColor,
                                      int dStep, unsigned char* dAlpha, int aStep, int n);

    std::once_flag m_initOnce;
    std::once_flag m_worldOnce;

    int32_t m_sourceAlphaPos = -1;
    int32_t m_destinationAlphaPos = -1;
    int32_t m_sourcePixelSize = 0;
    int32_t m_destinationPixelSize = 0;
    int32_t m_sourceColorOffset = 0;
    int32_t m_destinationColorOffset = 0;
    Routine m_routine = Routine::kNone;
    RowRoutine m_rowRoutine = nullptr;
    bool m_needsWorld = false;

    ImageModel m_sourceModel;
    ImageModel m_destinationModel;
    boost::shared_ptr<VxColorProfile> m_intermediate;
    std::unique_ptr<VxCmsTransform> m_world;
};

// Orders transforms by source model, source profile object, destination model, destination
// profile object and intermediate profile object; equal in all five is the same transform.
struct VxColorTransformLess
{
    bool operator()(const VxColorTransform& a, const VxColorTransform& b) const;
    bool operator()(const VxColorTransform* a, const VxColorTransform* b) const
    {
        return (*this)(*a, *b);
    }
};
