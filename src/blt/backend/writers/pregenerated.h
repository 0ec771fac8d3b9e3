// Templates: ready-made packet sequences for the common resolve-engine and 2D-engine operations, which are patched for
// a request and then copied to a stream. They write a fixed set of registers, and so not always the words of the live
// writers.
#pragma once

#include "blt/backend/fields.h"
#include "blt/backend/fill/fill_values.h"
#include "blt/core/requests.h"
#include "blt/core/sys_mem.h"

class TavBltDevice;

struct BltPregeneratedArgs {
    const BltSurface* first = nullptr;  // the source of a load or store
    const BltSurface* second = nullptr; // its destination, or that of a clear
    const BltColor* color = nullptr;
    uint8_t stencil = 0;
    bool writeDepth = false;
    bool writeStencil = false;
    float depth = 0.0f;
    uint32_t* writePointer = nullptr;
};

class BltPregeneratedBase : public BltBase {
public:
    void BltDestroy() { delete this; }

    virtual BltLibEngine Engine() const { return BltLibEngineResolve; }
    virtual uint32_t BltSizeOfCmdBuf() const = 0;

    // Patches in the addresses and the clear value, and returns the position after the packets.
    uint32_t* BltWriteToCmdBuf(const BltPregeneratedArgs& args);

protected:
    // What the setters patch. Each template writes the part of it that its packets have room for.
    struct Values {
        // The surface that is bound as colour, depth or stencil buffer, or as the 2D engine's destination.
        BltPlane target = {};
        TavColorBufferInfo colorInfo = {};
        TavT2dSurfaceInfo t2dInfo = {};
        TavDepthFormat depthFormat = TavDepthFormat::None;
        bool stencilBuffer = false;
        bool compressed = false;
        uint32_t width = 0;
        uint32_t height = 0;

        BltPlane resolveBuffer = {};
        TavResolveBufferMode resolveMode = {};

        uint32_t sampleCode = 0;
        TavResolveControl control = {};
        TavColorFillValue clearValue = {};
        std::array<uint32_t, 2> corners = {};
        uint64_t scratchAddress = 0;
    };

    explicit BltPregeneratedBase(const TavBltDevice& device);
    ~BltPregeneratedBase() override = default;

    // For Create, which cannot see the device's class.
    static BltSysMem* SysMemOf(const TavBltDevice& device);
    static uint64_t ScratchAddressOf(const TavBltDevice& device);

    virtual void Patch(const BltPregeneratedArgs& args) = 0;
    virtual void Write(Pm4Writer& out) const = 0;

    TavColorBufferInfo ColorInfoOf(const BltSurface& surface) const;
    void WriteColorBuffer(Pm4Writer& out) const;
    void WriteClearColor(Pm4Writer& out) const;
    void WriteResolveEvent(Pm4Writer& out) const;

    const TavBltDevice& m_device;
    Values m_values;
};

// Gives a template the operations that must name its class. `Self::InitialValues()` says how it starts.
template <typename Self, typename Base>
class TavPregenerated : public Base {
public:
    // Null without memory.
    static Self* Create(const TavBltDevice& device)
    {
        Self* self = new (Base::SysMemOf(device)) Self(device);
        if (self) self->Init(Base::ScratchAddressOf(device));
        return self;
    }

    void Init(uint64_t scratchAddress)
    {
        this->m_values = Self::InitialValues();
        this->m_values.scratchAddress = scratchAddress;
    }

    void DuplicateFrom(const Self& other) { this->m_values = other.m_values; }

    // A new template with this one's packets, or null.
    Self* Duplicate() const
    {
        Self* copy = Create(this->m_device);
        if (copy) copy->DuplicateFrom(static_cast<const Self&>(*this));
        return copy;
    }

    using Base::Base;
};

// ---- Clears ----

class TavPregeneratedClear : public BltPregeneratedBase {
public:
    explicit TavPregeneratedClear(const TavBltDevice& device) : BltPregeneratedBase(device) {}

    virtual void SetBufferInfo(const BltSurface& surface) = 0;
    void SetDimensions(const BltSurface& surface);
    void SetGpuAddr(const BltSurface& surface);
    // Refuses a rectangle that the resolve engine cannot take, and then changes nothing.
    virtual BltResult SetRect(const BltRect& rect);

protected:
    void SetTargetState(const BltSurface& surface);
    void WriteTargetState(Pm4Writer& out) const;
    void WriteWindow(Pm4Writer& out, BltBufferId buffer) const;
    void WriteMemoryClearStart(Pm4Writer& out) const;
};

class TavPregeneratedColorClear : public TavPregeneratedClear {
public:
    using TavPregeneratedClear::TavPregeneratedClear;

    void SetClearColor(const BltColor& color, _ZPXPIXELFORMAT format);

private:
    void Patch(const BltPregeneratedArgs& args) final;
};

class TavPregeneratedResolveSysmemClearBlt final
    : public TavPregenerated<TavPregeneratedResolveSysmemClearBlt, TavPregeneratedColorClear> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues();
    static bool Supported(const BltExecColorFill& fill);

    uint32_t BltSizeOfCmdBuf() const override { return 35; }
    void SetBufferInfo(const BltSurface& surface) override;

private:
    void Write(Pm4Writer& out) const override;
};

// Clears the current bin, so it has no use for a rectangle.
class TavPregeneratedResolveGmemClearBlt final
    : public TavPregenerated<TavPregeneratedResolveGmemClearBlt, TavPregeneratedColorClear> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues();
    static bool Supported(const BltExecColorFill& fill);

    uint32_t BltSizeOfCmdBuf() const override { return 23; }
    void SetBufferInfo(const BltSurface& surface) override;
    BltResult SetRect(const BltRect&) override { return BltSuccess; }

private:
    void Write(Pm4Writer& out) const override;
};

class TavPregenerated2DSysmemClearBlt final
    : public TavPregenerated<TavPregenerated2DSysmemClearBlt, TavPregeneratedColorClear> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues() { return {}; }
    bool Supported(const BltExecColorFill& fill) const;

    BltLibEngine Engine() const override { return BltLibEngineT2D; }
    uint32_t BltSizeOfCmdBuf() const override { return 31; }
    void SetBufferInfo(const BltSurface& surface) override;
    BltResult SetRect(const BltRect& rect) override;

private:
    void Write(Pm4Writer& out) const override;
};

class TavPregeneratedResolveSysmemDepthClearBlt final
    : public TavPregenerated<TavPregeneratedResolveSysmemDepthClearBlt, TavPregeneratedClear> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues();
    static bool Supported(const BltExecDepthFill& fill);

    uint32_t BltSizeOfCmdBuf() const override { return 34; }
    void SetBufferInfo(const BltSurface& surface) override;
    void SetClearValue(_ZPXPIXELFORMAT format, float depth, uint8_t stencil, bool writeDepth, bool writeStencil);

private:
    void Patch(const BltPregeneratedArgs& args) override;
    void Write(Pm4Writer& out) const override;
};

class TavPregeneratedResolveSysmemStencilClearBlt final
    : public TavPregenerated<TavPregeneratedResolveSysmemStencilClearBlt, TavPregeneratedClear> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues();
    static bool Supported(const BltExecDepthFill& fill);

    uint32_t BltSizeOfCmdBuf() const override { return 28; }
    void SetBufferInfo(const BltSurface& surface) override;
    void SetClearValue(_ZPXPIXELFORMAT format, uint8_t stencil);

private:
    void Patch(const BltPregeneratedArgs& args) override;
    void Write(Pm4Writer& out) const override;
};

// ---- Loads and stores ----

// The first surface is the source and is bound as colour buffer; the second is the resolve buffer. They move the
// current bin, so they have no use for a rectangle.
class TavPregeneratedTransfer : public BltPregeneratedBase {
public:
    explicit TavPregeneratedTransfer(const TavBltDevice& device) : BltPregeneratedBase(device) {}

    void SetDimensions(const BltSurface& first, const BltSurface& second);
    void SetGpuAddr(const BltSurface& first, const BltSurface& second);
    static BltResult SetRect(const BltRect&) { return BltSuccess; }

protected:
    void Patch(const BltPregeneratedArgs& args) override { SetGpuAddr(*args.first, *args.second); }

    uint32_t SizeOfBinSize() const;
    void WriteBinSize(Pm4Writer& out) const;

    TavBinSize m_binSize; // of the GMEM surface; a duplicate does not inherit it
    bool m_loads = false;
};

class TavPregeneratedStore : public TavPregeneratedTransfer {
public:
    using TavPregeneratedTransfer::TavPregeneratedTransfer;

    void SetBufferInfo(const BltSurface& gmem, const BltSurface& memory);

protected:
    static Values StoreValues(bool clearOnStore);
    void Write(Pm4Writer& out) const final;
};

class TavPregeneratedResolveColorStoreBlt final
    : public TavPregenerated<TavPregeneratedResolveColorStoreBlt, TavPregeneratedStore> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues() { return StoreValues(false); }
    static bool Supported(const BltExecStore& store);

    uint32_t BltSizeOfCmdBuf() const override { return SizeOfBinSize() + 28; }
};

class TavPregeneratedResolveClearOnStoreBlt final
    : public TavPregenerated<TavPregeneratedResolveClearOnStoreBlt, TavPregeneratedStore> {
public:
    using TavPregenerated::TavPregenerated;

    static Values InitialValues() { return StoreValues(true); }
    static bool Supported(const BltExecStore& store);

    uint32_t BltSizeOfCmdBuf() const override { return SizeOfBinSize() + 32; }
    void SetClearColor(const BltColor& color, _ZPXPIXELFORMAT format);

private:
    void Patch(const BltPregeneratedArgs& args) override;
};

class TavPregeneratedResolveColorLoadBlt final
    : public TavPregenerated<TavPregeneratedResolveColorLoadBlt, TavPregeneratedTransfer> {
public:
    explicit TavPregeneratedResolveColorLoadBlt(const TavBltDevice& device);

    static Values InitialValues();
    static bool Supported(const BltExecLoad& load);

    uint32_t BltSizeOfCmdBuf() const override { return SizeOfBinSize() + 30; }
    void SetBufferInfo(const BltSurface& memory, const BltSurface& gmem);

private:
    void Write(Pm4Writer& out) const override;
};

// A device's own templates.
struct TavBltTemplates {
    TavPregeneratedResolveSysmemClearBlt* sysmemClear = nullptr;
    TavPregeneratedResolveGmemClearBlt* gmemClear = nullptr;
    TavPregenerated2DSysmemClearBlt* sysmemClear2D = nullptr;
    TavPregeneratedResolveSysmemDepthClearBlt* depthClear = nullptr;
    TavPregeneratedResolveSysmemStencilClearBlt* stencilClear = nullptr;
    TavPregeneratedResolveColorStoreBlt* colorStore = nullptr;
    TavPregeneratedResolveClearOnStoreBlt* clearOnStore = nullptr;
    TavPregeneratedResolveColorLoadBlt* colorLoad = nullptr;

    // Stops at the first failure; Destroy releases what was made.
    BltResult Create(const TavBltDevice& device);
    void Destroy();
};
