// Compute programs run through the whole driver on the stand-in GPU, which finds them, their resources and their
// constants only through the driver's words. Every expected value comes from a plain model in the test.
#include "support/pipeline_fixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

namespace {

using testing::ElementsAreArray;

constexpr VkPipelineBindPoint Compute = VK_PIPELINE_BIND_POINT_COMPUTE;
constexpr VkBufferUsageFlags StorageUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
constexpr VkDeviceSize DynamicOffset = 256; // a multiple of every offset alignment the device reports

struct Dispatch {
    std::array<uint32_t, 3> base = {0, 0, 0};
    std::array<uint32_t, 3> count = {1, 1, 1};
    bool indirect = false;
};

class ComputeTableTest : public PipelineDriverTest {
protected:
    void SetUp() override { Open(); }

    template <typename T>
    VkBuffer MakeBufferOf(const std::vector<T>& values, VkDeviceSize size = 0, VkBufferUsageFlags usage = StorageUsage,
                          VkDeviceSize at = 0)
    {
        const VkBuffer buffer = MakeBuffer(std::max<VkDeviceSize>(size, at + values.size() * sizeof(T)), usage);
        std::ranges::fill(Bytes(buffer), 0);
        std::memcpy(Bytes(buffer).data() + at, values.data(), values.size() * sizeof(T));
        return buffer;
    }

    template <typename T>
    static std::vector<T> Read(VkBuffer buffer, size_t count, VkDeviceSize at = 0)
    {
        std::vector<T> values(count);
        std::memcpy(values.data(), Bytes(buffer).data() + at, count * sizeof(T));
        return values;
    }

    void Run(VkPipeline pipeline, VkPipelineLayout layout, const std::vector<VkDescriptorSet>& sets,
             const std::vector<uint32_t>& dynamicOffsets, std::span<const uint32_t> push, const Dispatch& dispatch)
    {
        const VkCommandBuffer commands = BeginPrimary();
        vkCmdBindPipeline(commands, Compute, pipeline);
        if (!sets.empty())
            vkCmdBindDescriptorSets(commands, Compute, layout, 0, static_cast<uint32_t>(sets.size()), sets.data(),
                                    static_cast<uint32_t>(dynamicOffsets.size()), dynamicOffsets.data());
        if (!push.empty())
            vkCmdPushConstants(commands, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                               static_cast<uint32_t>(push.size_bytes()), push.data());
        const auto& [x, y, z] = dispatch.count;
        if (dispatch.indirect) {
            const VkBuffer arguments = MakeBufferOf(std::vector<uint32_t>{0xdead, x, y, z}, 0, StorageUsage);
            vkCmdDispatchIndirect(commands, arguments, sizeof(uint32_t));
        } else {
            vkCmdDispatchBase(commands, dispatch.base[0], dispatch.base[1], dispatch.base[2], x, y, z);
        }
        EndAndRun(commands);
    }

    VkDescriptorSet SetOf(VkDescriptorSetLayout layout,
                          const std::vector<std::pair<VkDescriptorType, VkBuffer>>& buffers,
                          VkDeviceSize range = VK_WHOLE_SIZE)
    {
        const VkDescriptorSet set = MakeSet(layout);
        for (uint32_t binding = 0; binding < buffers.size(); binding++) {
            const auto& [type, buffer] = buffers[binding];
            if (buffer != VK_NULL_HANDLE) WriteBuffers(set, binding, type, {{buffer, 0, range}});
        }
        return set;
    }
};

constexpr VkDescriptorType StorageBuffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

uint32_t CollatzSteps(uint32_t n)
{
    uint32_t steps = 0;
    while (n > 1 && steps < 100) {
        n = n % 2 == 0 ? n / 2 : 3 * n + 1;
        steps++;
    }
    return steps;
}

TEST_F(ComputeTableTest, ArithmeticConversionsAndControlFlowFollowTheModel)
{
    std::vector<int32_t> inputs;
    for (int32_t v = -40; v < 40; v += 5)
        inputs.push_back(v);
    for (const int32_t v : {0, 1, 2, 3, 27, 97, 1 << 30, 0x7ffffff0, -(1 << 29), 12345, -7, 600, 255, 256, 511, 96})
        inputs.push_back(v);
    ASSERT_EQ(inputs.size() % 16, 0u);

    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, StorageBuffer), Binding(1, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    const VkBuffer in = MakeBufferOf(inputs);
    const VkBuffer out = MakeBufferOf(std::vector<uint32_t>(inputs.size() * 4));
    Run(MakeComputePipeline({.shader = {"compute_arithmetic.comp"}, .layout = layout}), layout,
        {SetOf(setLayout, {{StorageBuffer, in}, {StorageBuffer, out}})}, {}, {},
        {.count = {static_cast<uint32_t>(inputs.size() / 16), 1, 1}});

    std::vector<uint32_t> expected;
    for (const int32_t v : inputs) {
        const auto u = static_cast<uint32_t>(v);
        const float f = static_cast<float>(v) * 0.25f - 3.0f;
        volatile float square = f * f; // rounded on its own, as the program's multiply is
        const uint32_t branchy = v < 0 ? (0u - u) * 3u : v % 3 == 0 ? static_cast<uint32_t>(v / 3) : u ^ 0x55u;
        expected.insert(expected.end(), {CollatzSteps(static_cast<uint32_t>(std::abs(v)) + 1), branchy,
                                         std::bit_cast<uint32_t>(square - 1.5f),
                                         static_cast<uint32_t>(static_cast<int32_t>(f)) + (u << 3) + (u >> 28)});
    }
    EXPECT_THAT(Read<uint32_t>(out, expected.size()), ElementsAreArray(expected));
}

TEST_F(ComputeTableTest, WorkgroupMemoryBarriersAndBufferAtomicsFollowTheModel)
{
    constexpr uint32_t Groups = 5, Size = 64;
    std::vector<uint32_t> inputs(Groups * Size);
    for (uint32_t i = 0; i < inputs.size(); i++)
        inputs[i] = i * 7919 % 1000;

    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, StorageBuffer), Binding(1, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    const VkBuffer in = MakeBufferOf(inputs);
    const VkBuffer sums = MakeBufferOf(std::vector<uint32_t>(3 + Groups));
    Run(MakeComputePipeline({.shader = {"compute_shared.comp"}, .layout = layout}), layout,
        {SetOf(setLayout, {{StorageBuffer, in}, {StorageBuffer, sums}})}, {}, {}, {.count = {Groups, 1, 1}});

    std::vector<uint32_t> expected = {std::accumulate(inputs.begin(), inputs.end(), 0u), Groups * Size,
                                      *std::ranges::max_element(inputs)};
    for (uint32_t g = 0; g < Groups; g++)
        expected.push_back(std::accumulate(inputs.begin() + g * Size, inputs.begin() + (g + 1) * Size, 0u));
    EXPECT_THAT(Read<uint32_t>(sums, expected.size()), ElementsAreArray(expected));
}

TEST_F(ComputeTableTest, PushAndSpecializationConstantsAndBuffersInThreeSetsAtDynamicOffsets)
{
    constexpr uint32_t Invocations = 16, Factor = 5;
    const VkDescriptorSetLayout outputs =
        MakeSetLayout({Binding(0, StorageBuffer), Binding(1, StorageBuffer), Binding(2, StorageBuffer)});
    const VkDescriptorSetLayout table = MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)});
    const VkDescriptorSetLayout extra = MakeSetLayout(
        {Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER), Binding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC)});
    const VkPipelineLayout layout = MakePipelineLayout({outputs, table, extra});

    const std::vector<uint32_t> rows = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41, 42, 43};
    std::vector<uint32_t> extras(Invocations);
    std::iota(extras.begin(), extras.end(), 500);
    const VkBuffer out = MakeBufferOf(std::vector<uint32_t>(Invocations * 4));
    const VkBuffer rowBuffer = MakeBufferOf(rows, 0, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, DynamicOffset);
    // Offsets that differ, so that a driver that gives them to the bindings in the wrong order is seen.
    const VkBuffer extraBuffer = MakeBufferOf(extras, 0, StorageUsage, 2 * DynamicOffset);
    const VkBuffer unused = MakeBufferOf(std::vector<uint32_t>(4), 0, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);

    const VkDescriptorSet outputSet =
        SetOf(outputs, {{StorageBuffer, VK_NULL_HANDLE}, {StorageBuffer, VK_NULL_HANDLE}, {StorageBuffer, out}});
    const VkDescriptorSet tableSet = MakeSet(table);
    WriteBuffers(tableSet, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, {{rowBuffer, 0, rows.size() * 4}});
    const VkDescriptorSet extraSet = MakeSet(extra);
    WriteBuffers(extraSet, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, {{unused, 0, VK_WHOLE_SIZE}});
    WriteBuffers(extraSet, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, {{extraBuffer, 0, extras.size() * 4}});

    const uint32_t push[] = {1000, 0, 7, 9};
    Run(MakeComputePipeline({.shader = {"compute_constants.comp", "main", {{3, Factor}}}, .layout = layout}), layout,
        {outputSet, tableSet, extraSet}, {DynamicOffset, 2 * DynamicOffset}, push, {.count = {Invocations / 8, 1, 1}});

    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < Invocations; i++)
        expected.insert(expected.end(), {i * Factor + push[0], rows[i % 4 * 4] + push[3], extras[i], push[2]});
    EXPECT_THAT(Read<uint32_t>(out, expected.size()), ElementsAreArray(expected));
}

struct IdCase {
    const char* name;
    Dispatch dispatch;
};

void PrintTo(const IdCase& idCase, std::ostream* out) { *out << idCase.name; }

class ComputeIdTest : public ComputeTableTest, public testing::WithParamInterface<IdCase> {};

// Each invocation of the 4 x 2 x 2 workgroups writes its ids at its place in the extent of the whole dispatch.
TEST_P(ComputeIdTest, EveryInvocationRunsOnceWithItsIds)
{
    constexpr std::array<uint32_t, 3> Size = {4, 2, 2};
    const Dispatch& dispatch = GetParam().dispatch;
    std::array<uint32_t, 3> extent{};
    for (int k = 0; k < 3; k++)
        extent[k] = (dispatch.base[k] + dispatch.count[k]) * Size[k];
    const uint32_t records = 4 * extent[0] * extent[1] * extent[2];

    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    const VkBuffer out = MakeBufferOf(std::vector<uint32_t>(records * 4));
    const uint32_t push[] = {extent[0], extent[1], extent[2]};
    Run(MakeComputePipeline(
            {.shader = {"compute_ids.comp"}, .layout = layout, .flags = VK_PIPELINE_CREATE_DISPATCH_BASE}),
        layout, {SetOf(setLayout, {{StorageBuffer, out}})}, {}, push, dispatch);

    std::vector<uint32_t> expected(records * 4);
    for (uint32_t gz = 0; gz < dispatch.count[2]; gz++)
        for (uint32_t gy = 0; gy < dispatch.count[1]; gy++)
            for (uint32_t gx = 0; gx < dispatch.count[0]; gx++)
                for (uint32_t index = 0; index < Size[0] * Size[1] * Size[2]; index++) {
                    const std::array<uint32_t, 3> group = {dispatch.base[0] + gx, dispatch.base[1] + gy,
                                                           dispatch.base[2] + gz};
                    const std::array<uint32_t, 3> local = {index % 4, index / 4 % 2, index / 8};
                    std::array<uint32_t, 3> global{};
                    for (int k = 0; k < 3; k++)
                        global[k] = group[k] * Size[k] + local[k];
                    const uint32_t at = 16 * (global[0] + extent[0] * (global[1] + extent[1] * global[2]));
                    const uint32_t values[] = {global[0],         global[1],         global[2],         index,
                                               local[0],          local[1],          local[2],          1,
                                               group[0],          group[1],          group[2],          2,
                                               dispatch.count[0], dispatch.count[1], dispatch.count[2], 3};
                    std::copy(std::begin(values), std::end(values), expected.begin() + at);
                }
    EXPECT_THAT(Read<uint32_t>(out, expected.size()), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Dispatches, ComputeIdTest,
                         testing::Values(IdCase{"Direct", {.count = {3, 2, 1}}},
                                         IdCase{"ThreeDimensions", {.count = {1, 2, 3}}},
                                         IdCase{"Indirect", {.count = {2, 3, 2}, .indirect = true}},
                                         IdCase{"Based", {.base = {1, 0, 2}, .count = {2, 2, 1}}}),
                         [](const auto& info) { return info.param.name; });

// The device reports robust buffer access: reads past the descriptor's range give zero, and writes there are dropped.
TEST_F(ComputeTableTest, AccessesOutsideTheDescribedRangeReadZeroAndWriteNothing)
{
    constexpr uint32_t Invocations = 8, InRange = 4;
    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, StorageBuffer), Binding(1, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    std::vector<uint32_t> window(16);
    std::iota(window.begin(), window.end(), 40);
    const VkBuffer windowBuffer = MakeBufferOf(window);
    const VkBuffer seen = MakeBufferOf(std::vector<uint32_t>(Invocations, 0xffffffff));
    const VkDescriptorSet set = MakeSet(setLayout);
    WriteBuffers(set, 0, StorageBuffer, {{windowBuffer, 0, InRange * 4}});
    WriteBuffers(set, 1, StorageBuffer, {{seen, 0, VK_WHOLE_SIZE}});
    Run(MakeComputePipeline({.shader = {"compute_bounds.comp"}, .layout = layout}), layout, {set}, {}, {}, {});

    std::vector<uint32_t> expectedSeen, expectedWindow = window;
    for (uint32_t i = 0; i < Invocations; i++) {
        expectedSeen.push_back(i < InRange ? window[i] + 1 : 1);
        if (i < InRange) expectedWindow[i] = 100 + i;
    }
    EXPECT_THAT(Read<uint32_t>(seen, Invocations), ElementsAreArray(expectedSeen));
    EXPECT_THAT(Read<uint32_t>(windowBuffer, window.size()), ElementsAreArray(expectedWindow));
}

} // namespace
