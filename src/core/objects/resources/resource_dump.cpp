// Writes a resource's contents to files. Nothing in the driver calls this; it is there for a debugger.
#include "core/objects/resources/resource.h"

#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/dump_picture.h"
#include "core/recording/blit/blt_lib.h"
#include "device/device.h"
#include "device/memory/mem_obj.h"
#include "platform/os_utils.h"
#include "platform/settings/settings.h"

#include <memory>

namespace {

// Dump first writes the bound memory as it lies, if the settings ask for it, then reads the image
// back through the blit library and writes one TGA picture for each slice of each level and plane.
// Both steps put the prefix and the resource's address into the file names, so dumps of different
// live resources stay apart. Block-compressed and multisampled resources get no pictures.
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
    // Without the file there is nothing to write, but nothing stands in the way of the pictures.
    const File file(ZelOsUtils::OpenFile(name, "wb"));
    if (!file) return ZelSuccess;

    // The bindings follow one another in the file without padding, so binding 1 of a disjoint
    // image starts at the size that binding 0 requires. A binding without memory ends the dump
    // with an error, which also keeps Dump from trying the pictures.
    for (uint32_t binding = 0; binding < resource.BindingCount(); binding++) {
        if (!resource.MemObj(binding)) return ZelErrorMemoryMapFailed;
        const ZelScopedMapping mapping(*resource.MemObj(binding));
        if (mapping.Result() != ZelSuccess || !mapping.Address()) return ZelErrorMemoryMapFailed;
        // Starts at the bind offset and stops at the required size, because the memory object may
        // hold more than this resource.
        std::fwrite(mapping.Address() + resource.MemOffset(binding), 1, resource.MemoryRequirements(binding).size,
                    file.get());
    }
    return ZelSuccess;
}

// A slice that cannot be read leaves an empty file.
void DumpLevel(ZelBltLib& bltLib, const ZelResource& resource, const char* prefix, uint32_t plane, uint32_t mipLevel)
{
    const ZelFormatUtils& formats = resource.FormatUtils();
    const _ZPXPIXELFORMAT format = resource.Format();
    const ZelDumpPicture picture(resource.Device()->Settings(), format, formats.GetPlaneFormat(format, plane));
    const ZelExtent3D extent = resource.PlaneExtent(mipLevel, plane);
    // Rows are packed without padding: 100 texels of 4 bytes make a pitch of 400.
    const uint32_t rowPitch = extent.width * ZpxBytesPerElement(picture.ReadFormat());

    ZelArray<std::byte> elements;
    ZelArray<ZelDumpPicture::Pixel> pixels;
    // The arrays hold one slice and are reused for the whole level. Widening to size_t before
    // multiplying keeps a large level from wrapping at 32 bits.
    if (elements.Allocate(resource.Allocator(), resource.Scope(), size_t{rowPitch} * extent.height) != ZelSuccess ||
        pixels.Allocate(resource.Allocator(), resource.Scope(), size_t{extent.width} * extent.height) != ZelSuccess)
        return;

    const ZelBltBox box = ZelBltBox::From({.width = extent.width, .height = extent.height, .depth = 1});
    ZelBltReadHostPtr read = {.src = {&resource, mipLevel, formats.GetPlaneAspect(format, plane), format},
                              .srcBox = box,
                              .host = elements.data(),
                              .hostRowPitch = rowPitch,
                              .hostSlicePitch = rowPitch * extent.height,
                              .hostFormat = picture.ReadFormat(),
                              .hostBox = box};

    // Only the source box moves along the depth, while the host box stays, so each slice
    // overwrites the one before. The step sits in the loop header so that a slice skipped by
    // continue still advances the box.
    for (uint32_t slice = 0; slice < extent.depth; slice++, read.srcBox.front++, read.srcBox.back++) {
        char name[NameSize];
        ZelOsUtils::Snprintf(name, sizeof(name), "%s%s%p_%d_%d_%d.tga", ZelLogDirectory, prefix, &resource, plane,
                             mipLevel, slice);
        const File file(ZelOsUtils::OpenFile(name, "wb"));
        if (!file || bltLib.ReadHostPtrBltSw(read) == ZelBltStatus::NotDone) continue;

        picture.Convert(elements.data(), pixels);
        ZelDumpPicture::WriteTga(file.get(), extent.width, extent.height, pixels);
    }
}

} // namespace

void ZelResource::Dump(const char* prefix) const
{
    // With the setting off, DumpRaw is not called and the pictures are still written.
    if (Device()->Settings().ResourceDumpSelect && DumpRaw(*this, prefix) != ZelSuccess) return;
    if (ZpxIsCompressed(m_format) || m_sampleCount != 1) return;

    const ZelPooledBltLib bltLib(*Device());
    if (bltLib.Result() != ZelSuccess) return;
    for (uint32_t plane = 0; plane < FormatUtils().GetPlaneCount(m_format); plane++) {
        for (uint32_t mip = 0; mip < MipCount(); mip++)
            DumpLevel(*bltLib, *this, prefix, plane, mip);
    }
}
