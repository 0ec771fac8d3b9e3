/*
 * Checks how a pipeline layout flattens its descriptor set layouts into the element array that the
 * shader compiler reads, and how slots are numbered on the way. The fixture builds the set layouts
 * and the pipeline layout through the driver, then returns the object behind the handle, so that a
 * test can read its bind group info, totals and hash. Most expectations are tables of raw numbers
 * compared through Elements(). A test has to call Open() before it makes a layout, because the
 * helpers work on the opened device.
 */
#include "backend/state/descriptors/pipeline_layout.h"

#include "support/descriptor_fixture.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;

constexpr VkShaderStageFlags Vs = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkShaderStageFlags Fs = VK_SHADER_STAGE_FRAGMENT_BIT;

// The first 32 bytes of an element: stages, set, resource kind, count, binding, slot type, slot, array-length index.
using Element = std::array<uint32_t, 8>;

class PipelineLayoutTest : public DescriptorDriverTest {
protected:
    const ZelPipelineLayout& LayoutOf(const std::vector<Bindings>& sets)
    {
        std::vector<VkDescriptorSetLayout> layouts;
        for (const Bindings& bindings : sets)
            layouts.push_back(MakeSetLayout(bindings));
        return *FromHandle(MakePipelineLayout(layouts));
    }

    // Copies the leading 32 bytes of each element, so that expectations can be plain number
    // tables. The ycbcrConstants pointer lies outside that range and needs a check of its own.
    static std::vector<Element> Elements(const ZelPipelineLayout& layout)
    {
        std::vector<Element> elements(layout.BindGroupInfo().elementCount);
        for (size_t i = 0; i < elements.size(); i++)
            std::memcpy(&elements[i], &layout.BindGroupInfo().elements[i], sizeof(Element));
        return elements;
    }

    const ZelPipelineLayout& LayoutWithConversion(VkSamplerYcbcrRange range)
    {
        ZelSamplerYCbCrConversion* conversion = MakeObject<ZelSamplerYCbCrConversion>({
            .device = &Device(),
            .parameters = {.format = ZPX_FORMAT_P010,
                           .model = VK_SAMPLER_YCBCR_MODEL_CONVERSION_YCBCR_709,
                           .range = range},
        });
        ZelSampler* converting = MakeObject<ZelSampler>({.device = &Device(), .state = {.conversion = conversion}});
        // A binding with immutable samplers needs one handle per descriptor, so the three entries
        // match the count of 3 below. With the converting sampler in the middle, a shifted index
        // shows.
        const VkSampler samplers[] = {MakeSampler(), ToHandle<VkSampler>(converting), MakeSampler()};
        return LayoutOf({{Binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3, Fs, samplers)}});
    }
};

// A binding becomes one element per stage among vertex, fragment and compute; the two geometry
// bindings leave none. Slots go on from set to set, counted per stage and slot type, except for
// storage, whose count the stages share: the fragment storage image takes slots 0 to 2, so the
// buffer with 21 descriptors starts at 3 in the vertex stage too, and the next vertex buffer at 3
// + 21 = 24.
TEST_F(PipelineLayoutTest, SlotsCountOnThroughTheSetsForEachStageButStorageForAll)
{
    Open();
    const ZelPipelineLayout& layout = LayoutOf({
        {Binding(5000, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2, Vs | Fs),
         Binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, Fs),
         Binding(2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3, Fs),
         Binding(3, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 9, VK_SHADER_STAGE_GEOMETRY_BIT),
         Binding(4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 9, VK_SHADER_STAGE_GEOMETRY_BIT)},
        {},
        {Binding(0, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 1, Fs),
         Binding(~0u, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 21, VK_SHADER_STAGE_ALL),
         Binding(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, Vs), Binding(3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, Vs),
         Binding(4, VK_DESCRIPTOR_TYPE_SAMPLER, 1, Vs | Fs)},
    });
    // A combined image sampler takes two elements, an image of slot type 0 and a sampler of slot
    // type 1. The input attachment shares slot type 0 with it, hence its slot 1 in the fragment
    // stage.
    const std::vector<Element> expected = {
        {0x01, 0, 2, 2, 5000, 2, 0, 0}, {0x10, 0, 2, 2, 5000, 2, 0, 0}, {0x10, 0, 7, 1, 1, 0, 0, 0},
        {0x10, 0, 7, 1, 1, 1, 0, 0},    {0x10, 0, 5, 3, 2, 3, 0, 0},    {0x10, 2, 8, 1, 0, 0, 1, 0},
        {0x01, 2, 4, 21, ~0u, 3, 3, 3}, {0x10, 2, 4, 21, ~0u, 3, 3, 3}, {0x20, 2, 4, 21, ~0u, 3, 3, 3},
        {0x01, 2, 4, 1, 2, 3, 24, 0},   {0x01, 2, 2, 1, 3, 2, 2, 0},    {0x01, 2, 1, 1, 4, 1, 0, 0},
        {0x10, 2, 1, 1, 4, 1, 1, 0},
    };
    EXPECT_EQ(Elements(layout), expected);
    // Two uniform buffers in the vertex stage, the same two in the fragment stage and one more in
    // the vertex stage: 2 + 2 + 1.
    EXPECT_EQ(layout.TypeTotal(ZelDescriptorTypeUniformBuffer), 5u);
    EXPECT_EQ(layout.StageTotal(ZelShaderStageVertex), 4u);
    EXPECT_EQ(AsTav(layout).BlockSize(ZelShaderStageFragment), 2 * 64 + 2 * 16u);
    EXPECT_EQ(LayoutOf({}).BindGroupHash(), 0u);
}

TEST_F(PipelineLayoutTest, BindlessSlotsAreSharedByTheStagesAndStartAgainInEachSet)
{
    Open({.settings = {{"BindlessMode", "9"}}});
    const Bindings bindings = {Binding(0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2),
                               Binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, Fs)};
    // One element now carries the whole stage mask, 0x31, instead of one element per stage. The
    // fragment image gets slot 2, after the two images that the stages share, and the second set
    // repeats the same slots.
    const ZelPipelineLayout& layout = LayoutOf({bindings, bindings});
    const std::vector<Element> expected = {
        {0x31, 0, 0, 2, 0, 0, 0, 0}, {0x10, 0, 7, 1, 1, 0, 2, 0}, {0x10, 0, 7, 1, 1, 1, 0, 0},
        {0x31, 1, 0, 2, 0, 0, 0, 0}, {0x10, 1, 7, 1, 1, 0, 2, 0}, {0x10, 1, 7, 1, 1, 1, 0, 0},
    };
    EXPECT_EQ(Elements(layout), expected);
    EXPECT_EQ(layout.BindGroupInfo().flags, 3u);
}

TEST_F(PipelineLayoutTest, KeepsItsFirstPushLayoutAliveAndRefusesAFifthSet)
{
    Open();
    constexpr auto Push = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    const Bindings bindings = {Binding(7, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)};
    const auto pushInfo = SetLayoutInfo(bindings, Push);
    VkDescriptorSetLayout push = VK_NULL_HANDLE;
    ASSERT_VK(vkCreateDescriptorSetLayout(m_device, &pushInfo, nullptr, &push));

    // One set more than a layout accepts; the refusal comes back as an out-of-memory error.
    const std::vector tooMany(5, push);
    const auto info = PipelineLayoutInfo(tooMany);
    VkPipelineLayout layout = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreatePipelineLayout(m_device, &info, nullptr, &layout), VK_ERROR_OUT_OF_HOST_MEMORY);

    // The layout needs its own hold on the push set layout, since the handle is destroyed before
    // the lookup. Of the two push layouts the first alone has binding 7, so finding it also proves
    // which one was kept.
    layout = MakePipelineLayout({MakeSetLayout({}), push, MakeSetLayout({}, Push)});
    vkDestroyDescriptorSetLayout(m_device, push, nullptr);
    EXPECT_EQ(FromHandle(layout)->PushDescriptorLayout()->IndexOf(7), 0u);
}

TEST_F(PipelineLayoutTest, ConversionsReachTheCompilerAndTheHash)
{
    Open();
    const ZelPipelineLayout& narrow = LayoutWithConversion(VK_SAMPLER_YCBCR_RANGE_ITU_NARROW);
    const ZELC_BIND_GROUP_ELEMENT* elements = narrow.BindGroupInfo().elements;
    // Element 0 is the image half of the binding and has no constants. Element 1, the sampler
    // half, has one entry per array index, zero where the sampler has no conversion.
    EXPECT_EQ(elements[0].ycbcrConstants, nullptr);
    EXPECT_THAT(std::vector(elements[1].ycbcrConstants, elements[1].ycbcrConstants + 3),
                ElementsAre(FieldsAre(0, 0, 0), FieldsAre(2, 2, 1), FieldsAre(0, 0, 0)));

    // The second narrow layout is built from a conversion and samplers of its own, so equal hashes
    // mean that values and not object addresses are hashed. A different range alone must change
    // the result.
    EXPECT_EQ(narrow.BindGroupHash(), LayoutWithConversion(VK_SAMPLER_YCBCR_RANGE_ITU_NARROW).BindGroupHash());
    EXPECT_NE(narrow.BindGroupHash(), LayoutWithConversion(VK_SAMPLER_YCBCR_RANGE_ITU_FULL).BindGroupHash());
}

} // namespace
