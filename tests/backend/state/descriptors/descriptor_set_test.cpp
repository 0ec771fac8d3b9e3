/*
 * Updates descriptor sets through the Vulkan entry points, then reads the set's host memory back
 * and compares it with the words expected for the buffers, views and samplers. EntryAt does the
 * reading: it picks the run of entries for a kind and a shader stage and takes one entry from it.
 * A randomised test mixes writes, copies and template updates and checks them against a simple
 * model, using the slots that the pipeline layout reports. The other tests cover textures and
 * samplers with and without bindless mode, and the reuse of pool memory for another descriptor
 * type.
 */
#include "backend/state/descriptors/descriptor_set.h"

#include "backend/state/resources/sampler.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "support/descriptor_fixture.h"

#include <map>
#include <random>

namespace {

constexpr VkDescriptorType Uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkShaderStageFlags Vs = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkShaderStageFlags Fs = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkBufferUsageFlags AnyUse = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                      VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                                      VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;

// The offset is in bytes, not entries, so a caller multiplies by the entry size: 24 for uniform
// buffers, 64 for textures and 16 for samplers.
template <typename T>
T EntryAt(VkDescriptorSet set, TavEntryKind kind, ZelShaderStage stage, size_t byteOffset)
{
    const auto& run = AsTav(*FromHandle(set)).RunOf(kind, stage);
    T entry = {};
    EXPECT_LE(byteOffset + sizeof(T), run.byteSize);
    std::memcpy(&entry, run.hostAddress + byteOffset, sizeof(T));
    return entry;
}

const TavTexSampler& WordsOf(VkSampler sampler) { return AsTav(FromHandle(sampler))->Words(); }
// Takes image views and buffer views alike, hence the auto parameter.
const TavView& ViewOf(auto view) { return AsTav(*FromHandle(view)); }

class DescriptorSetTest : public DescriptorDriverTest {
protected:
    // The count may exceed what is left of a binding on either side. Vulkan then carries on in the
    // next binding, and the model test relies on this.
    void Copy(VkDescriptorSet from, uint32_t fromBinding, uint32_t fromElement, VkDescriptorSet to, uint32_t toBinding,
              uint32_t toElement, uint32_t count) const
    {
        const VkCopyDescriptorSet copy = {VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET,
                                          nullptr,
                                          from,
                                          fromBinding,
                                          fromElement,
                                          to,
                                          toBinding,
                                          toElement,
                                          count};
        vkUpdateDescriptorSets(m_device, 0, nullptr, 1, &copy);
    }

    // The block is misaligned and has gaps.
    void WriteWithTemplate(VkDescriptorSet set, uint32_t binding, uint32_t element,
                           const std::vector<VkDescriptorBufferInfo>& infos)
    {
        // The last two numbers are the offset and the stride. An info takes 24 bytes on a 64-bit
        // platform, so a stride of 33 leaves 9 bytes between them: the infos start at bytes 3, 36,
        // 69 and so on. The memcpy below is needed because such addresses aren't aligned for the
        // struct.
        const VkDescriptorUpdateTemplateEntry entry = {binding, element, uint32_t(infos.size()), Uniform, 3, 33};
        std::vector<std::byte> block(entry.offset + infos.size() * entry.stride);
        for (size_t i = 0; i < infos.size(); i++)
            std::memcpy(&block[entry.offset + i * entry.stride], &infos[i], sizeof(infos[i]));

        auto info =
            VkStruct<VkDescriptorUpdateTemplateCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO);
        info.descriptorUpdateEntryCount = 1;
        info.pDescriptorUpdateEntries = &entry;
        const auto updateTemplate = Make(vkCreateDescriptorUpdateTemplate, vkDestroyDescriptorUpdateTemplate, info);
        vkUpdateDescriptorSetWithTemplate(m_device, set, updateTemplate, block.data());
    }
};

// The model is a flat array of descriptors in binding order, through which every update simply runs on.
TEST_F(DescriptorSetTest, UpdatesEndUpInTheSlotsThatTheCompilerWasTold)
{
    Open();
    constexpr uint32_t BufferSize = 16 * KiB, Descriptors = 24;
    const VkBuffer buffer = MakeBuffer(BufferSize, AnyUse);

    struct ModelSet {
        Bindings bindings;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        VkDescriptorSet set = VK_NULL_HANDLE;
        // Both arrays share the flat index: places says which descriptor it is in Vulkan's terms,
        // offsets where in the buffer it should point.
        std::vector<std::pair<uint32_t, uint32_t>> places = {}; // binding and element
        std::array<uint64_t, Descriptors> offsets = {};
    };
    // Both sets hold 24 descriptors, as 3 + 17 + 4 and as 12 + 12, so a run of updates crosses
    // bindings at different points in each. The bindings are listed out of order, and binding 7 is
    // empty, so updates have to skip it.
    ModelSet sets[] = {
        {{Binding(3000, Uniform, 4, Vs | Fs), Binding(7, Uniform, 0), Binding(9, Uniform, 17, Vs | Fs),
          Binding(2, Uniform, 3, Vs | Fs)}},
        {{Binding(1, Uniform, 12, Fs | VK_SHADER_STAGE_COMPUTE_BIT),
          Binding(0, Uniform, 12, Fs | VK_SHADER_STAGE_COMPUTE_BIT)}},
    };
    for (ModelSet& model : sets) {
        model.layout = MakeSetLayout(model.bindings);
        model.set = MakeSet(model.layout);
        for (const VkDescriptorSetLayoutBinding& binding : model.bindings) {
            for (uint32_t element = 0; element < binding.descriptorCount; element++)
                model.places.emplace_back(binding.binding, element);
        }
        // Sorting by binding, then element, gives the order in which updates run on. In the first
        // set, index 3 is element 0 of binding 9 and index 20 is element 0 of binding 3000.
        std::sort(model.places.begin(), model.places.end());
        // One write fills the whole set with offset 0, which matches the zeroed offsets. Without
        // it, the first rounds would copy from and check descriptors that nobody had written.
        WriteBuffers(model.set, model.places[0].first, Uniform, {Descriptors, {buffer, 0, VK_WHOLE_SIZE}});
    }

    // The fixed seed gives the same sequence in each run, so the round named in a failure can be
    // reproduced.
    std::mt19937 random(1);
    const auto below = [&random](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
    for (uint32_t round = 0; round < 120; round++) {
        ModelSet &to = sets[round % 2], &from = sets[1 - round % 2];
        // The start is drawn after the count so that the range stays inside the set: a count of 24
        // allows only 0, a count of 20 allows 0 to 4.
        const uint32_t count = 1 + below(Descriptors), first = below(Descriptors - count + 1);
        const auto [binding, element] = to.places[first];

        // The kind of update repeats every three rounds and the destination every two, so six
        // rounds cover each pairing and 120 rounds cover it 20 times.
        if (round % 3 == 0) {
            const uint32_t source = below(Descriptors - count + 1);
            // The source is the other set, whose bindings are split differently and partly visible
            // to other stages, so the copy can't assume equal layouts.
            Copy(from.set, from.places[source].first, from.places[source].second, to.set, binding, element, count);
            std::copy_n(&from.offsets[source], count, &to.offsets[first]);
        } else {
            std::vector<VkDescriptorBufferInfo> infos;
            for (uint32_t i = 0; i < count; i++) {
                to.offsets[first + i] = below(BufferSize / 64) * 64;
                infos.push_back({buffer, to.offsets[first + i], below(2) ? VK_WHOLE_SIZE : BufferSize});
            }
            round % 3 == 1 ? WriteBuffers(to.set, binding, Uniform, infos, element)
                           : WriteWithTemplate(to.set, binding, element, infos);
        }

        const std::map<uint32_t, ZelShaderStage> stages = {
            {0x01, ZelShaderStageVertex}, {0x10, ZelShaderStageFragment}, {0x20, ZelShaderStageCompute}};
        // The slots come from the layout that the compiler is given, not from a rule repeated
        // here, so the check fails if the set and the compiler disagree.
        const ZELC_BIND_GROUP_INFO& told = FromHandle(MakePipelineLayout({to.layout}))->BindGroupInfo();
        // One element for each stage of each binding that isn't empty: 3 bindings in 2 stages make
        // 6 for the first set, 2 in 2 make 4 for the second.
        ASSERT_EQ(told.elementCount, round % 2 ? 4u : 6u);
        for (const ZELC_BIND_GROUP_ELEMENT& slots : std::span(told.elements, told.elementCount)) {
            // Turns the binding back into its flat index. Binding 9 starts at 3, so its element i
            // is compared with offsets[3 + i].
            const auto start = std::find(to.places.begin(), to.places.end(), std::pair(slots.binding, 0u));
            for (uint32_t i = 0; i < slots.descriptorCount; i++) {
                const uint64_t offset = to.offsets[static_cast<size_t>(start - to.places.begin()) + i];
                using Words = std::array<uint64_t, 3>;
                // The words are the address, 0 and the size left behind the offset. An offset of
                // 1024 leaves 16384 - 1024 = 15360 bytes, whichever of the two ranges was written.
                // Descriptors that this round didn't touch are checked too.
                ASSERT_EQ(EntryAt<Words>(to.set, TavEntryUniform, stages.at(slots.stageMask), 24 * (slots.slot + i)),
                          (Words{FromHandle(buffer)->GpuAddress() + offset, 0, BufferSize - offset}))
                    << "round " << round;
            }
        }
    }
}

TEST_F(DescriptorSetTest, TexturesAndSamplersHaveACopyForEachStageUnlessBindless)
{
    for (const bool bindless : {false, true}) {
        Open({.settings = {{"BindlessMode", bindless ? "9" : "0"}}});
        const VkSampler nearest = MakeSampler(), linear = MakeSampler(VK_FILTER_LINEAR);
        const VkImageView view = MakeView(MakeImage({}));
        const VkBufferView texels = MakeBufferView(MakeBuffer(KiB, AnyUse), VK_FORMAT_R32_UINT);
        constexpr VkDescriptorType Combined = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

        // Textures and samplers are numbered separately, in binding order. Bindings 1, 2 and 3
        // take texture entries 0, 1 and 2, while bindings 0, 2 and 3 take the sampler entries.
        // Binding 0 is never written, so its sampler has to come from the layout.
        const VkDescriptorSet set = MakeSet(MakeSetLayout({
            Binding(0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, Fs, &linear),
            Binding(1, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1, Fs),
            Binding(2, Combined, 1, Vs | Fs),
            Binding(3, Combined, 1, Fs, &linear),
        }));
        WriteImages(set, 2, Combined, {{nearest, view, {}}});
        // Must follow the write to binding 2. The copy brings over the view, but binding 3 keeps
        // its own linear sampler instead of the nearest one.
        Copy(set, 2, 0, set, 3, 0, 1);
        VkWriteDescriptorSet write =
            WriteOf(set, 1, 0, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, std::span<VkDescriptorImageInfo>());
        // The span of images is empty because texel buffers use another pointer, so the count is
        // set by hand.
        write.descriptorCount = 1;
        write.pTexelBufferView = &texels;
        vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);

        // With bindless mode the vertex stage is asked even for bindings that only the fragment
        // stage sees, which shows that one run holds them all.
        const ZelShaderStage stage = bindless ? ZelShaderStageVertex : ZelShaderStageFragment;
        EXPECT_EQ(EntryAt<TavTexMemObj>(set, TavEntryTexture, stage, 0), ViewOf(texels).BufferDesc().texture);
        EXPECT_EQ(EntryAt<TavTexMemObj>(set, TavEntryTexture, stage, 64), *ViewOf(view).TextureDesc());
        EXPECT_EQ(EntryAt<TavTexMemObj>(set, TavEntryTexture, stage, 128), *ViewOf(view).TextureDesc());
        EXPECT_EQ(EntryAt<TavTexSampler>(set, TavEntrySampler, stage, 0), WordsOf(linear));
        EXPECT_EQ(EntryAt<TavTexSampler>(set, TavEntrySampler, stage, 16), WordsOf(nearest));
        EXPECT_EQ(EntryAt<TavTexSampler>(set, TavEntrySampler, stage, 32), WordsOf(linear)) << "it is immutable";

        const TavDescriptorSet& hwSet = AsTav(*FromHandle(set));
        EXPECT_EQ(hwSet.Content(), 0x9u);
        // Without bindless mode the vertex stage gets an entry for binding 2 alone, the only one
        // it can see.
        EXPECT_EQ(hwSet.RunOf(TavEntryTexture, ZelShaderStageVertex).entryCount, bindless ? 3u : 1u);
        EXPECT_EQ(hwSet.RunOf(TavEntryTexture, ZelShaderStageVertex).gpuAddress != 0, bindless);
    }
}

TEST_F(DescriptorSetTest, AStorageBufferKeepsNothingOfTheImageThatHadItsEntry)
{
    Open();
    constexpr VkDescriptorType Image = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, Buffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    const VkDescriptorPool pool = MakeDescriptorPool({{Image, 1}});
    const VkImageView view = MakeView(MakeImage({.levels = 2, .usage = VK_IMAGE_USAGE_STORAGE_BIT}), {.baseLevel = 1});
    WriteImages(MakeSet(MakeSetLayout({Binding(0, Image)}), pool), 0, Image, {{VK_NULL_HANDLE, view, {}}});
    // Frees the set but keeps the pool, so the next set can be given the entry that the image
    // filled.
    ASSERT_VK(vkResetDescriptorPool(m_device, pool, 0));

    // The layout goes first, as Vulkan allows.
    const Bindings bindings = {Binding(0, Buffer)};
    const auto info = SetLayoutInfo(bindings);
    VkDescriptorSetLayout layout;
    // Created directly, because the test destroys it itself before the buffer is written.
    ASSERT_VK(vkCreateDescriptorSetLayout(m_device, &info, nullptr, &layout));
    const VkDescriptorSet set = MakeSet(layout, pool);
    vkDestroyDescriptorSetLayout(m_device, layout, nullptr);

    const VkBuffer buffer = MakeBuffer(MiB, AnyUse);
    WriteBuffers(set, 0, Buffer, {{buffer, 256, 0x12340}});
    using Words = std::array<uint64_t, 5>;
    // The range sits 16 bits up in the third word, so 0x12340 becomes 0x123400000, and the fourth
    // holds the address with the offset of 256 added. The zeros matter just as much: a word left
    // over from the image would show up there.
    EXPECT_EQ(EntryAt<Words>(set, TavEntryStorage, ZelShaderStageCompute, 0),
              (Words{0, 0, 0x12340ull << 16, FromHandle(buffer)->GpuAddress() + 256, 0}));
    EXPECT_EQ(AsTav(*FromHandle(set)).Content(), 0x4u);
}

} // namespace
