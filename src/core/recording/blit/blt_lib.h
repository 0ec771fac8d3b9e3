// The bridge from the recording core to the blit library: it describes resources as blit surfaces, picks an engine and
// reserves the room that the library writes its packets into. The members are defined by topic, in the blt_lib_*.cpp
// files named below.
#pragma once

#include "blt/core/lib.h"
#include "core/recording/blit/blt_requests.h"
#include "platform/lightweight_list.h"
#include "platform/object.h"

class ZelBltLib;
class ZelFormatUtils;
class ZelFrameBuffer;
class ZelMemObj;
struct ZelRenderSurfaceDesc;
struct ZelRenderTargetView;
struct ZelSettings;
struct ZelSubpassDescription;

struct ZelBltLibCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    ZelBltLib* result = nullptr;
};

// It serves one thread at a time, and keeps nothing from one request to the next. See ZelPooledBltLib.
// ZelObject must be the first base: it frees the object by its own address.
class ZelBltLib final : public ZelObject, public BltLib {
public:
    using CreateData = ZelBltLibCreateData;

    // ---- Life cycle, surfaces and engines: blt_lib.cpp ----

    static ZelResult Create(CreateData& data);
    explicit ZelBltLib(const CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // Leaves the surface alone when the resource has no such level. A bottom-left origin flips the rectangle.
    static void SetupBltSurface(BltSurface& surface, const ZelBltImage& image, uint32_t layer, BltRect* rect = nullptr);

    // Makes the second plane of `source` the first of `target`.
    void SetupSeparateStencilSurface(const BltSurface& source, BltSurface& target) const;

    // The preferred engine if it is listed, else the first; from an empty list, the 3D engine.
    static BltLibEngine ChooseBltEngine(std::span<const BltLibEngine> engines, ZelHwBltEngine preference);

    BltResult InsertStaticState(ZelManagedBuf& stream, BltStaticSetup::Flags flags);

    // A status does not tell a lack of host memory from a request that cannot be done. This does, and forgets it.
    ZelResult TakeAllocationResult() { return std::exchange(m_allocationResult, ZelSuccess); }

    // ---- Fills: blt_lib_fills.cpp ----

    // Either part may be null, and so may the two reports. What the GPU cannot fill, the CPU does at once.
    void FillImage(const ZelBltFill& fill, const ZelBltColorFill* color, const ZelBltDepthFill* depth,
                   uint32_t* dwordsWritten, ZelBltEngineUsed* engineUsed, ZelBltStatus& colorStatus,
                   ZelBltStatus& depthStatus);
    void FillHw(const ZelBltFill& fill, const ZelBltColorFill* color, const ZelBltDepthFill* depth,
                uint32_t* dwordsWritten, ZelBltEngineUsed* engineUsed, ZelBltStatus& colorStatus,
                ZelBltStatus& depthStatus);
    static bool CanUseColorViaDepth(const ZelBltColorFill& color);
    void SetFastClearColor(uint32_t* words, const ZelBltColorFill& color) const;

    // The caller confirms the stream after the first of these two.
    ZelBltStatus FillFlagBuffer(const ZelBltFillFlag& request, uint32_t* dwordsWritten = nullptr);
    ZelBltStatus ClearMetaSurface(const ZelBltClearMetaSurface& request);

    // ---- Copies and resolves: blt_lib_copies.cpp ----

    ZelBltStatus CopyBlt(const ZelBltCopy& copy);
    ZelBltStatus CopyBltHw(const ZelBltCopy& copy);

    // The caller confirms the stream after these three.
    ZelBltStatus MsaaResolve(const ZelBltMsaaResolve& resolve);
    ZelBltStatus MsaaResolveHw(const ZelBltMsaaResolve& resolve);
    ZelBltStatus DecompressHw(const ZelBltDecompress& request);

    // ---- On the CPU, through mapped memory: blt_lib_cpu.cpp ----

    ZelBltStatus ColorFillSw(const ZelBltFill& fill, const ZelBltColorFill& color);
    ZelBltStatus DepthFillSw(const ZelBltFill& fill, const ZelBltDepthFill& depth);
    ZelBltStatus CopyBltSw(const ZelBltCopy& copy);
    ZelBltStatus ReadHostPtrBlt(const ZelBltReadHostPtr& read);
    ZelBltStatus ReadHostPtrBltSw(const ZelBltReadHostPtr& read);

    // ---- One bin's loads and stores: blt_lib_gmem.cpp ----

    // They write into the framebuffer's prebuilt stream and confirm nothing. When a store resolves, the target is the
    // resolve attachment and the description that of the colour attachment.
    BltResult Load(ZelFrameBuffer& frameBuffer, const ZelRenderTargetView& target, const ZelRenderSurfaceDesc& desc,
                   const ZelRenderingLayout& layout, BltBufferId bufferId, uint32_t view);
    BltResult Store(ZelFrameBuffer& frameBuffer, const ZelRenderTargetView& target, const ZelRenderSurfaceDesc& desc,
                    const ZelRenderingLayout& layout, BltBufferId bufferId, uint32_t view, bool resolve,
                    BltLibEngine* engineUsed);

    ZelBltStatus LoadBinColor(uint32_t slot, ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                              const ZelSubpassDescription& subpass);
    ZelBltStatus LoadBinDepthStencil(ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                                     const ZelSubpassDescription& subpass);
    ZelBltStatus StoreBinColor(uint32_t slot, ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                               const ZelSubpassDescription& subpass, BltLibEngine* engineUsed);
    ZelBltStatus ResolveOnStoreBinColor(uint32_t slot, ZelFrameBuffer& frameBuffer, uint32_t subpassIndex,
                                        uint32_t view, const ZelSubpassDescription& subpass, BltLibEngine* engineUsed);
    ZelBltStatus StoreBinDepthStencil(ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                                      const ZelSubpassDescription& subpass, BltLibEngine* engineUsed);

private:
    static void* AllocSysMemCb(void* context, size_t size);
    static void FreeSysMemCb(void* context, void* memory);

    const ZelFormatUtils& FormatUtils() const;
    bool NeedsStaticState(BltLibEngine engine) const;

    // Marks every layer below `layerCount` as holding uncompressed data.
    bool ResetFlagBuffer(const ZelResource& resource, uint32_t mipLevel, uint32_t layerCount, ZelManagedBuf& stream);

    bool ResolvePlane(const ZelBltMsaaResolve& resolve, uint32_t layer, ZelImageAspectFlags aspect, bool& decompressed);
    bool DecompressForResolve(const ZelBltMsaaResolve& resolve, ZelImageAspectFlags aspect);

    ZelDevice* m_device;
    const ZelSettings& m_settings;
    ZelMemObj* m_scratchMemory = nullptr;
    const ZelAllocatorStack* m_currentAllocator; // serves the blit library; Destroy puts in the one it is given
    ZelResult m_allocationResult = ZelSuccess;
};

// Borrows a ZelBltLib from a device's pool for one scope.
class ZelPooledBltLib {
public:
    explicit ZelPooledBltLib(ZelDevice& device);
    ZelPooledBltLib(const ZelPooledBltLib&) = delete;
    ZelPooledBltLib& operator=(const ZelPooledBltLib&) = delete;
    ~ZelPooledBltLib();

    // There is no library unless this is success.
    ZelResult Result() const { return m_result; }

    ZelBltLib& operator*() const { return *static_cast<ZelBltLib*>(m_node->data); }
    ZelBltLib* operator->() const { return &**this; }

private:
    ZelDevice& m_device;
    ZelLightweightDoublyLinkedListNode* m_node = nullptr;
    ZelResult m_result;
};
