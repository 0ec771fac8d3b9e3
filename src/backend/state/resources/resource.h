// How the Tav GPU lays out an image or buffer: tiling, pitches, MKTZ flag buffers and LRZ buffers.
#pragma once

#include "backend/state/downcast.h"
#include "core/objects/resources/resource.h"

struct TavSettings;

// The low-resolution depth buffer of one mip level. It lies in binding 0, behind the image.
struct TavLrzBufferDesc {
    static constexpr uint32_t AuxiliarySize = 512;

    uint32_t width = 0; // LRZ texels
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t layerStride = 0;
    uint64_t size = 0; // over all layers
    uint64_t offset = 0;
    uint64_t auxiliaryOffset = 0;

    bool operator==(const TavLrzBufferDesc&) const = default;
};

class TavResource final : public ZelResource {
public:
    explicit TavResource(const CreateData& data) : ZelResource(data) {}

    static bool IsMKTZSupported(_ZPXPIXELFORMAT format, uint32_t samples, const TavSettings& settings);

    // Pitches are multiples of 64 << MinLineOffset() bytes.
    uint32_t MinLineOffset() const;
    uint32_t Min3dSlicePages() const { return m_min3dSlicePages; }

    // Null for a level without an LRZ buffer.
    const TavLrzBufferDesc* LrzBuffer(uint32_t mipLevel) const
    {
        return mipLevel < m_lrz.size() && m_lrz[mipLevel].size != 0 ? &m_lrz[mipLevel] : nullptr;
    }

    // The byte offset of a texel from the start of a tiled plane.
    uint64_t MacroTileOffset(_ZPXPIXELFORMAT format, uint32_t x, uint32_t y, uint32_t pitch) const;

    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack*) override { m_lrz.Reset(); }
    ZelResult HwImportSurfaceMetadata(const surface_metadata& block, uint64_t memorySize) override;
    ZelResult HwExportSurfaceMetadata(surface_metadata& block) const override;
    ZelResult HwInitFlagBufferDesc(ZelSubResource& level, uint32_t plane) const override;
    ZelResult HwConvSparseMemoryRangeToBindInfo(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                                const ZelSparseImageMemoryBindInfo& bind,
                                                ZelArray<ZelSparseMemoryBindInfo>& ranges) const override;
    ZelResult HwPostProcessSparseBindMemory(std::span<const ZelSparseMemoryBindInfo> binds) const override;
    void HwSetupBltSurface(uint32_t mipLevel, uint32_t plane, uint32_t layer, BltSurface& surface) const override;
    uint64_t HwFlagBufferGpuAddr(uint32_t mipLevel, uint32_t plane, uint32_t layer) const override;

private:
    struct TilingChoice {
        bool compressed = false;
        bool smallLevelsLinear = false;
    };

    // The smallest run of whole macrotiles, in elements. Most uses double the width of the narrowest tiles.
    enum class NarrowTiles { Single, Paired };
    static ZpxBlockShape MacrotileShape(_ZPXPIXELFORMAT planeFormat, uint32_t elementSize, NarrowTiles narrow);

    const TavSettings& Settings() const;
    uint32_t HighestBankBit() const;
    uint32_t Samples() const { return SampleCount() > 1 ? SampleCount() : 1; }

    // resource_layout.cpp
    ZelResult InitializeSubResources();
    TilingChoice ChooseTiling();
    ZelResult LayOutPlane(ZelSubResource& level, uint32_t plane);
    ZpxBlockShape PlaneAlignment(_ZPXPIXELFORMAT planeFormat, ZelTileMode tileMode) const;
    uint64_t LevelPitch(_ZPXPIXELFORMAT planeFormat, uint64_t basePitch, uint32_t mipLevel) const;
    ZelResult AdjustPitchForBanks(uint32_t mipLevel, uint32_t plane);
    ZelResult PackMipmaps();
    ZelResult PackLayers(uint32_t plane, uint64_t& end);
    ZelResult Choose3dSliceSizes(uint32_t plane);
    ZelResult Pack3dLevels(uint32_t plane, uint64_t& end);
    void AppendLrzBuffers();

    // A plane's flags, one byte for each block of texels, before any alignment.
    struct FlagGrid {
        uint32_t columns;
        uint32_t rows;
    };
    ZpxBlockShape FlagBlockOf(uint32_t planeIndex) const;
    FlagGrid FlagGridOf(const ZelSubResource& level, uint32_t planeIndex) const;
    bool IsCompressiblePlane(uint32_t planeIndex) const;

    bool AreTilesInside(const ZelSubResource& level, uint64_t memorySize) const;
    bool AreFlagBuffersWhereTheGpuFindsThem(const ZelSubResource& level) const;
    bool AreOffsetsCarried(const ZelSubResource& level) const;
    bool IsLrzInside(const TavLrzBufferDesc& lrz, uint64_t memorySize) const;
    bool IsFlagPage(uint64_t offset) const;

    uint32_t m_min3dSlicePages = 1;
    ZelArray<TavLrzBufferDesc> m_lrz; // one for each level, or none
};
