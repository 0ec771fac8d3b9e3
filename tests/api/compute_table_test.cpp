// Compute programs run through the whole driver on the stand-in GPU, which finds them, their resources and their
// constants only through the driver's words. Every expected value comes from a plain model in the test.
#include "support/pipeline_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

namespace {

using testing::ElementsAreArray;

// Builds buffers, images and descriptor sets, dispatches a compute program over them, and compares
// the memory it leaves with values computed on the CPU. Most tests go through Run, which records
// and executes one dispatch, and then fetch the results with Read; the storage format test records
// its own commands because it needs barriers and a copy around the dispatch. The models mirror the
// shader programs named in each test, including their workgroup sizes and output layout, so a
// program and its model have to change together.
constexpr VkPipelineBindPoint Compute = VK_PIPELINE_BIND_POINT_COMPUTE;
// The indirect bit is there because Run makes its buffer of dispatch arguments with this usage as
// well.
constexpr VkBufferUsageFlags StorageUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
constexpr VkDeviceSize DynamicOffset = 256; // a multiple of every offset alignment the device reports

// The defaults describe one workgroup at the origin. Run ignores base when indirect is set,
// because an indirect dispatch takes just the three counts from its buffer.
struct Dispatch {
    std::array<uint32_t, 3> base = {0, 0, 0};
    std::array<uint32_t, 3> count = {1, 1, 1};
    bool indirect = false;
};

class ComputeTableTest : public PipelineDriverTest {
protected:
    void SetUp() override { Open(); }

    // Places the values at byte `at` and zeroes the rest. The buffer grows to fit: 16 words at
    // offset 256 give at least 320 bytes. The zeros in front make a driver that ignores an offset
    // read zeros instead of the expected data.
    template <typename T>
    VkBuffer MakeBufferOf(const std::vector<T>& values, VkDeviceSize size = 0, VkBufferUsageFlags usage = StorageUsage,
                          VkDeviceSize at = 0)
    {
        const VkBuffer buffer = MakeBuffer(std::max<VkDeviceSize>(size, at + values.size() * sizeof(T)), usage);
        std::ranges::fill(Bytes(buffer), 0);
        std::memcpy(Bytes(buffer).data() + at, values.data(), values.size() * sizeof(T));
        return buffer;
    }

    // Copies the bytes as they are at the time of the call, so it belongs after the commands have
    // run. `at` counts bytes while `count` counts elements, and neither is checked against the
    // buffer's size.
    template <typename T>
    static std::vector<T> Read(VkBuffer buffer, size_t count, VkDeviceSize at = 0)
    {
        std::vector<T> values(count);
        std::memcpy(values.data(), Bytes(buffer).data() + at, count * sizeof(T));
        return values;
    }

    // Sets are bound from set 0 upwards, and dynamicOffsets must follow the order of the sets and,
    // within a set, of its dynamic bindings. Empty sets and empty push data are skipped because
    // Vulkan doesn't accept a count or size of zero in these calls.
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
            // The arguments start one word into the buffer. A driver that dropped the offset would
            // take 0xdead as the x count and shift the other two.
            const VkBuffer arguments = MakeBufferOf(std::vector<uint32_t>{0xdead, x, y, z}, 0, StorageUsage);
            vkCmdDispatchIndirect(commands, arguments, sizeof(uint32_t));
        } else {
            // With a base of zero this equals a plain dispatch; any other base needs a pipeline
            // created with VK_PIPELINE_CREATE_DISPATCH_BASE.
            vkCmdDispatchBase(commands, dispatch.base[0], dispatch.base[1], dispatch.base[2], x, y, z);
        }
        EndAndRun(commands);
    }

    // A buffer's position in the list is its binding number. A null handle leaves that binding
    // unwritten but keeps the numbers of those after it, which suits bindings that the program
    // doesn't touch. The range applies to all the buffers in the list, from offset 0.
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

// Counts the steps until n reaches 1, but at most 100: 6 takes 8 steps, and 0 or 1 takes none. For
// large inputs 3 * n + 1 wraps modulo 2^32, which is well defined for unsigned values.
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
    // The dispatch count is the number of inputs divided by 16, so a remainder would be left out
    // silently. The loop gives 16 values and the list another 16, which makes two workgroups.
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
        // Three branches: -7 gives 7 * 3 = 21, 96 gives 96 / 3 = 32, and 1 gives 1 ^ 0x55 = 84.
        // The negation is done on the unsigned value so that it can't overflow.
        const uint32_t branchy = v < 0 ? (0u - u) * 3u : v % 3 == 0 ? static_cast<uint32_t>(v / 3) : u ^ 0x55u;
        // Four words per input. For v = 1, f is -2.75, so the words are 1 step for n = 2, 84, the
        // bits of 7.5625 - 1.5 = 6.0625, and -2 + 8 + 0 = 6. The conversion of f truncates towards
        // zero and stays in range, as the largest input is divided by four. No input is the
        // smallest int32_t, for which std::abs would overflow.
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
    // 7919 shares no factor with 1000, so the 320 inputs are all different (0, 919, 838, 757 and
    // so on) and the maximum occurs once.
    for (uint32_t i = 0; i < inputs.size(); i++)
        inputs[i] = i * 7919 % 1000;

    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, StorageBuffer), Binding(1, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    const VkBuffer in = MakeBufferOf(inputs);
    const VkBuffer sums = MakeBufferOf(std::vector<uint32_t>(3 + Groups));
    Run(MakeComputePipeline({.shader = {"compute_shared.comp"}, .layout = layout}), layout,
        {SetOf(setLayout, {{StorageBuffer, in}, {StorageBuffer, sums}})}, {}, {}, {.count = {Groups, 1, 1}});

    // The output starts with the sum of all inputs, the number of invocations (320) and the
    // largest input; the sum of each workgroup's own 64 inputs follows.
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

    // Bindings 0 and 1 stay unwritten, so the output is found only if the driver honours the
    // binding number inside the set.
    const VkDescriptorSet outputSet =
        SetOf(outputs, {{StorageBuffer, VK_NULL_HANDLE}, {StorageBuffer, VK_NULL_HANDLE}, {StorageBuffer, out}});
    const VkDescriptorSet tableSet = MakeSet(table);
    // The range is given in full because the dynamic offset shifts the described window when the
    // set is bound: 64 bytes at 256 end exactly at the buffer's 320. VK_WHOLE_SIZE isn't allowed
    // with a dynamic offset other than zero.
    WriteBuffers(tableSet, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, {{rowBuffer, 0, rows.size() * 4}});
    const VkDescriptorSet extraSet = MakeSet(extra);
    WriteBuffers(extraSet, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, {{unused, 0, VK_WHOLE_SIZE}});
    WriteBuffers(extraSet, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, {{extraBuffer, 0, extras.size() * 4}});

    const uint32_t push[] = {1000, 0, 7, 9};
    // Constant id 3 is specialised to Factor. The first dynamic offset belongs to the table in set
    // 1, the second to binding 1 of set 2; the plain uniform buffer between them takes none.
    Run(MakeComputePipeline({.shader = {"compute_constants.comp", "main", {{3, Factor}}}, .layout = layout}), layout,
        {outputSet, tableSet, extraSet}, {DynamicOffset, 2 * DynamicOffset}, push, {.count = {Invocations / 8, 1, 1}});

    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < Invocations; i++)
        expected.insert(expected.end(), {i * Factor + push[0], rows[i % 4 * 4] + push[3], extras[i], push[2]});
    EXPECT_THAT(Read<uint32_t>(out, expected.size()), ElementsAreArray(expected));
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters
// and digits.
struct IdCase {
    const char* name;
    Dispatch dispatch;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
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
    // Four records of four words for each invocation, so the buffer holds 16 words per invocation.
    const uint32_t records = 4 * extent[0] * extent[1] * extent[2];

    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    const VkBuffer out = MakeBufferOf(std::vector<uint32_t>(records * 4));
    const uint32_t push[] = {extent[0], extent[1], extent[2]};
    // The flag is set for all the cases, though just one has a base other than zero.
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
                    // Splits the index with x running fastest: 13 becomes {1, 1, 1}, since 1 + 1 *
                    // 4 + 1 * 8 = 13.
                    const std::array<uint32_t, 3> local = {index % 4, index / 4 % 2, index / 8};
                    std::array<uint32_t, 3> global{};
                    for (int k = 0; k < 3; k++)
                        global[k] = group[k] * Size[k] + local[k];
                    // Index 13 of group {1, 0, 2} in the 12 x 4 x 6 extent has the global id {5,
                    // 1, 5}, so its words start at 16 * (5 + 12 * (1 + 4 * 5)) = 4112.
                    const uint32_t at = 16 * (global[0] + extent[0] * (global[1] + extent[1] * global[2]));
                    // The last word of the first record is the index within the workgroup; the
                    // others end in their own number, 1 to 3. The group ids include the base,
                    // while the count in the last record doesn't.
                    const uint32_t values[] = {global[0],         global[1],         global[2],         index,
                                               local[0],          local[1],          local[2],          1,
                                               group[0],          group[1],          group[2],          2,
                                               dispatch.count[0], dispatch.count[1], dispatch.count[2], 3};
                    std::copy(std::begin(values), std::end(values), expected.begin() + at);
                }
    EXPECT_THAT(Read<uint32_t>(out, expected.size()), ElementsAreArray(expected));
}

// The case with a base is a direct dispatch, since Run would ignore the base of an indirect one.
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
    // All bits start set, so a result that was never written can't pass for one computed from a
    // zero read.
    const VkBuffer seen = MakeBufferOf(std::vector<uint32_t>(Invocations, 0xffffffff));
    const VkDescriptorSet set = MakeSet(setLayout);
    // Only 16 of the buffer's 64 bytes are described. Real data lies right behind them, so a
    // bounds check against the buffer or its memory, rather than the descriptor, gives itself
    // away.
    WriteBuffers(set, 0, StorageBuffer, {{windowBuffer, 0, InRange * 4}});
    WriteBuffers(set, 1, StorageBuffer, {{seen, 0, VK_WHOLE_SIZE}});
    Run(MakeComputePipeline({.shader = {"compute_bounds.comp"}, .layout = layout}), layout, {set}, {}, {}, {});

    std::vector<uint32_t> expectedSeen, expectedWindow = window;
    for (uint32_t i = 0; i < Invocations; i++) {
        // The read sees the value from before the program's own write: invocation 2 expects 42 + 1
        // = 43, and invocation 5, out of range, 0 + 1 = 1. In the window, word 2 becomes 102 while
        // word 5 keeps its 45.
        expectedSeen.push_back(i < InRange ? window[i] + 1 : 1);
        if (i < InRange) expectedWindow[i] = 100 + i;
    }
    EXPECT_THAT(Read<uint32_t>(seen, Invocations), ElementsAreArray(expectedSeen));
    EXPECT_THAT(Read<uint32_t>(windowBuffer, window.size()), ElementsAreArray(expectedWindow));
}

// A storage format as a plain model writes it: the class of its program, its channels, the bits of each, and their
// kind. A8B8G8R8 packed formats lie in memory as R8G8B8A8 do.
enum class Kind { Unorm, Snorm, Uint, Sint, Float };
struct StorageFormat {
    VkFormat format;
    Kind kind;
    // The bits are those of one channel, so a texel takes channels * bits / 8 bytes.
    uint32_t channels, bits;
};

// The test wants this table to equal the set of formats that the device allows in both tilings: an
// allowed format missing here stops it, and an entry that the device doesn't allow makes the final
// count differ.
constexpr StorageFormat StorageFormats[] = {
    {VK_FORMAT_R8G8B8A8_UNORM, Kind::Unorm, 4, 8},
    {VK_FORMAT_R8G8B8A8_SNORM, Kind::Snorm, 4, 8},
    {VK_FORMAT_R8G8B8A8_UINT, Kind::Uint, 4, 8},
    {VK_FORMAT_R8G8B8A8_SINT, Kind::Sint, 4, 8},
    {VK_FORMAT_A8B8G8R8_UNORM_PACK32, Kind::Unorm, 4, 8},
    {VK_FORMAT_A8B8G8R8_SNORM_PACK32, Kind::Snorm, 4, 8},
    {VK_FORMAT_A8B8G8R8_UINT_PACK32, Kind::Uint, 4, 8},
    {VK_FORMAT_A8B8G8R8_SINT_PACK32, Kind::Sint, 4, 8},
    {VK_FORMAT_R16G16B16A16_UINT, Kind::Uint, 4, 16},
    {VK_FORMAT_R16G16B16A16_SINT, Kind::Sint, 4, 16},
    {VK_FORMAT_R16G16B16A16_SFLOAT, Kind::Float, 4, 16},
    {VK_FORMAT_R32_UINT, Kind::Uint, 1, 32},
    {VK_FORMAT_R32_SINT, Kind::Sint, 1, 32},
    {VK_FORMAT_R32_SFLOAT, Kind::Float, 1, 32},
    {VK_FORMAT_R32G32_UINT, Kind::Uint, 2, 32},
    {VK_FORMAT_R32G32_SINT, Kind::Sint, 2, 32},
    {VK_FORMAT_R32G32_SFLOAT, Kind::Float, 2, 32},
    {VK_FORMAT_R32G32B32A32_UINT, Kind::Uint, 4, 32},
    {VK_FORMAT_R32G32B32A32_SINT, Kind::Sint, 4, 32},
    {VK_FORMAT_R32G32B32A32_SFLOAT, Kind::Float, 4, 32},
};

// Values that each format holds exactly, or rounds without a tie: a texel's component c, as the program gives it
// (float bits or an integer), and the code that the format keeps for it.
uint32_t ShaderValue(const StorageFormat& f, uint32_t texel, uint32_t c)
{
    // k runs from 0 to 8, which spreads Unorm over 0 to 1 and the signed kinds over -1 to 1. Texel
    // 1, component 2 has k = 11 % 9 = 2, so it gives 0.25 as Unorm and -0.5 as Snorm or Float.
    const uint32_t k = (texel * 5 + c * 3) % 9;
    switch (f.kind) {
    case Kind::Unorm: return std::bit_cast<uint32_t>(float(k) / 8);
    case Kind::Snorm:
    case Kind::Float: return std::bit_cast<uint32_t>(float(k) / 4 - 1);
    // A shift by 32 would be undefined, so 32-bit channels get a modulus of their own. With 8 bits
    // the values wrap: texel 10, component 0 gives 370 % 256 = 114.
    case Kind::Uint: return (texel * 37 + c * 11) % (f.bits == 32 ? 1000003u : (1u << f.bits));
    // Centres the values on zero within half of the type's range, -64 to 63 for 8 bits: texel 5,
    // component 0 gives 185 % 128 - 64 = -7.
    case Kind::Sint: return uint32_t(int32_t((texel * 37 + c * 11) % (1u << (f.bits - 1))) - (1 << (f.bits - 2)));
    }
    return 0;
}

// Converts by moving the fields, without rounding, so the value must be zero or a normal half that
// fits in ten mantissa bits. What ShaderValue produces does; infinities, NaNs and subnormal halves
// would come out wrong.
uint32_t HalfOf(float value)
{
    // Zero has an exponent field of 0, from which the rebias below would wrap around.
    if (value == 0) return std::signbit(value) ? 0x8000 : 0;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // 112 is the difference of the exponent biases, 127 and 15. For -0.5 the sign gives 0x8000 and
    // the exponent 126 - 112 = 14 gives 0x3800, together 0xB800.
    return (bits >> 16 & 0x8000) | (((bits >> 23 & 0xff) - 112) << 10) | (bits >> 13 & 0x3ff);
}

// Turns what the program writes into the bits that the format stores for one channel. For the
// integer kinds v is just a reinterpretation that goes unread.
uint32_t Code(const StorageFormat& f, uint32_t value)
{
    const float v = std::bit_cast<float>(value);
    const uint32_t mask = f.bits == 32 ? ~0u : (1u << f.bits) - 1;
    switch (f.kind) {
    case Kind::Unorm: return uint32_t(std::lround(v * float(mask)));
    // The scale is 127 for 8 bits, so -1 becomes -127, and the mask cuts that to the stored byte
    // 0x81.
    case Kind::Snorm: return uint32_t(std::lround(v * float(mask >> 1))) & mask;
    case Kind::Float: return f.bits == 16 ? HalfOf(v) : value;
    default: return value & mask;
    }
}

VkImageMemoryBarrier ImageBarrier(VkImage image, VkImageLayout from, VkImageLayout to)
{
    // Covers mip level 0 and layer 0 of a colour image and keeps it in its queue family. Making
    // earlier writes available to later reads and writes lets it serve both before the dispatch
    // and between the dispatch and the copy.
    return {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
            .oldLayout = from,
            .newLayout = to,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
}

class StorageImageTest : public ComputeTableTest, public testing::WithParamInterface<VkImageTiling> {};

// Every format that the device allows for storage images in the tiling is in the table, and a program writes each
// texel of an 8 x 4 image of it; the image is read back by a copy, which the GPU's copy engine carries out.
TEST_P(StorageImageTest, EveryAllowedFormatTakesTheTexelsThatTheProgramWrites)
{
    constexpr uint32_t Width = 8, Height = 4;
    const VkImageTiling tiling = GetParam();
    const VkDescriptorSetLayout setLayout =
        MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE), Binding(1, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    // One pipeline per program, made when a format first needs it and then shared by later
    // formats.
    std::map<Kind, VkPipeline> pipelines;
    uint32_t tested = 0;
    // Walks the core format numbers and leaves out 0, VK_FORMAT_UNDEFINED. Formats with the large
    // numbers of extensions aren't visited.
    for (uint32_t code = 1; code <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK; code++) {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, VkFormat(code), &properties);
        const VkFormatFeatureFlags features =
            tiling == VK_IMAGE_TILING_LINEAR ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
        if ((features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) == 0) continue;
        const auto found = std::ranges::find(StorageFormats, VkFormat(code), &StorageFormat::format);
        // The assertion leaves the test before a missing entry could be dereferenced below.
        ASSERT_NE(found, std::end(StorageFormats)) << "format " << code << " is allowed for storage, not modelled";
        const StorageFormat& f = *found;
        SCOPED_TRACE(testing::Message() << "format " << code);
        // Normalised and float formats share the float program, because the conversion to the
        // stored form happens when the texel is written.
        const Kind program = f.kind == Kind::Uint || f.kind == Kind::Sint ? f.kind : Kind::Float;
        if (!pipelines.contains(program)) {
            const char* name = program == Kind::Uint   ? "compute_image_store_uint.comp"
                               : program == Kind::Sint ? "compute_image_store_sint.comp"
                                                       : "compute_image_store_float.comp";
            pipelines[program] = MakeComputePipeline({.shader = {name}, .layout = layout});
        }

        // Four components per texel whatever the format has, so one input layout serves all the
        // programs; the model below reads just the channels that exist.
        std::vector<uint32_t> values;
        for (uint32_t t = 0; t < Width * Height; t++)
            for (uint32_t c = 0; c < 4; c++)
                values.push_back(ShaderValue(f, t, c));
        const VkImage image = MakeImage({.format = f.format,
                                         .width = Width,
                                         .height = Height,
                                         .tiling = tiling,
                                         .usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT});
        const VkImageView view = MakeView(image);
        const uint32_t bytes = f.channels * f.bits / 8;
        const VkBuffer texels = MakeBufferOf(values);
        // The 0xcd filling makes texels that the copy didn't reach stand out from a stored zero.
        const VkBuffer readBack =
            MakeBufferOf(std::vector<uint8_t>(Width * Height * bytes, 0xcd), 0, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        const VkDescriptorSet set = MakeSet(setLayout);
        WriteImages(set, 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL}});
        WriteBuffers(set, 1, StorageBuffer, {{texels, 0, VK_WHOLE_SIZE}});

        const VkCommandBuffer commands = BeginPrimary();
        // The old layout UNDEFINED lets the driver discard the contents, which is fine because the
        // program writes all the texels.
        VkImageMemoryBarrier barrier = ImageBarrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        vkCmdBindPipeline(commands, Compute, pipelines[program]);
        vkCmdBindDescriptorSets(commands, Compute, layout, 0, 1, &set, 0, nullptr);
        vkCmdDispatch(commands, Width / 4, Height / 4, 1);
        // The layout stays the same; this barrier is here so that the copy sees the program's
        // writes.
        barrier = ImageBarrier(image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        // Row length and image height are left at zero, which means tightly packed rows in the
        // buffer, so the expected bytes need no padding.
        const VkBufferImageCopy region = {.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                          .imageExtent = {Width, Height, 1}};
        vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_GENERAL, readBack, 1, &region);
        EndAndRun(commands);

        std::vector<uint8_t> expected;
        for (uint32_t t = 0; t < Width * Height; t++)
            for (uint32_t c = 0; c < f.channels; c++)
                for (uint32_t b = 0; b < f.bits / 8; b++)
                    expected.push_back(uint8_t(Code(f, values[t * 4 + c]) >> (8 * b)));
        EXPECT_THAT(Read<uint8_t>(readBack, expected.size()), ElementsAreArray(expected));
        tested++;
    }
    EXPECT_EQ(tested, std::size(StorageFormats));
}

// An RGBA8 image read with a neighbour outside, atomics on an R32_UINT image (one outside), a texel buffer of
// R32_SFLOAT read and written past its range, and the sizes that the program reads.
TEST_F(ComputeTableTest, ImageReadsAtomicsAndTexelBuffersFollowTheModel)
{
    constexpr uint32_t Size = 4, Elements = 20;
    const VkDescriptorSetLayout setLayout =
        MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE), Binding(1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE),
                       Binding(2, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER), Binding(3, StorageBuffer)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    // Linear tiling gives the host a defined layout, so the test can write and read texels in
    // mapped memory without a copy.
    const ImageOptions options = {.width = Size,
                                  .height = Size,
                                  .tiling = VK_IMAGE_TILING_LINEAR,
                                  .usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
    ImageOptions counterOptions = options;
    counterOptions.format = VK_FORMAT_R32_UINT;
    counterOptions.width = 3;
    counterOptions.height = 2;
    const VkImage source = MakeImage(options), counters = MakeImage(counterOptions);
    // The row pitch may be larger than the texels of a row, so callers copy one row or texel at a
    // time and never the whole image at once.
    const auto rowOf = [&](VkImage image, uint32_t y) {
        const VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout where{};
        vkGetImageSubresourceLayout(m_device, image, &subresource, &where);
        return Bytes(image).data() + where.offset + y * where.rowPitch;
    };
    uint8_t texels[Size][Size][4];
    for (uint32_t y = 0; y < Size; y++)
        for (uint32_t x = 0; x < Size; x++) {
            for (uint32_t c = 0; c < 4; c++)
                texels[y][x][c] = uint8_t(y * 64 + x * 16 + c * 51);
            std::memcpy(rowOf(source, y) + x * 4, texels[y][x], 4);
        }
    uint32_t count[2][3] = {{0, 0, 20}, {100, 7, 0}};
    for (uint32_t y = 0; y < 2; y++)
        std::memcpy(rowOf(counters, y), count[y], sizeof(count[y]));
    // Eight elements lie behind the 20 that the view covers. Their -5 must survive, which shows
    // that a write past the view was dropped although memory exists there.
    std::vector<float> values(Elements + 8, -5.0f);
    for (uint32_t i = 0; i < Elements; i++)
        values[i] = float(i) * 0.5f;
    const VkBuffer valueBuffer = MakeBufferOf(values, 0, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
    const VkBufferView valueView = MakeBufferView(valueBuffer, VK_FORMAT_R32_SFLOAT, 0, Elements * 4);
    // Four sizes come first, then four floats for each of the 16 texels.
    const VkBuffer results = MakeBufferOf(std::vector<float>(4 + 16 * 4));

    const VkDescriptorSet set = MakeSet(setLayout);
    WriteImages(set, 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                {{VK_NULL_HANDLE, MakeView(source), VK_IMAGE_LAYOUT_GENERAL}});
    WriteImages(set, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                {{VK_NULL_HANDLE, MakeView(counters), VK_IMAGE_LAYOUT_GENERAL}});
    // Texel buffers are described by a view in pTexelBufferView, not by buffer or image info, so
    // this write is spelled out.
    const VkWriteDescriptorSet write = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                        .dstSet = set,
                                        .dstBinding = 2,
                                        .descriptorCount = 1,
                                        .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
                                        .pTexelBufferView = &valueView};
    vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
    WriteBuffers(set, 3, StorageBuffer, {{results, 0, VK_WHOLE_SIZE}});
    Run(MakeComputePipeline({.shader = {"compute_images.comp"}, .layout = layout}), layout, {set}, {}, {}, {});

    const std::vector<int32_t> sizes = Read<int32_t>(results, 4);
    EXPECT_THAT(sizes, ElementsAreArray({int32_t(Size), int32_t(Size), 3, int32_t(Elements)}));
    std::vector<float> expectedRead;
    for (uint32_t y = 0; y < Size; y++)
        for (uint32_t x = 0; x < Size; x++)
            for (uint32_t c = 0; c < 4; c++) {
                // The right-hand neighbour of the last column lies outside the image and counts as
                // zero. For component 1 of the first texel the sum is 67 / 255 + 2 * 51 / 255,
                // about 0.663.
                const float right = x + 1 < Size ? float(texels[y][x + 1][c]) / 255 : 0.0f;
                expectedRead.push_back(right + float(texels[y][x][c]) / 255 * 2);
            }
    // Skips the 16 bytes of the four sizes.
    const std::vector<float> read = Read<float>(results, 64, 16);
    for (size_t i = 0; i < read.size(); i++)
        EXPECT_NEAR(read[i], expectedRead[i], 1e-6) << i;
    for (uint32_t i = 0; i < 16; i++)
        count[1][i % 2] += i + 1;
    count[0][2] = 45;
    for (uint32_t y = 0; y < 2; y++) {
        std::vector<uint32_t> row(3);
        std::memcpy(row.data(), rowOf(counters, y), 12);
        // Whole rows are compared, so an atomic outside the image that strayed into one of the
        // untouched texels would show as well.
        EXPECT_THAT(row, ElementsAreArray(count[y])) << y;
    }
    std::vector<float> expectedValues = values;
    // Elements 16 to 19 held 8 to 9.5 and become 1, 2, 3 and 4, computed from elements 0 to 3.
    for (uint32_t i = 0; i < 4; i++)
        expectedValues[16 + i] = values[i] * 2 + 1;
    EXPECT_THAT(Read<float>(valueBuffer, values.size()), ElementsAreArray(expectedValues));
}

INSTANTIATE_TEST_SUITE_P(Tilings, StorageImageTest, testing::Values(VK_IMAGE_TILING_LINEAR, VK_IMAGE_TILING_OPTIMAL),
                         [](const auto& info) { return info.param == VK_IMAGE_TILING_LINEAR ? "Linear" : "Optimal"; });

} // namespace
