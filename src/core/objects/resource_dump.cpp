// Writes a resource's contents to files. Nothing in the driver calls this; it is there for a debugger.
#include "core/objects/resource.h"

#include "device/device.h"
#include "device/mem_obj.h"
#include "platform/os_utils.h"
#include "platform/settings/settings.h"

#include <memory>

namespace {

constexpr size_t NameSize = 256;

using File = std::unique_ptr<FILE, decltype([](FILE* file) { std::fclose(file); })>;

ZelResult DumpRaw(const ZelResource& resource, const char* prefix)
{
    const ZelSubResource& level = resource.SubResource(0);
    const ZelSubResourcePlane& plane = level.planes[0];
    char name[NameSize];
    ZelOsUtils::Snprintf(name, sizeof(name), "%s%s%p_packed_%u_%u_%u_0x%x_%u_%u_%u_%u.raw", ZelLogDirectory, prefix,
                         &resource, resource.Format(), plane.width, plane.height, plane.rowPitch,
                         resource.Flags().compressed, level.tileMode, level.planeCount, resource.Flags().linearTail);
    const File file(ZelOsUtils::OpenFile(name, "wb"));
    if (!file) return ZelErrorGeneral;

    for (uint32_t binding = 0; binding < resource.BindingCount(); binding++) {
        if (!resource.MemObj(binding)) return ZelErrorMemoryMapFailed;
        const ZelScopedMapping mapping(*resource.MemObj(binding));
        if (mapping.Result() != ZelSuccess || !mapping.Address()) return ZelErrorMemoryMapFailed;
        std::fwrite(mapping.Address() + resource.MemOffset(binding), 1, resource.MemoryRequirements(binding).size,
                    file.get());
    }
    return ZelSuccess;
}

} // namespace

void ZelResource::Dump(const char* prefix) const
{
    if (Device()->Settings().ResourceDumpSelect && DumpRaw(*this, prefix) != ZelSuccess) return;
}
