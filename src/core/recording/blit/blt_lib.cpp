#include "core/recording/blit/blt_lib.h"

#include "core/objects/formats/format_utils.h"
#include "core/recording/blit/blt_emit.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/memory/mem_obj.h"
#include "platform/os_utils.h"
#include "platform/settings/settings.h"

namespace {

constexpr uint32_t StaticSetupVariant = 4;
constexpr uint32_t BankBitWidth = 7;

BltLibEngine WantedEngine(ZelHwBltEngine preference)
{
    switch (preference) {
    case ZelHwBltEngine::Resolve: return BltLibEngineResolve;
    case ZelHwBltEngine::Engine2D: return BltLibEngineT2D;
    default: return BltLibEngine3D;
    }
}

} // namespace

ZelResult ZelBltLib::Create(CreateData& data) { return ZelCreateObject<ZelBltLib>(data); }

ZelBltLib::ZelBltLib(const CreateData& data)
    : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(data.device),
      m_settings(data.device->Settings()), m_currentAllocator(Allocator())
{
}

ZelResult ZelBltLib::Init(const CreateData&)
{
    ZEL_TRY(ZelCreate(m_scratchMemory, {.device = m_device,
                                        .allocator = Allocator(),
                                        .scope = Scope(),
                                        .size = sizeof(uint64_t),
                                        .alignment = sizeof(uint32_t),
                                        .flags = ZelMemFlagsGpuWrites}));

    const ZelChip chip = m_device->Adapter()->Chip();
    BltCreate create;
    create.context = this;
    create.hwGeneration = chip.Generation();
    create.chipId = chip.ModelWord();
    create.chipRevision = chip.RevisionWord();
    create.bankBitValid = true;
    create.highestBankBit = m_device->HwGetHighestBankBit() & LowBits(BankBitWidth);
    create.createFlags = {.alternativeTextureFormats = m_settings.TpFormatVariant,
                          .no2DEngine = m_settings.BltNo2DEngine,
                          .writeBinSizeWord = true};
    create.setupVariant = StaticSetupVariant;
    create.scratchMem = {
        .handle = m_scratchMemory, .gpuAddress = m_scratchMemory->GpuAddress(), .size = m_scratchMemory->Size()};
    create.pfnAlloc = AllocSysMemCb;
    create.pfnFree = FreeSysMemCb;
    create.pfnLog = ZelOsUtils::LogSystem;

    m_device->HwOverrideBltLibCreateData(&create);
    return BltLib::Init(create) == BltSuccess ? ZelSuccess : ZelErrorOutOfHostMemory;
}

void ZelBltLib::Destroy(const ZelAllocatorStack* allocator)
{
    m_currentAllocator = allocator;
    DestroyDevice();
    ZelDrop(m_scratchMemory, allocator);
    ZelObject::Destroy(allocator);
}

void* ZelBltLib::AllocSysMemCb(void* context, size_t size)
{
    auto* self = static_cast<ZelBltLib*>(context);
    if (!self) return nullptr;

    // A failure lasts until it is taken. A program that could not be built when its packets were sized must not appear
    // when they are written.
    if (self->m_allocationResult != ZelSuccess) return nullptr;

    void* memory = ZelCalloc(self->m_currentAllocator, size, 1, self->Scope(), ZelAllocZero, ZelMemType::BltLib);
    if (!memory && size != 0) self->m_allocationResult = ZelErrorOutOfHostMemory;
    return memory;
}

void ZelBltLib::FreeSysMemCb(void* context, void* memory)
{
    if (auto* self = static_cast<ZelBltLib*>(context)) ZelFree(self->m_currentAllocator, memory, self->Scope());
}

void ZelBltLib::SetupBltSurface(BltSurface& surface, const ZelBltImage& image, uint32_t layer, BltRect* rect)
{
    if (!HasLevel(image)) return;
    const ZelResource& resource = *image.resource;
    const ZelFormatUtils& formats = resource.FormatUtils();
    const ZelSubResource& level = resource.SubResource(image.mipLevel);
    const uint32_t firstPlane = formats.GetAspectPlane(image.aspect, image.format);

    surface.format = formats.GetAspectFormat(image.aspect, image.format);
    const uint32_t planeCount = std::min(formats.GetPlaneCount(surface.format), ZelMaxPlanes - firstPlane);
    const bool onePlaneOfMany = planeCount == 1 && level.planeCount > 1;
    const ZpxPlaneShift shift = onePlaneOfMany ? ZpxPlaneSubsampling(image.format, firstPlane) : ZpxPlaneShift{};

    surface.flags.gmem = false;
    surface.width = level.width >> shift.x;
    surface.height = level.height >> shift.y;
    surface.paddedWidth = level.planes[firstPlane].width;
    surface.paddedHeight = level.planes[firstPlane].height;
    surface.samples = std::max(resource.SampleCount(), 1u);
    surface.tiling = ToBltTiling(level.tileMode);
    surface.origin = image.origin;

    for (uint32_t i = 0; i < planeCount; i++) {
        BltPlane& plane = surface.planes[i];
        plane.gpuAddress = resource.PlaneGpuAddress(image.mipLevel, firstPlane + i, layer);
        plane.hostAddress = nullptr;
        plane.pitch = level.planes[firstPlane + i].rowPitch;
        plane.slicePitch = level.planes[firstPlane + i].slicePitch;
    }
    if (rect && !surface.IsTopLeft()) BltVerticalFlipRect(*rect);
    resource.HwSetupBltSurface(image.mipLevel, firstPlane, layer, surface);
}

void ZelBltLib::SetupSeparateStencilSurface(const BltSurface& source, BltSurface& target) const
{
    target.planes[0].gpuAddress = source.planes[1].gpuAddress;
    target.planes[0].pitch = source.planes[1].pitch;
    target.planes[1].gpuAddress = 0;
    target.planes[1].pitch = 0;
    target.width = source.width;
    target.height = source.height;
    target.paddedWidth = source.paddedWidth;
    target.paddedHeight = source.paddedHeight;
    target.samples = source.samples;
    target.format = FormatUtils().GetPlaneFormat(source.format, 1);
    target.tiling = source.tiling;
    target.origin = source.origin;
}

BltLibEngine ZelBltLib::ChooseBltEngine(std::span<const BltLibEngine> engines, ZelHwBltEngine preference)
{
    if (engines.empty()) return BltLibEngine3D;

    const BltLibEngine wanted = WantedEngine(preference);
    const bool granted = preference != ZelHwBltEngine::Automatic && std::ranges::count(engines, wanted) != 0;
    return granted ? wanted : engines.front();
}

BltResult ZelBltLib::InsertStaticState(ZelManagedBuf& stream, BltStaticSetup::Flags flags)
{
    return ZelBltCursor(stream).EmitStaticSetup(*Blitter(), flags);
}

const ZelFormatUtils& ZelBltLib::FormatUtils() const { return m_device->Adapter()->FormatUtils(); }

bool ZelBltLib::NeedsStaticState(BltLibEngine engine) const
{
    return engine == BltLibEngine3D || !m_settings.BltFillOption;
}

ZelPooledBltLib::ZelPooledBltLib(ZelDevice& device) : m_device(device), m_result(device.GetBltLibPoolNode(m_node))
{
    // The last borrower's failure is not this one's.
    if (m_result == ZelSuccess) (*this)->TakeAllocationResult();
}

ZelPooledBltLib::~ZelPooledBltLib()
{
    if (m_result == ZelSuccess) m_device.ReturnBltLibPoolNode(m_node);
}
