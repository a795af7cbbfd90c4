#pragma once

// Render targets of the readers. A reader draws into a byte image or into an offscreen world;
// an adapter (a cover) bridges a target that the reader cannot draw into: the reader draws
// into the adapter, and the adapter's post-render hook passes the pixels on. Adapters never
// own the target they wrap.

#include "imageio/OroImage.h"
#include "imageio/VxGWorld.h"

class ImageFileReader;
class VxImage;

class SeqReaderOutput
{
public:
    virtual ~SeqReaderOutput() = default;
    // A new target on the same destination that does not own it.
    virtual SeqReaderOutput* Clone() const = 0;
    virtual void PreRenderFunc(ImageFileReader* reader);
    virtual void PostRenderFunc(ImageFileReader* reader);
};

class SeqReaderVxImageOutput : public SeqReaderOutput
{
public:
    SeqReaderVxImageOutput(VxImage* image, bool owns);
    ~SeqReaderVxImageOutput() override;
    SeqReaderOutput* Clone() const override;

    VxImage* GetImage() const { return m_image; }

protected:
    VxImage* m_image;
    bool m_owns;
};

class SeqReaderGWorldOutput : public SeqReaderOutput
{
public:
    SeqReaderGWorldOutput(VxGWorld* world, void* device);
    SeqReaderOutput* Clone() const override;

    VxGWorld* GetWorld() const { return m_world; }
    void* GetDevice() const { return m_device; }

protected:
    VxGWorld* m_world;
    void* m_device;
};

class SeqReaderOroImage3ChannelsOutput : public SeqReaderOutput
{
public:
    SeqReaderOroImage3ChannelsOutput(OroImage3Channels* channels, bool owns);
    ~SeqReaderOroImage3ChannelsOutput() override;
    SeqReaderOutput* Clone() const override;

    OroImage3Channels* GetChannels() const { return m_channels; }

private:
    OroImage3Channels* m_channels;
    bool m_owns;
};

template <class I>
class SeqReaderFixedPtImageOutput : public SeqReaderOutput
{
public:
    explicit SeqReaderFixedPtImageOutput(I* image) : m_image(image) {}
    SeqReaderOutput* Clone() const override { return new SeqReaderFixedPtImageOutput(m_image); }

    I* GetImage() const { return m_image; }

private:
    I* m_image;
};

// Lends an offscreen world's pixels to a reader as a byte image, without copying them.
class SeqReaderVxImage4GWorldOutput : public SeqReaderVxImageOutput
{
public:
    explicit SeqReaderVxImage4GWorldOutput(SeqReaderGWorldOutput* wrapped);
    SeqReaderOutput* Clone() const override;
    void PreRenderFunc(ImageFileReader* reader) override;
    void PostRenderFunc(ImageFileReader* reader) override;

private:
    SeqReaderGWorldOutput* m_wrapped;
    VxGWorld* m_world;
};

// Lends a byte image's pixels to the drawing services as an offscreen world. The services
// know an extra byte only in front, so an image with it last is turned for the render.
class SeqReaderGWorld4VxImageOutput : public SeqReaderGWorldOutput
{
public:
    explicit SeqReaderGWorld4VxImageOutput(SeqReaderVxImageOutput* wrapped);
    ~SeqReaderGWorld4VxImageOutput() override;
    SeqReaderOutput* Clone() const override;
    void PreRenderFunc(ImageFileReader* reader) override;
    void PostRenderFunc(ImageFileReader* reader) override;

    // true: the extra byte goes last; false: first. Border pixels included.
    void SwitchVxImageAlphaPos(bool toLast);

private:
    SeqReaderVxImageOutput* m_wrapped;
    VxImage* m_image;
    bool m_switchAlpha = false;
};

// Renders into an intermediate RGB image with alpha first and border 4, converted into the
// three fixed-point channels after the render.
class SeqReaderVxImage4OroImage3ChannelsOutput : public SeqReaderVxImageOutput
{
public:
    explicit SeqReaderVxImage4OroImage3ChannelsOutput(SeqReaderOroImage3ChannelsOutput* wrapped);
    SeqReaderOutput* Clone() const override;
    void PreRenderFunc(ImageFileReader* reader) override;
    void PostRenderFunc(ImageFileReader* reader) override;

private:
    SeqReaderOroImage3ChannelsOutput* m_wrapped;
    OroImage3Channels* m_channels;
};

template <class I>
class SeqReaderVxImage4FixedPtImageOutput;

template <>
class SeqReaderVxImage4FixedPtImageOutput<OroImage> : public SeqReaderVxImageOutput
{
public:
    explicit SeqReaderVxImage4FixedPtImageOutput(SeqReaderFixedPtImageOutput<OroImage>* wrapped);
    SeqReaderOutput* Clone() const override;
    void PreRenderFunc(ImageFileReader* reader) override;
    void PostRenderFunc(ImageFileReader* reader) override;

private:
    SeqReaderFixedPtImageOutput<OroImage>* m_wrapped;
    OroImage* m_oro;
};
