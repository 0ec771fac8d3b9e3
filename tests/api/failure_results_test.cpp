// What each entry point answers when the driver fails for a reason that has no Vulkan code of its own: a kernel status
// that the kernel table cannot name, a compiler failure, or something unsupported or missing. The answer must be a
// failure that Vulkan lists for the command, never a success code.

#include "compiler/control.h"
#include "core/objects/pipelines/pipeline_cache.h"
#include "support/hardware_buffer.h"
#include "support/pipeline_fixture.h"

#include <unistd.h>

namespace {

using testing::Contains;

// A memoryTypeBits mask, not a type index: 1 << 6 is 64 and leaves type 6 as the one choice. The
// vkMapMemory row passes it in the place where HardwareBufferImage passes the bits that the driver
// reported.
constexpr uint32_t SparsePageType = 1 << 6;
// HardwareBufferImage chains this into an image's create info by address, so it has to live at
// least as long as that call; at namespace scope it does.
constexpr VkExternalMemoryImageCreateInfo SharedAsHardwareBuffer = {VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO,
                                                                    nullptr, ZelHandleTypeHardwareBuffer};

// The failure codes of each command as Vulkan's registry lists them. The two commands of the loader's swapchain list
// none: the loader hands their results on as those of vkAcquireNextImageKHR and vkQueuePresentKHR, which list those of
// a submission (and the swapchain's own, which the driver cannot know of).
const std::vector<VkResult> Memory = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY};
const std::vector<VkResult> Queued = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_DEVICE_LOST};
// Device loss is not in this list. The same failure of krn_syncobj_create_from_fd must therefore
// read as an invalid handle from the two import commands and as a lost device from
// vkAcquireImageANDROID.
const std::vector<VkResult> Imported = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_INVALID_EXTERNAL_HANDLE};
const std::vector<VkResult> Allocated = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY,
                                         VK_ERROR_INVALID_EXTERNAL_HANDLE, VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS};
const std::vector<VkResult> Mapped = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY,
                                      VK_ERROR_MEMORY_MAP_FAILED};
const std::vector<VkResult> Images = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY,
                                      VK_ERROR_COMPRESSION_EXHAUSTED_EXT, VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS};
const std::vector<VkResult> Buffers = {VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY,
                                       VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS};
const std::vector<VkResult> Devices = {VK_ERROR_OUT_OF_HOST_MEMORY,
                                       VK_ERROR_OUT_OF_DEVICE_MEMORY,
                                       VK_ERROR_INITIALIZATION_FAILED,
                                       VK_ERROR_EXTENSION_NOT_PRESENT,
                                       VK_ERROR_FEATURE_NOT_PRESENT,
                                       VK_ERROR_TOO_MANY_OBJECTS,
                                       VK_ERROR_DEVICE_LOST};
const std::vector<VkResult> Instances = {VK_ERROR_OUT_OF_HOST_MEMORY,    VK_ERROR_OUT_OF_DEVICE_MEMORY,
                                         VK_ERROR_INITIALIZATION_FAILED, VK_ERROR_LAYER_NOT_PRESENT,
                                         VK_ERROR_EXTENSION_NOT_PRESENT, VK_ERROR_INCOMPATIBLE_DRIVER};
// With one code to choose from, a GPU that cannot be opened has to be reported as a lack of host
// memory, while vkCreateInstance answers VK_ERROR_INITIALIZATION_FAILED for the same cause.
const std::vector<VkResult> HostMemoryOnly = {VK_ERROR_OUT_OF_HOST_MEMORY};

// One way to fail and its answer. The function does its own setup, arms the failure and returns
// what the command under test returned. It may run three times on the same device, so it must not
// depend on being the first run. The list is held by reference, which works because the rows name
// vectors of namespace scope.
struct FailureRow {
    const char* entryPoint;
    const char* path;
    VkResult expected;
    const std::vector<VkResult>& listed;
    std::function<VkResult()> fail;
};

// A row that fails the kernel runs once with each status: one that the kernel table cannot name, one that it gives as
// VK_ERROR_INITIALIZATION_FAILED, which few commands list, and one that it gives as a success code.
constexpr KrnStatus KernelStatuses[] = {KrnStatusNotSupported, KrnStatusFailure, KrnStatusMinus8};

// One device, opened in SetUp, serves all the rows, so whatever a run arms or holds has to be
// undone before the next. The test's loop hands a status in through m_kernelStatus, and FailKernel
// reports back through m_kernelFailed that the row made use of it.
class FailureResultTest : public PipelineDriverTest {
protected:
    // Call this after the row's setup and before the command under test. Setup steps may use the
    // same kernel functions and are checked by Require, so a failure armed too early would hit
    // them instead.
    void FailKernel(const char* function)
    {
        m_kernelFailed = true;
        KrnControl::FailCall(function, 0, m_kernelStatus);
    }

    // The sparse rows need sparse binding, and the merge row needs a budget small enough to exceed
    // with two blobs. The loop writes empty settings after each run, so later rows rely on what
    // the device took up when it was opened here.
    void SetUp() override { Open({.settings = {{"FeatureSparseBinding", "1"}, {"PipelineCacheMaxMb", "1"}}}); }

    // A fence, and a descriptor of it, that signal once the GPU is released.
    std::pair<VkFence, int> Pending()
    {
        // Held before the submission, so that the fence cannot have signalled by the time it is
        // exported. Vulkan lets the export of a signalled fence answer -1 in place of a sync
        // descriptor, and the import rows would then have nothing real to pass on.
        KrnControl::Hold();
        const VkFence fence = MakeFence();
        Require(Submit(Queue(), {.commandBuffers = {End(BeginPrimary())}, .fence = fence}));
        const VkFenceGetFdInfoKHR info = {VK_STRUCTURE_TYPE_FENCE_GET_FD_INFO_KHR, nullptr, fence,
                                          VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT};
        int fd = -1;
        Require(vkGetFenceFdKHR(m_device, &info, &fd));
        // The descriptor now belongs to the caller. The wait row closes it at once, the import
        // rows close it after the failed import, and the acquire row hands it to the driver.
        return {fence, fd};
    }

    // A semaphore whose signal is submitted but cannot arrive while the GPU is held. A wait on it
    // is valid, unlike one on a fresh semaphore, which the submit and sparse rows use to provoke a
    // failure by itself.
    VkSemaphore PendingSemaphore()
    {
        KrnControl::Hold();
        const VkSemaphore semaphore = MakeSemaphore();
        Require(Submit(Queue(), {.commandBuffers = {End(BeginPrimary())}, .signals = {semaphore}}));
        return semaphore;
    }

    // An image that takes its layout from a gralloc buffer when it is bound, and the buffer's memory.
    std::pair<VkImage, VkDeviceMemory> HardwareBufferImage(const TestHardwareBuffer& buffer)
    {
        VkAndroidHardwareBufferPropertiesANDROID properties = {
            VK_STRUCTURE_TYPE_ANDROID_HARDWARE_BUFFER_PROPERTIES_ANDROID, nullptr, 0, 0};
        // Needs gralloc to work, so a row that fails gralloc must do so after this. The size and
        // type bits that come back are what the import below is made with.
        Require(vkGetMemoryAndroidHardwareBufferPropertiesANDROID(m_device, buffer, &properties));
        const VkImportAndroidHardwareBufferInfoANDROID import = {
            VK_STRUCTURE_TYPE_IMPORT_ANDROID_HARDWARE_BUFFER_INFO_ANDROID, nullptr, buffer};
        const VkDeviceMemory memory = MakeMemory({properties.allocationSize, 1, properties.memoryTypeBits}, &import);
        // The image is left unbound so that the row can make gralloc fail between its creation and
        // the bind under test.
        return {MakeUnboundImage({.width = 64, .next = &SharedAsHardwareBuffer}), memory};
    }

    // The element that fails gets a null handle.
    VkResult CreatePipeline(bool graphics)
    {
        // Starts as a handle that is not null, so the check below can pass only if the driver
        // wrote the null handle itself.
        VkPipeline pipeline = reinterpret_cast<VkPipeline>(1);
        const VkGraphicsPipelineCreateInfo graphicsInfo = GraphicsInfo();
        const VkComputePipelineCreateInfo computeInfo = ComputeInfo();
        const VkResult result =
            graphics ? vkCreateGraphicsPipelines(m_device, VK_NULL_HANDLE, 1, &graphicsInfo, nullptr, &pipeline)
                     : vkCreateComputePipelines(m_device, VK_NULL_HANDLE, 1, &computeInfo, nullptr, &pipeline);
        EXPECT_EQ(pipeline, VK_NULL_HANDLE);
        return result;
    }

    // The instance's entry points read the settings file as they start, so the chip is named there.
    void UseUnknownChip() { WriteSettings(m_root, {{"ChipIdOverride", "8"}}); }

    KrnStatus m_kernelStatus = KrnStatusNotSupported;
    // Cleared before each run and set by FailKernel. If it is still false afterwards, the kernel
    // status played no part, and the loop does not repeat the row.
    bool m_kernelFailed = false;
};

TEST_F(FailureResultTest, EveryEntryPointReportsAFailureThatVulkanListsForIt)
{
    const FailureRow rows[] = {
        {"vkCreateGraphicsPipelines", "the compiler fails", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             // Compiler failures carry no kernel status, so this row and the linker's run once.
             CompilerControl::FailCall("ZELCCompileToIRShader");
             return CreatePipeline(true);
         }},
        {"vkCreateComputePipelines", "the linker fails", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             CompilerControl::FailCall("ZELCLinkProgram");
             return CreatePipeline(false);
         }},
        {"vkCreateComputePipelines", "the code is not SPIR-V", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             // Five words are the length of a SPIR-V header, but the first is not the magic number
             // 0x07230203. Creating the module must still succeed, as Require checks; the bad code
             // has to surface when the pipeline is made.
             const uint32_t words[] = {0x12345678, 0, 0, 0, 0};
             const VkShaderModuleCreateInfo moduleInfo = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0,
                                                          sizeof(words), words};
             VkShaderModule module = VK_NULL_HANDLE;
             Require(vkCreateShaderModule(m_device, &moduleInfo, nullptr, &module));
             VkComputePipelineCreateInfo info = ComputeInfo();
             info.stage.module = module;
             VkPipeline pipeline = VK_NULL_HANDLE;
             const VkResult result = vkCreateComputePipelines(m_device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
             vkDestroyShaderModule(m_device, module, nullptr);
             return result;
         }},
        {"vkMergePipelineCaches", "the merge is over the budget", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             const VkPipelineCache caches[] = {MakePipelineCache(), MakePipelineCache()};
             // 600 * 1024 is 614400 bytes. One blob fits into a cache under the 1 MB limit from
             // SetUp, and Require checks that it does; the two together come to 1228800 bytes and
             // do not, so the failure belongs to the merge.
             const std::vector<std::byte> blob(600 * 1024);
             for (uint32_t i = 0; i < 2; i++)
                 Require(static_cast<VkResult>(FromHandle(caches[i])->InsertBlob(ZelCacheEntryTypeShader, i, blob)));
             // The first cache is the destination and the second the one source, so the
             // destination would have to hold both blobs.
             return vkMergePipelineCaches(m_device, caches[0], 1, &caches[1]);
         }},
        {"vkQueueSubmit", "a semaphore that was never signalled", VK_ERROR_DEVICE_LOST, Queued,
         [&] { return Submit(Queue(), {.waits = {MakeSemaphore()}}); }},
        {"vkQueueSubmit", "the kernel cannot issue", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             // Recorded before the failure is armed, so that it is the submission that fails and
             // not the recording.
             const VkCommandBuffer commands = End(BeginPrimary());
             FailKernel("krn_command_issueib_sync");
             return Submit(Queue(), {.commandBuffers = {commands}});
         }},
        {"vkQueueBindSparse", "a semaphore that was never signalled", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             const VkSemaphore semaphore = MakeSemaphore();
             // The batch binds nothing. Its wait alone has to make the command fail.
             auto info = VkStruct<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
             info.waitSemaphoreCount = 1;
             info.pWaitSemaphores = &semaphore;
             return vkQueueBindSparse(Queue(), 1, &info, VK_NULL_HANDLE);
         }},
        {"vkQueueWaitIdle", "the kernel cannot wait", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             // The row submits nothing itself, and the call must fail all the same: an idle wait
             // may not answer success when the kernel's wait has failed.
             FailKernel("krn_command_waittimestamp");
             return vkQueueWaitIdle(Queue());
         }},
        {"vkDeviceWaitIdle", "the kernel cannot wait", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             FailKernel("krn_command_waittimestamp");
             return vkDeviceWaitIdle(m_device);
         }},
        {"vkWaitForFences", "the kernel cannot wait", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             const auto [fence, fd] = Pending();
             close(fd);
             FailKernel("krn_syncobj_wait");
             // The GPU is still held and the timeout is the longest there is, so it is the armed
             // failure that has to end this wait. A driver that ignored it and waited again would
             // hang the test.
             return vkWaitForFences(m_device, 1, &fence, VK_TRUE, UINT64_MAX);
         }},
        {"vkImportFenceFdKHR", "the kernel refuses the descriptor", VK_ERROR_INVALID_EXTERNAL_HANDLE, Imported,
         [&] {
             const int fd = Pending().second;
             const VkImportFenceFdInfoKHR info = {VK_STRUCTURE_TYPE_IMPORT_FENCE_FD_INFO_KHR, nullptr, MakeFence(), 0,
                                                  VK_EXTERNAL_FENCE_HANDLE_TYPE_SYNC_FD_BIT,  fd};
             // Armed once the pending descriptor and the target fence exist. The descriptor is a
             // real one, because -1 is a valid import that stands for a signalled payload and need
             // not reach the kernel.
             FailKernel("krn_syncobj_create_from_fd");
             const VkResult result = vkImportFenceFdKHR(m_device, &info);
             close(fd); // a failed import leaves it with the application
             return result;
         }},
        {"vkImportSemaphoreFdKHR", "the kernel refuses the descriptor", VK_ERROR_INVALID_EXTERNAL_HANDLE, Imported,
         [&] {
             const int fd = Pending().second;
             const VkImportSemaphoreFdInfoKHR info = {
                 VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR, nullptr, MakeSemaphore(), 0,
                 VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT,  fd};
             FailKernel("krn_syncobj_create_from_fd");
             const VkResult result = vkImportSemaphoreFdKHR(m_device, &info);
             close(fd);
             return result;
         }},
        {"vkAcquireImageANDROID", "the kernel refuses the descriptor", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             // Not closed in this row, unlike in the import rows: vkAcquireImageANDROID takes the
             // descriptor over even when it fails, and a second close could hit a descriptor that
             // has since been reused.
             const int fd = Pending().second;
             FailKernel("krn_syncobj_create_from_fd");
             return vkAcquireImageANDROID(m_device, VK_NULL_HANDLE, fd, MakeSemaphore(), VK_NULL_HANDLE);
         }},
        {"vkQueueSignalReleaseImageANDROID", "the kernel cannot merge the waits", VK_ERROR_DEVICE_LOST, Queued,
         [&] {
             // Two waits, both pending, so that there is something to merge into the one
             // descriptor that the command returns.
             const VkSemaphore waits[] = {PendingSemaphore(), PendingSemaphore()};
             FailKernel("krn_syncobj_merge");
             int fd = -1;
             return vkQueueSignalReleaseImageANDROID(Queue(), 2, waits, VK_NULL_HANDLE, &fd);
         }},
        {"vkAllocateMemory", "the kernel cannot allocate", VK_ERROR_OUT_OF_DEVICE_MEMORY, Allocated,
         [&] {
             const VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, 4096, 0};
             VkDeviceMemory memory = VK_NULL_HANDLE;
             FailKernel("krn_memory_alloc_pure");
             return vkAllocateMemory(m_device, &info, nullptr, &memory);
         }},
        {"vkAllocateMemory", "a kernel status that the table gives as VK_TIMEOUT", VK_ERROR_OUT_OF_DEVICE_MEMORY,
         Allocated,
         [&] {
             const VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, 4096, 0};
             VkDeviceMemory memory = VK_NULL_HANDLE;
             // Arms the failure directly instead of through FailKernel, because the status is
             // fixed by the row. m_kernelFailed stays false, so the row runs once. VK_TIMEOUT is a
             // positive code: passed on as it is, it would tell the application that it had got
             // memory.
             KrnControl::FailCall("krn_memory_alloc_pure", 0, KrnStatusTimeout);
             return vkAllocateMemory(m_device, &info, nullptr, &memory);
         }},
        {"vkAllocateMemory", "an import of no hardware buffer", VK_ERROR_OUT_OF_DEVICE_MEMORY, Allocated,
         [&] {
             // The import structure is present but names no buffer. The command must fail and not
             // fall back to a plain allocation of 4096 bytes, which would succeed.
             const VkImportAndroidHardwareBufferInfoANDROID import = {
                 VK_STRUCTURE_TYPE_IMPORT_ANDROID_HARDWARE_BUFFER_INFO_ANDROID, nullptr, nullptr};
             const VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import, 4096, 0};
             VkDeviceMemory memory = VK_NULL_HANDLE;
             return vkAllocateMemory(m_device, &info, nullptr, &memory);
         }},
        {"vkMapMemory", "the kernel cannot map", VK_ERROR_OUT_OF_DEVICE_MEMORY, Mapped,
         [&] {
             const VkDeviceMemory memory = MakeMemory({4096, 4096, SparsePageType});
             void* address = nullptr;
             // The memory is allocated first, so just the mapping fails.
             // VK_ERROR_MEMORY_MAP_FAILED is listed too, but the row holds the driver to the exact
             // code it gives.
             FailKernel("krn_memory_mmap");
             return vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, &address);
         }},
        {"vkBindImageMemory", "gralloc cannot describe the buffer", VK_ERROR_OUT_OF_DEVICE_MEMORY, Memory,
         [&] {
             const TestHardwareBuffer buffer(NativeFormatRgba8888, 64, 64);
             const auto [image, memory] = HardwareBufferImage(buffer);
             // HardwareBufferImage has queried the same buffer successfully by now. The image
             // takes its layout at the bind, so that is where the failure must come out.
             AndroidControl::FailGralloc(GrallocCall::Query);
             return vkBindImageMemory(m_device, image, memory, 0);
         }},
        {"vkBindImageMemory2", "gralloc cannot describe the buffer", VK_ERROR_OUT_OF_DEVICE_MEMORY, Memory,
         [&] {
             const TestHardwareBuffer buffer(NativeFormatRgba8888, 64, 64);
             const auto [image, memory] = HardwareBufferImage(buffer);
             AndroidControl::FailGralloc(GrallocCall::Query);
             const VkBindImageMemoryInfo info = {VK_STRUCTURE_TYPE_BIND_IMAGE_MEMORY_INFO, nullptr, image, memory, 0};
             return vkBindImageMemory2(m_device, 1, &info);
         }},
        {"vkCreateImage", "a swapchain buffer of an unknown format", VK_ERROR_OUT_OF_HOST_MEMORY, Images,
         [&] {
             const TestHardwareBuffer buffer(NativeFormatRgba8888, 64, 64, NativeUsageGpuColorOutput);
             VkNativeBufferANDROID native = buffer.NativeBuffer();
             // Changes the local copy of the description alone; the buffer behind it keeps its
             // valid format. The copy must stay in scope until vkCreateImage returns, since the
             // create info points to it.
             native.format = 12345;
             const VkImageCreateInfo info = ImageOptions{.next = &native}.Info();
             VkImage image = VK_NULL_HANDLE;
             return vkCreateImage(m_device, &info, nullptr, &image);
         }},
        {"vkCreateBuffer", "the kernel cannot reserve the addresses of a sparse buffer", VK_ERROR_OUT_OF_HOST_MEMORY,
         Buffers,
         [&] {
             auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
             // This flag is what makes creation reserve addresses from the kernel, and it relies
             // on the sparse binding that SetUp switches on.
             info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
             info.size = 65536;
             info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
             VkBuffer buffer = VK_NULL_HANDLE;
             FailKernel("krn_memory_virt_alloc_pure");
             return vkCreateBuffer(m_device, &info, nullptr, &buffer);
         }},
        {"vkCreateQueryPool", "the kernel cannot allocate", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             auto info = VkStruct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
             info.queryType = VK_QUERY_TYPE_OCCLUSION;
             info.queryCount = 4;
             VkQueryPool pool = VK_NULL_HANDLE;
             // The same kernel function fails in the vkAllocateMemory row, which expects
             // VK_ERROR_OUT_OF_DEVICE_MEMORY. The answer depends on the command and not on the
             // kernel call, here and in the event, framebuffer and command buffer rows.
             FailKernel("krn_memory_alloc_pure");
             return vkCreateQueryPool(m_device, &info, nullptr, &pool);
         }},
        {"vkCreateEvent", "the kernel cannot allocate", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             const auto info = VkStruct<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
             VkEvent event = VK_NULL_HANDLE;
             FailKernel("krn_memory_alloc_pure");
             return vkCreateEvent(m_device, &info, nullptr, &event);
         }},
        {"vkCreateFramebuffer", "the kernel cannot allocate", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             const RenderTarget target = MakeTarget();
             const VkFramebufferCreateInfo info = target.FramebufferInfo();
             VkFramebuffer framebuffer = VK_NULL_HANDLE;
             // Armed after MakeTarget, so that the objects which the framebuffer refers to are
             // complete.
             FailKernel("krn_memory_alloc_pure");
             return vkCreateFramebuffer(m_device, &info, nullptr, &framebuffer);
         }},
        {"vkEndCommandBuffer", "the kernel cannot allocate for a render pass", VK_ERROR_OUT_OF_HOST_MEMORY, Memory,
         [&] {
             const RenderTarget target = MakeTarget();
             const VkRenderPassBeginInfo begin = target.BeginInfo();
             const VkCommandBuffer commands = BeginPrimary();
             FailKernel("krn_memory_alloc_pure");
             // Recording commands return nothing, so a failure in here has to be remembered by the
             // command buffer until vkEndCommandBuffer can report it.
             vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
             vkCmdEndRenderPass(commands);
             return vkEndCommandBuffer(commands);
         }},
        {"vkCreateDevice", "the kernel gives the queue no context", VK_ERROR_INITIALIZATION_FAILED, Devices,
         [&] {
             // A second device beside the fixture's own, which keeps working for the rows that
             // follow.
             VkDevice device = VK_NULL_HANDLE;
             FailKernel("krn_context_create");
             return CreateDevice(&device);
         }},
        {"vkCreateInstance", "an unknown chip", VK_ERROR_INITIALIZATION_FAILED, Instances,
         [&] {
             // Stays in force until the loop writes empty settings. Without that step the next
             // vkCreateInstance row would fail because of the chip and no longer show anything
             // about the kernel.
             UseUnknownChip();
             const auto info = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
             VkInstance instance = VK_NULL_HANDLE;
             return vkCreateInstance(&info, nullptr, &instance);
         }},
        {"vkCreateInstance", "the kernel cannot open the GPU", VK_ERROR_INITIALIZATION_FAILED, Instances,
         [&] {
             FailKernel("krn_device_open");
             const auto info = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
             VkInstance instance = VK_NULL_HANDLE;
             return vkCreateInstance(&info, nullptr, &instance);
         }},
        {"vkEnumerateInstanceVersion", "the kernel cannot open the GPU", VK_ERROR_OUT_OF_HOST_MEMORY, HostMemoryOnly,
         [&] {
             FailKernel("krn_device_open");
             uint32_t version = 0;
             return vkEnumerateInstanceVersion(&version);
         }},
        {"vkEnumerateInstanceVersion", "an unknown chip", VK_ERROR_OUT_OF_HOST_MEMORY, HostMemoryOnly,
         [&] {
             UseUnknownChip();
             // Starts at 0, so the check below shows that the driver fills in version 1.0 even
             // though it returns a failure.
             uint32_t version = 0;
             const VkResult result = vkEnumerateInstanceVersion(&version);
             EXPECT_EQ(version, VK_API_VERSION_1_0);
             return result;
         }},
    };

    for (const FailureRow& row : rows) {
        // A row that calls FailKernel runs three times and must give the same answer each time.
        // The row where the kernel cannot issue, for example, expects VK_ERROR_DEVICE_LOST for
        // KrnStatusNotSupported, KrnStatusFailure and KrnStatusMinus8 alike.
        for (const KrnStatus status : KernelStatuses) {
            SCOPED_TRACE(std::string(row.entryPoint) + ", " + row.path + ", kernel status " + std::to_string(status));
            m_kernelStatus = status;
            m_kernelFailed = false;
            const VkResult result = row.fail();
            EXPECT_EQ(result, row.expected);
            // The line above checks the driver against the row; this one also checks the row, as
            // an expected code that Vulkan does not list for the command would fail here.
            EXPECT_THAT(row.listed, Contains(result));

            // Rows built on Pending or PendingSemaphore leave the GPU held. It is released and the
            // armed failures are cleared after each run, since the next one starts with setup that
            // has to succeed.
            KrnControl::Release();
            KrnControl::Reset();
            CompilerControl::Reset();
            AndroidControl::Reset();
            WriteSettings(m_root, {});
            if (!m_kernelFailed) break;
        }
    }
}

// Where Vulkan lists VK_INCOMPLETE, an array that is too short still gets it.
TEST_F(FailureResultTest, AnArrayTooShortIsStillIncomplete)
{
    for (const bool device : {false, true}) {
        // Room for one, declared inside the loop because the call overwrites it: each pass must
        // offer one element again. The test needs both lists to hold at least two extensions.
        uint32_t count = 1;
        VkExtensionProperties extension;
        EXPECT_EQ(device ? vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &count, &extension)
                         : vkEnumerateInstanceExtensionProperties(nullptr, &count, &extension),
                  VK_INCOMPLETE);
        // On return the count is the number of elements written, not the number available.
        EXPECT_EQ(count, 1u);
    }
}

} // namespace
