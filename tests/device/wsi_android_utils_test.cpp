/*
 * Checks how Android buffers are turned into the driver's description of an image level, and how
 * they are allocated, mapped and reported to Vulkan. A buffer comes either as an AHardwareBuffer
 * or as a VkNativeBufferANDROID, and both overloads of Describe write to the shared level, which
 * the tests then inspect. AndroidControl and KrnControl inject failures and collect the log.
 */
#include "device/wsi_android_utils.h"

#include "core/objects/resources/resource_types.h"
#include "device/memory/mem_obj.h"
#include "krn/control.h"
#include "support/hardware_buffer.h"
#include "support/instance_fixture.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

class AndroidBufferTest : public InstanceTest {
protected:
    void SetUp() override
    {
        CreateInstance();
        // Drops what creating the instance has logged, because the tests compare the log with
        // exact lists.
        AndroidControl::TakeLog();
    }

    const ZelWsiAndroidUtils& Utils() const { return Adapter().AndroidUtils(); }

    ZelResult Describe(const AHardwareBuffer* buffer)
    {
        return Utils().FillAHardwareSubResourceInfo(Adapter().FormatUtils(), buffer, level);
    }

    // The extent is passed apart from the buffer, so it can be smaller than what was allocated.
    ZelResult Describe(const VkNativeBufferANDROID& buffer)
    {
        return Utils().FillVkNativeSubResourceInfo(Adapter().FormatUtils(), &buffer, {100, 50}, level);
    }

    // Overwritten by each Describe, so read it before describing the next buffer, and after a
    // success.
    ZelSubResource level;
};

TEST_F(AndroidBufferTest, PlanesLieInsideTheBufferWithoutOverlap)
{
    struct Case {
        uint32_t native, format, planeCount;
    };
    const Case cases[] = {
        {1, 28, 1},           {2, 507, 1},          {4, 85, 1},       {5, 87, 1},       {6, 611, 1},
        {7, 612, 1},          {16, 107, 1},         {17, 619, 2},     {22, 10, 1},      {43, 24, 1},
        {265, 103, 2},        {267, 617, 1},        {269, 61, 1},     {270, 49, 1},     {276, 619, 2},
        {0x93B0, 568, 1},     {0x93BD, 581, 1},     {0x93D0, 582, 1}, {0x93DD, 595, 1}, {0x32315659, 616, 3},
        {0x7FA30C04, 103, 2}, {0x7FA30C06, 103, 2},
    };
    for (const auto& [native, format, planeCount] : cases) {
        SCOPED_TRACE(native);
        EXPECT_EQ(ZelWsiAndroidUtils::GetZpxFormatFromNativeFormat(native), format);
        for (const uint64_t usage : {NativeUsageCpuAccess, NativeUsageCompressed}) {
            const TestHardwareBuffer buffer(native, 300, 70, usage);
            ASSERT_EQ(Describe(buffer), ZelSuccess);
            ASSERT_EQ(level.planeCount, planeCount);

            std::vector planes(level.planes.begin(), level.planes.begin() + planeCount);
            // Planes need not lie in memory in the order of their indices, so they are sorted
            // before looking for overlaps.
            std::ranges::sort(planes, {}, &ZelSubResourcePlane::offset);
            uint64_t end = 0;
            for (const ZelSubResourcePlane& plane : planes) {
                EXPECT_GE(plane.offset, end);
                // A plane's width includes the padding of its rows, which is why it can exceed the
                // width of the image.
                EXPECT_EQ(plane.width * plane.bytesPerElement, plane.rowPitch);
                end = plane.offset + plane.slicePitch;
            }
            EXPECT_LE(end, buffer.Handle().size);
        }
    }
}

TEST_F(AndroidBufferTest, AnImplementationDefinedFormatIsTheHandles)
{
    const TestHardwareBuffer buffer(NativeFormatYCrCb420Sp, 128, 64);
    VkNativeBufferANDROID native = buffer.NativeBuffer();
    // The buffer now claims another format than its handle. Finding a second plane below shows
    // that the handle's was used.
    native.format = 34;
    ASSERT_EQ(Describe(native), ZelSuccess);

    // The level has the requested extent, but the planes follow the 128 x 64 allocation: the first
    // takes 128 * 64 = 8192 bytes, where the second starts, and that one takes 128 * 32 = 4096.
    EXPECT_EQ(level.width, 100u);
    EXPECT_EQ(level.height, 50u);
    EXPECT_EQ(
        level.planes[1],
        (ZelSubResourcePlane{
            .offset = 8192, .width = 64, .height = 32, .bytesPerElement = 2, .rowPitch = 128, .slicePitch = 4096}));
}

TEST_F(AndroidBufferTest, TheHandleFlagsGiveTilingAndCompression)
{
    const TestHardwareBuffer buffer(NativeFormatRgba8888, 100, 50);
    // Either flag makes the buffer tiled, but just the last one also brings a flag buffer. No
    // flags mean linear.
    for (const uint32_t flags : {0, 0x2000000, 0x8000000}) {
        buffer.Handle().flags = flags;
        ASSERT_EQ(Describe(buffer.NativeBuffer()), ZelSuccess);
        EXPECT_EQ(level.tileMode, flags ? ZelTileModeTiled : ZelTileModeLinear);
        EXPECT_EQ(level.hasFlagBuffer, flags == 0x8000000);
    }
}

TEST_F(AndroidBufferTest, RefusesBuffersThatItCannotDescribe)
{
    EXPECT_EQ(Describe(VkNativeBufferANDROID{}), ZelErrorInitializationFailed);
    EXPECT_THAT(AndroidControl::TakeLog(), ElementsAre("Korvia: IsValidVkNativeBuffer: Buffer has a NULL handle"));

    const TestHardwareBuffer unknown(NativeFormatRgba8888, 16, 16);
    // Changed after the allocation, so that allocating succeeds and the description is what fails.
    unknown.Handle().format = 0x93BE;
    EXPECT_EQ(Describe(unknown), ZelErrorGeneral);
    EXPECT_EQ(Describe(unknown.NativeBuffer()), ZelErrorGeneral);

    AndroidControl::FailGralloc(GrallocCall::Query);
    EXPECT_EQ(Describe(TestHardwareBuffer(NativeFormatRgba8888, 16, 16)), ZelErrorGeneral);
    EXPECT_EQ(Describe(TestHardwareBuffer(NativeFormatYv12, 16, 16)), ZelErrorGeneral);
}

TEST_F(AndroidBufferTest, SuggestsAConversionForTheColorSpace)
{
    const TestHardwareBuffer buffer(NativeFormatYCbCr420Sp, 16, 16);
    // Color space, then the expected Vulkan model and range. Values outside 0 to 4 are treated
    // like 0 and get BT.601 with narrow range; 1 and 4 are the two with full range.
    const std::array<int, 3> cases[] = {{-1, 3, 1}, {0, 3, 1}, {1, 3, 0}, {2, 2, 1}, {3, 4, 1}, {4, 4, 0}, {5, 3, 1}};
    for (const auto& [colorSpace, model, range] : cases) {
        AndroidControl::SetColorSpace(buffer, colorSpace);
        const auto properties = Utils().FillHardwareBufferProperties(buffer);
        EXPECT_EQ(properties.suggestedYcbcrModel, model) << colorSpace;
        EXPECT_EQ(properties.suggestedYcbcrRange, range) << colorSpace;
        EXPECT_EQ(properties.format, ZPX_FORMAT_NV12);
    }
}

TEST_F(AndroidBufferTest, MemoryWithoutAResourceIsExportedAsABlob)
{
    for (const bool hostVisible : {false, true}) {
        AHardwareBuffer* blob = ZelWsiAndroidUtils::AllocAHardwareBuffer(8192, nullptr, {.hostVisible = hostVisible});
        ASSERT_TRUE(blob);
        const auto properties = Utils().FillHardwareBufferProperties(blob);
        EXPECT_EQ(properties.allocationSize, 8192u);
        // 24 is 8 + 16: host visibility adds a second memory type to the one that every blob may
        // use.
        EXPECT_EQ(properties.memoryTypeBits, hostVisible ? 24u : 8u);
        EXPECT_EQ(properties.format, ZPX_FORMAT_UNKNOWN);
        EXPECT_EQ(Describe(blob), ZelSuccess);
        EXPECT_EQ(level.planes[0].rowPitch, 8192u);
        AHardwareBuffer_release(blob);
    }
    // Cut to 32 bits this size would be 4096 and the allocation would succeed, so it has to be
    // refused instead.
    EXPECT_EQ(ZelWsiAndroidUtils::AllocAHardwareBuffer((uint64_t{1} << 32) + 4096, nullptr, {}), nullptr);
}

TEST_F(AndroidBufferTest, TheGpuSeesAMappedBuffer)
{
    const TestHardwareBuffer buffer(NativeFormatRgba8888, 16, 16);
    krn_memdesc memory = {};
    ASSERT_EQ(ZelWsiAndroidUtils::MapAHardwareBuffer(buffer, memory), ZelSuccess);
    *reinterpret_cast<uint32_t*>(buffer.Handle().base) = 0x12345678;
    uint32_t seen = 0;
    EXPECT_TRUE(KrnControl::ReadMemory(memory.gpuAddress, &seen, sizeof(seen)));
    EXPECT_EQ(seen, 0x12345678u);
    EXPECT_EQ(*static_cast<uint32_t*>(memory.hostAddress), 0x12345678u);
    // Undoes the mapping before the same descriptor is used for the failures below.
    Adapter().Krn().memoryFree(&memory);

    KrnControl::FailCall("krn_memory_map_ext_fd_pure", 0, KrnStatusOutOfMemory);
    EXPECT_EQ(ZelWsiAndroidUtils::MapAHardwareBuffer(buffer, memory), ZelErrorOutOfHostMemory);
    // Without its flags the buffer is refused with a message and an error of its own, distinct
    // from the failed mapping before.
    buffer.Handle().flags = 0;
    EXPECT_EQ(ZelWsiAndroidUtils::MapAHardwareBuffer(buffer, memory), ZelErrorGeneral);
    EXPECT_THAT(AndroidControl::TakeLog(), ElementsAre("Korvia: MapNativeBuffer: Map memory failed!",
                                                       "Korvia: MapNativeBuffer: Buffer is not an ION buffer"));
}

} // namespace
