// Memory that is shared with other processes: file descriptors, hardware buffers and gralloc buffers.

#include "core/objects/resources/surface_metadata.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/memory/mem_obj.h"
#include "device/wsi_android_utils.h"

#include <korvia_utils.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// Touching a mapping beyond the end of its file is fatal. Shared buffers tell their size to lseek, if at all.
bool IsFileShorterThan(int fd, uint64_t size)
{
    const off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    return end >= 0 && static_cast<uint64_t>(end) < size;
}

} // namespace

ZelResult ZelMemObj::InitExternalMemory(const CreateData& data, uint32_t krnFlags)
{
    switch (m_flags.externalKind) {
    case ZelExternalMemKind::New:
        if (m_flags.exportRequest != ZelExportRequest::HardwareBuffer) return AllocateSharedFd(data.metadata, krnFlags);

        m_hardwareBuffer = ZelWsiAndroidUtils::AllocAHardwareBuffer(m_size, data.resource, m_flags);
        if (!m_hardwareBuffer) return ZelErrorOutOfHostMemory;
        m_flags.externalKind = ZelExternalMemKind::HardwareBuffer;
        break;
    case ZelExternalMemKind::HardwareBuffer:
        m_hardwareBuffer = data.hardwareBuffer;
        if (m_hardwareBuffer) ZelWsiAndroidUtils::AcquireAHardwareBuffer(m_hardwareBuffer);
        break;
    case ZelExternalMemKind::Fd: return ImportFd(data.fd, krnFlags);
    case ZelExternalMemKind::NativeBuffer:
        return ZelWsiAndroidUtils::MapVkNativeBuffer(data.nativeBuffer, m_descriptor);
    }
    return ZelWsiAndroidUtils::MapAHardwareBuffer(m_hardwareBuffer, m_descriptor);
}

ZelResult ZelMemObj::AllocateSharedFd(const surface_metadata* metadata, uint32_t krnFlags)
{
    if (metadata && m_size < sizeof(*metadata)) return ZelErrorInvalidExternalHandle;

    int fd = -1;
    ZEL_TRY(Device()->KrnSharedMemoryAlloc(m_size, m_granule, 0, &fd));
    m_fd = fd;
    m_flags.externalKind = ZelExternalMemKind::Fd;

    ZEL_TRY(MapFd(fd, krnFlags));
    if (metadata) memcpy(MetadataAddress(), metadata, sizeof(*metadata));
    return ZelSuccess;
}

ZelResult ZelMemObj::ImportFd(int fd, uint32_t krnFlags)
{
    ZEL_TRY(Device()->KrnSharedMemoryImport(fd));
    if (IsFileShorterThan(fd, m_size)) return ZelErrorInvalidExternalHandle;
    ZEL_TRY(MapFd(fd, krnFlags));

    // The kernel may have rounded the size up.
    if (m_descriptor.size < sizeof(surface_metadata) || IsFileShorterThan(fd, m_descriptor.size)) {
        return ZelErrorInvalidExternalHandle;
    }
    ZEL_TRY(ValidateMetadata());
    m_fd = fd;
    return ZelSuccess;
}

ZelResult ZelMemObj::MapFd(int fd, uint32_t krnFlags)
{
    ZEL_TRY(Device()->KrnMemoryMapFd(fd, nullptr, m_size, 0, KrnExternalMemoryIon, &m_descriptor, krnFlags));

    void* mapping = mmap(nullptr, m_descriptor.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    m_descriptor.hostAddress = mapping != MAP_FAILED ? mapping : nullptr;
    return m_descriptor.hostAddress ? ZelSuccess : ZelErrorMemoryMapFailed;
}

std::byte* ZelMemObj::MetadataAddress() const
{
    return static_cast<std::byte*>(m_descriptor.hostAddress) + m_descriptor.size - sizeof(surface_metadata);
}

ZelResult ZelMemObj::ValidateMetadata() const
{
    // A copy, since the exporter can still write to the block.
    surface_metadata block;
    memcpy(&block, MetadataAddress(), sizeof(block));

    const ZelGpuAdapter& adapter = *Device()->Adapter();
    const bool valid =
        validate_surface_metadata(&block, adapter.DeviceUuid().data(), adapter.DriverUuid().data()) == 0 &&
        block.totalSize <= m_descriptor.size && block.alignment != 0 && m_descriptor.gpuAddress % block.alignment == 0;
    return valid ? ZelSuccess : ZelErrorInvalidExternalHandle;
}

void ZelMemObj::ReleaseExternalMapping()
{
    if (m_hardwareBuffer) ZelWsiAndroidUtils::ReleaseAHardwareBuffer(m_hardwareBuffer);
    if (m_flags.externalKind == ZelExternalMemKind::Fd && m_descriptor.hostAddress) {
        munmap(m_descriptor.hostAddress, m_descriptor.size);
    }
}

int ZelMemObj::ExportFd() const { return m_fd == -1 ? -1 : fcntl(m_fd, F_DUPFD_CLOEXEC, 0); }

AHardwareBuffer* ZelMemObj::ExportHardwareBuffer() const
{
    if (m_hardwareBuffer) ZelWsiAndroidUtils::AcquireAHardwareBuffer(m_hardwareBuffer);
    return m_hardwareBuffer;
}
