// A compute dispatch through the whole driver on the stand-in GPU: 64 x 64 invocations of the interpreter's timing
// program of about a hundred instructions, from the recording's submission to its fence.
#include "bench_driver.h"

#include "krn/control.h"

#include <cstring>
#include <fstream>

namespace {

// Makes two inherited helpers callable from the free function below.
class DispatchDriver : public BenchDriver {
public:
    using BenchDriver::MakePipelineLayout, BenchDriver::WriteBuffers;
};

// Everything up to the fence is set up once. The loop then submits the same recording again and
// again, so recording is not part of the time.
void DriverDispatch(benchmark::State& state)
{
    std::ifstream file(KORVIA_INTERPRETER_SHADER_DIR "/bench.raw.spv", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DispatchDriver driver;
    auto moduleInfo = VkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // The size is in bytes, although the code pointer is to 32-bit words.
    moduleInfo.codeSize = bytes.size();
    moduleInfo.pCode = reinterpret_cast<const uint32_t*>(bytes.data());
    VkShaderModule module = VK_NULL_HANDLE;
    driver.Require(vkCreateShaderModule(driver.Handle(), &moduleInfo, nullptr, &module));

    const VkDescriptorSetLayout setLayout = driver.MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)});
    const VkPipelineLayout layout = driver.MakePipelineLayout({setLayout});
    auto info = VkStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    info.stage = VkStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    driver.Require(vkCreateComputePipelines(driver.Handle(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline));

    // Room for 16 bytes from each of the 64 x 64 invocations, 65,536 bytes in all.
    const VkBuffer results = driver.MakeBuffer(64 * 64 * 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    const VkDescriptorSet set = driver.MakeSet(setLayout);
    driver.WriteBuffers(set, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, {{results, 0, VK_WHOLE_SIZE}});
    const VkCommandBuffer commands = driver.BeginPrimary();
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    // These are workgroups, not invocations: 8 x 8 groups make 64 x 64 invocations when a group is
    // 8 x 8.
    vkCmdDispatch(commands, 8, 8, 1);
    driver.End(commands);

    const VkQueue queue = driver.Queue();
    const VkFence fence = driver.MakeFence();
    auto submit = VkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // The totals run on, so the count from before the loop is subtracted afterwards.
    const uint64_t before = KrnControl::Totals().laneInstructions;
    for (auto _ : state) {
        driver.Require(vkQueueSubmit(queue, 1, &submit, fence));
        // The wait ends the measured work, and it also keeps the command buffer and the fence from
        // being submitted again while still in use.
        driver.Require(driver.Wait(fence));
        // A fence must be unsignalled when it is submitted, so each round resets it for the next.
        driver.Require(vkResetFences(driver.Handle(), 1, &fence));
    }
    // A fault in any round makes the timing meaningless, so the first one is reported as the
    // benchmark's error.
    const std::vector<std::string> faults = KrnControl::TakeFaults();
    if (!faults.empty()) state.SkipWithError(faults.front().c_str());
    // The average for one dispatch: a rise of 4,000,000 over 10 iterations gives 400,000.
    const double instructions = double(KrnControl::Totals().laneInstructions - before) / double(state.iterations());
    // Both were made by direct calls above, and they have to go while the driver's device still
    // exists.
    vkDestroyPipeline(driver.Handle(), pipeline, nullptr);
    vkDestroyShaderModule(driver.Handle(), module, nullptr);

    using benchmark::Counter;
    state.counters["each"] = Counter(1, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["lane_instructions"] = Counter(instructions);
    // Multiplied by the iterations and divided by the time, this becomes lane instructions per
    // second, while the counter above stays a plain number per dispatch.
    state.counters["lane_rate"] = Counter(instructions, Counter::kIsIterationInvariantRate);
}
// Wall time: the work is the stand-in GPU's thread, not the caller's.
BENCHMARK(DriverDispatch)->UseRealTime();

} // namespace
