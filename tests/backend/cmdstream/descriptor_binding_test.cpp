// What the GPU is told of bound and pushed descriptors. The draw and dispatch streams are run by themselves.

#include "backend/cmdstream/command_buffer.h"
#include "backend/state/resources/sampler.h"
#include "backend/state/shaders/program.h"
#include "compiler/control.h"
#include "core/objects/pipelines/pipeline.h"
#include "device/gpu_adapter.h"
#include "support/pipeline_fixture.h"

#include <utility>

namespace {

using testing::ElementsAre;
using Addresses = std::vector<uint64_t>;

constexpr VkDescriptorType Uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType DynamicUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
constexpr VkDescriptorType Storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType DynamicStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
constexpr VkDescriptorType Combined = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkPipelineBindPoint Compute = VK_PIPELINE_BIND_POINT_COMPUTE;

// The state blocks that a load-state packet names: uniform buffers of the graphics stages and of compute, and compute's
// storage.
constexpr uint32_t GraphicsUniformBlock = 6;
constexpr uint32_t ComputeUniformBlock = 7;
constexpr uint32_t ComputeStorageBlock = 15;

template <typename T>
T Read(uint64_t address)
{
    T value = {};
    EXPECT_TRUE(KrnControl::ReadMemory(address, &value, sizeof(value)));
    return value;
}

// The load-state packets that the GPU ran into one state block, in order.
std::vector<GpuPacket> LoadsInto(const GpuRecorder& recorder, uint32_t block)
{
    std::vector<GpuPacket> loads = recorder.Packets(Pm4OpLoadState);
    std::erase_if(loads, [&](const GpuPacket& load) { return GetField<18, 21>(load.payload[0]) != block; });
    return loads;
}

// The state at one dispatch.
struct Loaded {
    Addresses uniforms = Addresses(16);
    Addresses storage = Addresses(64);
    std::vector<std::array<uint32_t, 4>> storageDescriptors = std::vector<std::array<uint32_t, 4>>(64);
    Addresses storageSizes = Addresses(64);
    GpuRegisters registers = {};
};

class DescriptorBindingTest : public PipelineDriverTest {
protected:
    void Start(const SettingValues& settings = {})
    {
        Open({.settings = settings});
        m_buffer = MakeBuffer(64 * KiB, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                            VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT);
        m_base = FromHandle(m_buffer)->GpuAddress();
        m_sampler = MakeSampler(VK_FILTER_LINEAR);
        m_commands = BeginPrimary();
    }

    // The shader's set is declared out of order. Set 0 puts one slot of each kind before it.
    VkDescriptorSetLayout ShaderSetLayout(bool dynamic, VkDescriptorSetLayoutCreateFlags flags = 0)
    {
        return MakeSetLayout({Binding(2, Combined), Binding(1, dynamic ? DynamicStorage : Storage),
                              Binding(0, dynamic ? DynamicUniform : Uniform)},
                             flags);
    }

    VkPipelineLayout BindPipelineFor(VkDescriptorSetLayout setLayout, VkPipelineCreateFlags flags = 0)
    {
        const VkPipelineLayout layout = MakePipelineLayout(
            {MakeSetLayout({Binding(0, Uniform), Binding(1, Storage), Binding(2, Combined)}), setLayout});
        m_pipeline = MakeComputePipeline({.shader = {"buffers.comp"}, .layout = layout, .flags = flags});
        vkCmdBindPipeline(m_commands, Compute, m_pipeline);
        return layout;
    }

    VkDescriptorSet FilledSet(VkDescriptorSetLayout layout, bool dynamic, VkDeviceSize storageRange = KiB)
    {
        const VkDescriptorSet set = MakeSet(layout);
        WriteBuffers(set, 0, dynamic ? DynamicUniform : Uniform, {{m_buffer, 0x100, 16}});
        WriteBuffers(set, 1, dynamic ? DynamicStorage : Storage, {{m_buffer, 0x200, storageRange}});
        WriteImages(set, 2, Combined, {{m_sampler, MakeView(MakeImage({})), {}}});
        return set;
    }

    // A set of the graphics tests' layout {uniform buffer, texture with its sampler}: 16 bytes of the buffer at
    // `offset`, and a texture of its own.
    VkDescriptorSet BufferAndTextureSet(VkDescriptorSetLayout layout, VkDeviceSize offset = 0x100)
    {
        const VkDescriptorSet set = MakeSet(layout);
        WriteBuffers(set, 0, Uniform, {{m_buffer, offset, 16}});
        WriteImages(set, 1, Combined, {{m_sampler, MakeView(MakeImage({})), {}}});
        return set;
    }

    // A pass of one colour attachment and one subpass, and a layout of one set of that kind, with such a set.
    struct OneSetScene {
        RenderTarget target;
        VkPipelineLayout layout;
        VkDescriptorSet set;
    };
    OneSetScene StartOneSetScene()
    {
        Start({{"RenderMode", "0"}});
        RenderTarget target = MakeTarget({.attachments = {{}}, .subpasses = {{.colors = {0}}}});
        const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, Uniform), Binding(1, Combined)});
        const VkPipelineLayout layout = MakePipelineLayout({setLayout});
        return {std::move(target), layout, BufferAndTextureSet(setLayout)};
    }

    void Bind(VkPipelineLayout layout, VkDescriptorSet set, const std::vector<uint32_t>& offsets = {},
              VkPipelineBindPoint bindPoint = Compute) const
    {
        vkCmdBindDescriptorSets(m_commands, bindPoint, layout, 1, 1, &set, uint32_t(offsets.size()), offsets.data());
    }

    static void RunStream(ZelManagedBuf& stream)
    {
        stream.ConfirmEntries();
        TestGpu gpu;
        for (const ZelBufferDesc* chunk : stream.GetChainBufDescList().Items<ZelBufferDesc>())
            gpu.Run(chunk->ConfirmedWords());
    }

    std::vector<Loaded> RunDispatches() const
    {
        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->AsyncStream());

        std::vector<Loaded> states;
        Loaded state;
        for (const GpuPacket& packet : recorder.Packets()) {
            if (packet.isRegisterWrite) continue;
            if (packet.code == Pm4OpDispatch || packet.code == Pm4OpDispatchIndirect) {
                state.registers = recorder.Dispatches().at(states.size()).registers;
                states.push_back(state);
            }
            if (packet.code != Pm4OpLoadState) continue;
            const uint32_t block = GetField<18, 21>(packet.payload[0]);
            const auto into = [&](auto& values) {
                std::memcpy(values.data(), &packet.payload[3], (packet.payload.size() - 3) * sizeof(uint32_t));
            };
            if (block == ComputeUniformBlock && packet.payload[1] == 2) into(state.uniforms);
            if (block != ComputeStorageBlock) continue;
            if (packet.payload[1] == 0) into(state.storageDescriptors);
            if (packet.payload[1] == 1) into(state.storageSizes);
            if (packet.payload[1] == 2) into(state.storage);
        }
        return states;
    }

    // Where slot 1's uniform and storage buffers start in the buffer, dispatch by dispatch.
    Addresses DispatchOffsets() const
    {
        Addresses offsets;
        for (const Loaded& state : RunDispatches())
            offsets.insert(offsets.end(), {state.uniforms[1] - m_base, state.storage[1] - m_base});
        return offsets;
    }

    template <typename T>
    T NamedConstant(const Loaded& state, ZelcNamedConstantId kind) const
    {
        const auto& entries = FromHandle(m_pipeline)->Program()->NamedConstants(ZelHwShaderCompute).entries;
        const ZelNamedConstEntry* entry = std::ranges::find(entries, kind, &ZelNamedConstEntry::kind);
        if (entry == entries.end()) throw std::runtime_error("the shader has no such constant");
        return Read<T>(state.uniforms[14] + entry->offset);
    }

    // From now on, while `*when` holds (always without it), the compiler gives each vertex shader one named constant:
    // the first vertex, at the start of its block.
    void NameTheFirstVertex(const bool* when = nullptr)
    {
        m_firstVertex.symbol.constantId = &m_firstVertex.id;
        m_firstVertex.symbol.placement = &m_firstVertex.placement;
        CompilerControl::OverrideMetadata([this, when](ZELC_LINKPROGRAM_RESULT& link) {
            if (when && !*when) return;
            for (ZELC_METADATA_SHADER* shader : std::span(link.shaders, link.shaderCount)) {
                if (shader->hardware->type != ZelcShaderVertex) continue;
                shader->namedConstants = &m_firstVertex.symbol;
                shader->namedConstantCount = 1;
            }
        });
    }

    VkBuffer m_buffer = VK_NULL_HANDLE;
    uint64_t m_base = 0;
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
    // These programs sample textures and read cube-array images, which the stand-in GPU's dispatches cannot yet: the
    // tests judge the words that reach each dispatch.
    GpuSkipAllowance m_unrunnable{{"samplers and sampled images", "capability ImageCubeArray"}};
    struct {
        uint32_t id = ZelcNamedFirstVertex;
        ZelcSymbolPlacement placement = {{}, 0, 4};
        ZelcSymbol symbol = {};
    } m_firstVertex;
};

TEST_F(DescriptorBindingTest, DynamicOffsetsReachTheirOwnBuffersAndNoOthers)
{
    Start();
    const VkDescriptorSetLayout dynamic = ShaderSetLayout(true), plain = ShaderSetLayout(false);
    const VkDescriptorSet set = FilledSet(dynamic, true);
    const VkPipelineLayout layout = BindPipelineFor(dynamic);

    Bind(layout, set, {0x1000, 0x2000});
    Bind(layout, set, {0x7000, 0x7000}, VK_PIPELINE_BIND_POINT_GRAPHICS);
    vkCmdDispatch(m_commands, 1, 1, 1);
    Bind(layout, set, {0x3000, 0x4000});
    vkCmdDispatch(m_commands, 1, 1, 1);
    Bind(BindPipelineFor(plain), FilledSet(plain, false));
    vkCmdDispatch(m_commands, 1, 1, 1);

    EXPECT_THAT(DispatchOffsets(), ElementsAre(0x1100, 0x2200, 0x3100, 0x4200, 0x100, 0x200));
}

// Whether offsets are stored is known for each bind point: graphics has never had any here.
TEST_F(DescriptorBindingTest, APlainSetClearsTheOffsetsOfItsOwnBindPoint)
{
    Start();
    const VkDescriptorSetLayout dynamic = ShaderSetLayout(true), plain = ShaderSetLayout(false);
    Bind(BindPipelineFor(dynamic), FilledSet(dynamic, true), {0x3000, 0x4000});
    vkCmdDispatch(m_commands, 1, 1, 1);
    Bind(BindPipelineFor(plain), FilledSet(plain, false));
    vkCmdDispatch(m_commands, 1, 1, 1);

    EXPECT_THAT(DispatchOffsets(), ElementsAre(0x3100, 0x4200, 0x100, 0x200));
}

TEST_F(DescriptorBindingTest, NamedConstantsFollowTheBuffersAndTheDispatch)
{
    Start();
    const VkDescriptorSetLayout setLayout = ShaderSetLayout(false);
    const VkPipelineLayout layout = BindPipelineFor(setLayout);
    const uint32_t indirect[] = {4, 5, 6};
    std::memcpy(&Bytes(m_buffer)[32], indirect, sizeof(indirect));

    Bind(layout, FilledSet(setLayout, false, 16 + 10 * 16));
    vkCmdDispatch(m_commands, 1, 2, 3);
    Bind(layout, FilledSet(setLayout, false, 16 + 7 * 16 + 8));
    vkCmdDispatch(m_commands, 1, 2, 3);
    vkCmdDispatchIndirect(m_commands, m_buffer, 32);

    const std::vector<Loaded> states = RunDispatches();
    ASSERT_EQ(states.size(), 3u);
    using Pair = std::array<uint32_t, 2>;
    using Triple = std::array<uint32_t, 3>;
    EXPECT_EQ(NamedConstant<Pair>(states[0], ZelcNamedArrayLengths)[1], 10u);
    EXPECT_EQ(NamedConstant<Pair>(states[1], ZelcNamedArrayLengths)[1], 7u);
    EXPECT_THAT(NamedConstant<Triple>(states[1], ZelcNamedWorkgroupCount), ElementsAre(1, 2, 3));
    EXPECT_THAT(NamedConstant<Triple>(states[2], ZelcNamedWorkgroupCount), ElementsAre(4, 5, 6));
    EXPECT_EQ(states[2].uniforms[1], m_base + 0x100);
}

// An indirect dispatch has no base of its own, so its groups start at 0 whatever the dispatch before it had.
TEST_F(DescriptorBindingTest, AnIndirectDispatchStartsAtTheFirstGroup)
{
    Start();
    const VkDescriptorSetLayout setLayout = ShaderSetLayout(false);
    const VkPipelineLayout layout = BindPipelineFor(setLayout, VK_PIPELINE_CREATE_DISPATCH_BASE);
    const uint32_t indirect[] = {4, 5, 6};
    std::memcpy(&Bytes(m_buffer)[32], indirect, sizeof(indirect));

    Bind(layout, FilledSet(setLayout, false));
    vkCmdDispatchBase(m_commands, 7, 8, 9, 1, 2, 3);
    vkCmdDispatchIndirect(m_commands, m_buffer, 32);
    vkCmdDispatchBase(m_commands, 7, 8, 9, 1, 2, 3);

    const std::vector<Loaded> states = RunDispatches();
    ASSERT_EQ(states.size(), 3u);
    using Triple = std::array<uint32_t, 3>;
    EXPECT_THAT(NamedConstant<Triple>(states[0], ZelcNamedBaseWorkgroup), ElementsAre(7, 8, 9));
    EXPECT_THAT(NamedConstant<Triple>(states[1], ZelcNamedBaseWorkgroup), ElementsAre(0, 0, 0));
    EXPECT_THAT(NamedConstant<Triple>(states[2], ZelcNamedBaseWorkgroup), ElementsAre(7, 8, 9));
}

TEST_F(DescriptorBindingTest, EachDispatchKeepsWhatHadBeenPushedBeforeIt)
{
    for (const bool bindless : {false, true}) {
        Start({{"BindlessMode", bindless ? "9" : "0"}});
        const VkPipelineLayout layout =
            BindPipelineFor(ShaderSetLayout(false, VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR));
        const VkDescriptorImageInfo images[] = {{m_sampler, MakeView(MakeImage({})), {}},
                                                {m_sampler, MakeView(MakeImage({})), {}}};
        const VkDescriptorBufferInfo buffer = {m_buffer, 0x400, VK_WHOLE_SIZE};

        const VkWriteDescriptorSet writes[] = {WriteOf(nullptr, 0, 0, Uniform, std::span(&buffer, 1)),
                                               WriteOf(nullptr, 1, 0, Storage, std::span(&buffer, 1)),
                                               WriteOf(nullptr, 2, 0, Combined, std::span(images, 1))};
        vkCmdPushDescriptorSetKHR(m_commands, Compute, layout, 1, 3, writes);
        vkCmdDispatch(m_commands, 1, 1, 1);

        // Work that needs no pushed descriptors does not free them for the next push.
        vkCmdBindPipeline(m_commands, Compute, MakeComputePipeline());
        vkCmdDispatch(m_commands, 1, 1, 1);
        vkCmdBindPipeline(m_commands, Compute, m_pipeline);

        const VkDescriptorUpdateTemplateEntry entry = {2, 0, 1, Combined, sizeof(images[0]), 0};
        auto info =
            VkStruct<VkDescriptorUpdateTemplateCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO);
        info.descriptorUpdateEntryCount = 1;
        info.pDescriptorUpdateEntries = &entry;
        info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR;
        info.pipelineBindPoint = Compute;
        const auto pushImage = Make(vkCreateDescriptorUpdateTemplate, vkDestroyDescriptorUpdateTemplate, info);
        vkCmdPushDescriptorSetWithTemplate(m_commands, pushImage, layout, 1, images);
        vkCmdDispatch(m_commands, 1, 1, 1);

        std::vector<Loaded> states = RunDispatches();
        ASSERT_EQ(states.size(), 3u);
        states.erase(states.begin() + 1);
        for (size_t i = 0; i < states.size(); i++) {
            const GpuRegisters& registers = states[i].registers;
            const uint64_t texture =
                bindless ? RegisterAddress(registers, TavReg{0xe778}) : RegisterAddress(registers, TavReg{0xe760}) + 64;
            const uint64_t sampler =
                bindless ? RegisterAddress(registers, TavReg{0xe76e}) : RegisterAddress(registers, TavReg{0xe75c}) + 16;
            EXPECT_EQ(Read<TavTexMemObj>(texture), *AsTav(*FromHandle(images[i].imageView)).TextureDesc());
            EXPECT_EQ(Read<TavTexSampler>(sampler), AsTav(FromHandle(m_sampler))->Words());
            EXPECT_EQ(states[i].uniforms[1], m_base + 0x400);
            EXPECT_EQ(states[i].storage[1], m_base + 0x400);
        }
    }
}

// The shader declares the capabilities to sample these, as compilers of a few years ago did. Set 0 takes storage slot
// 0. The descriptors are written, copied and pushed, and each way gives the dispatch the same words.
TEST_F(DescriptorBindingTest, StorageTexelBuffersAndImageArraysReachTheDispatch)
{
    constexpr VkDescriptorType TexelBuffer = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    constexpr VkDescriptorType StorageImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    constexpr VkShaderStageFlags Computing = VK_SHADER_STAGE_COMPUTE_BIT;
    constexpr VkImageUsageFlags Storing = VK_IMAGE_USAGE_STORAGE_BIT;
    constexpr uint32_t FormatR32Float = 74, FormatRgba8Unorm = 48, FormatRgba32Float = 130;

    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "addresses in the descriptors, no erratum" : "defaults");
        Start(plain ? SettingValues{{"StorageDescriptorExtraWords", "0"}, {"WorkaroundOverride[4]", "2"}}
                    : SettingValues{});
        const Bindings bindings = {Binding(0, TexelBuffer, 1, Computing), Binding(1, StorageImage, 1, Computing),
                                   Binding(2, StorageImage, 1, Computing)};
        const auto pipelineFor = [&](VkDescriptorSetLayout setLayout) {
            const VkPipelineLayout layout = MakePipelineLayout({MakeSetLayout({Binding(0, Storage)}), setLayout});
            return std::pair{layout, MakeComputePipeline({.shader = {"storage_images.spvasm"}, .layout = layout})};
        };
        const VkDescriptorSetLayout setLayout = MakeSetLayout(bindings);
        const auto [layout, pipeline] = pipelineFor(setLayout);
        const auto [pushLayout, pushPipeline] =
            pipelineFor(MakeSetLayout(bindings, VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR));
        ASSERT_NE(pipeline, VK_NULL_HANDLE);

        const VkBuffer texels = MakeBuffer(4 * KiB, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
        const VkImage rows =
            MakeImage({.width = 64, .height = 1, .layers = 4, .usage = Storing, .type = VK_IMAGE_TYPE_1D});
        const VkImage cubes = MakeImage({.format = VK_FORMAT_R32G32B32A32_SFLOAT,
                                         .width = 32,
                                         .height = 32,
                                         .layers = 18,
                                         .usage = Storing,
                                         .flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT});
        struct {
            VkBufferView texels;
            VkDescriptorImageInfo images[2];
        } descriptors = {
            MakeBufferView(texels, VK_FORMAT_R32_SFLOAT, 256, 400),
            {{VK_NULL_HANDLE, MakeView(rows, {.type = VK_IMAGE_VIEW_TYPE_1D_ARRAY, .baseLayer = 1, .layers = 2}),
              VK_IMAGE_LAYOUT_GENERAL},
             {VK_NULL_HANDLE, MakeView(cubes, {.type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, .baseLayer = 6, .layers = 12}),
              VK_IMAGE_LAYOUT_GENERAL}}};

        const VkDescriptorSet written = MakeSet(setLayout);
        auto write = WriteOf(written, 0, 0, TexelBuffer, std::span<const VkDescriptorBufferInfo>());
        write.descriptorCount = 1;
        write.pTexelBufferView = &descriptors.texels;
        vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
        WriteImages(written, 1, StorageImage, {descriptors.images[0]});
        WriteImages(written, 2, StorageImage, {descriptors.images[1]});

        // The second copy runs on from binding 1 into binding 2.
        const VkDescriptorSet copied = MakeSet(setLayout);
        const VkCopyDescriptorSet copies[] = {
            {VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET, nullptr, written, 0, 0, copied, 0, 0, 1},
            {VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET, nullptr, written, 1, 0, copied, 1, 0, 2}};
        vkUpdateDescriptorSets(m_device, 0, nullptr, 2, copies);

        const VkDescriptorUpdateTemplateEntry entries[] = {
            {0, 0, 1, TexelBuffer, offsetof(decltype(descriptors), texels), 0},
            {1, 0, 2, StorageImage, offsetof(decltype(descriptors), images), sizeof(VkDescriptorImageInfo)}};
        auto info =
            VkStruct<VkDescriptorUpdateTemplateCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO);
        info.descriptorUpdateEntryCount = 2;
        info.pDescriptorUpdateEntries = entries;
        info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR;
        info.pipelineBindPoint = Compute;
        info.pipelineLayout = pushLayout;
        info.set = 1;
        const auto push = Make(vkCreateDescriptorUpdateTemplate, vkDestroyDescriptorUpdateTemplate, info);

        vkCmdBindPipeline(m_commands, Compute, pipeline);
        for (const VkDescriptorSet set : {written, copied}) {
            Bind(layout, set);
            vkCmdDispatch(m_commands, 1, 1, 1);
        }
        vkCmdBindPipeline(m_commands, Compute, pushPipeline);
        vkCmdPushDescriptorSetWithTemplate(m_commands, push, pushLayout, 1, &descriptors);
        vkCmdDispatch(m_commands, 1, 1, 1);
        const std::vector<Loaded> states = RunDispatches();
        ASSERT_EQ(states.size(), 3u);

        // Where the layouts of the resources put the first texel of each view.
        const auto placed = [](VkImage image, uint32_t layer) {
            const ZelSubResourcePlane& plane = FromHandle(image)->SubResource(0).planes[0];
            return std::pair{FromHandle(image)->GpuAddress() + plane.offset + uint64_t{plane.slicePitch} * layer,
                             plane};
        };
        const uint64_t texelAddress = FromHandle(texels)->GpuAddress() + 256;
        const auto [rowsAddress, rowsPlane] = placed(rows, 1);
        const auto [cubesAddress, cubesPlane] = placed(cubes, 6);

        // Slot, address, the descriptor's words after the first, and what the size word holds: bytes per texel,
        // format, width, height, depth. The rows of a 1D array are its layers.
        const struct {
            uint32_t slot;
            uint64_t address;
            std::array<uint32_t, 3> words;
            std::array<uint64_t, 5> size;
        } expected[] = {
            {1, texelAddress, {4, 0, 4}, {4, FormatR32Float, 100, 0, 0}},
            {2, rowsAddress, {rowsPlane.slicePitch, 0, 4}, {4, FormatRgba8Unorm, 64, 2, 0}},
            {3, cubesAddress, {cubesPlane.rowPitch, cubesPlane.slicePitch, 16}, {16, FormatRgba32Float, 32, 32, 12}},
        };
        constexpr const char* Ways[] = {"written", "copied", "pushed"};
        for (size_t way = 0; way < states.size(); way++) {
            SCOPED_TRACE(Ways[way]);
            for (const auto& [slot, address, words, size] : expected) {
                SCOPED_TRACE(slot);
                const uint64_t bytesPerTexel = plain ? size[0] : 0; // the erratum clears it
                EXPECT_THAT(states[way].storageDescriptors[slot],
                            ElementsAre(plain ? Low32(address) : 0, words[0], words[1], words[2]));
                EXPECT_EQ(states[way].storageSizes[slot],
                          bytesPerTexel | size[1] << 8 | size[2] << 16 | size[3] << 32 | size[4] << 48);
                EXPECT_EQ(states[way].storage[slot], plain ? 0 : address);
            }
        }
    }
}

// From the second draw with the same layouts on, the packets come from a template, which must not outlive them. Sets
// without dynamic offsets are bound on a path of their own.
TEST_F(DescriptorBindingTest, EachDrawHasTheDescriptorsOfItsSetsAsSetsAndLayoutsChange)
{
    for (const bool dynamic : {true, false}) {
        SCOPED_TRACE(dynamic ? "dynamic offsets" : "no offsets");
        constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
        Start({{"RenderMode", "0"}});
        const RenderTarget target = MakeTarget({.attachments = {{}}, .subpasses = {{.colors = {0}}}});
        const VkDescriptorSetLayout setLayout =
            MakeSetLayout({Binding(0, dynamic ? DynamicUniform : Uniform), Binding(1, Combined)});

        struct Material {
            VkDescriptorSet set;
            VkDescriptorImageInfo image;
            uint32_t range;
        };
        std::vector<Material> materials;
        for (const uint32_t range : {16, 32}) {
            const VkSampler sampler = range == 16 ? m_sampler : MakeSampler();
            materials.push_back({MakeSet(setLayout), {sampler, MakeView(MakeImage({})), {}}, range});
            WriteBuffers(materials.back().set, 0, dynamic ? DynamicUniform : Uniform, {{m_buffer, 0, range}});
            WriteImages(materials.back().set, 1, Combined, {materials.back().image});
        }

        struct Expected {
            uint32_t slot;
            uint32_t offset;
            Material material;
        };
        std::vector<Expected> expected;
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        for (const uint32_t slot : {1, 4, 2}) {
            const VkPipelineLayout layout =
                MakePipelineLayout({MakeSetLayout({Binding(0, Uniform, slot), Binding(1, Combined, slot)}), setLayout});
            for (const uint32_t i : {0, 1, 2, 3, 4, 5}) {
                // A new set, a new offset alone (where there are offsets), or neither.
                if (!dynamic && i == 4) continue;
                const uint32_t offset = dynamic ? std::min(i, 4u) * 256 : 0;
                const Material& material = materials[std::min(i, 3u) % 2];
                if (i < 5)
                    Bind(layout, material.set, dynamic ? std::vector{offset} : std::vector<uint32_t>{}, Graphics);
                if (i == 0 || i == 5)
                    vkCmdBindPipeline(m_commands, Graphics,
                                      MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout}));
                vkCmdDraw(m_commands, 3, 1, 0, 0);
                expected.push_back({slot, offset, material});
            }
        }
        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->RenderStream());
        const std::vector<GpuDraw> draws = recorder.Draws();
        const std::vector<GpuPacket> loads = LoadsInto(recorder, GraphicsUniformBlock);
        ASSERT_GE(draws.size(), expected.size());
        ASSERT_EQ(loads.size(), 4 * expected.size()); // addresses and sizes, for two stages

        for (size_t i = 0; i < expected.size(); i++) {
            SCOPED_TRACE(i);
            const auto& [slot, offset, material] = expected[i];
            for (const size_t load : {4 * i, 4 * i + 2}) {
                EXPECT_EQ(loads[load].payload.at(3 + 2 * slot), Low32(m_base + offset));
                EXPECT_EQ(loads[load + 1].payload.at(3 + slot / 2), material.range << 16 * (slot % 2));
            }
            const GpuRegisters& registers = std::span(draws).last(expected.size())[i].registers;
            for (const auto& [textures, samplers] : {std::pair{0xe72au, 0xe722u}, {0xe75e, 0xe75a}}) {
                EXPECT_EQ(Read<TavTexMemObj>(RegisterAddress(registers, TavReg{textures}) + 64 * slot),
                          *AsTav(*FromHandle(material.image.imageView)).TextureDesc());
                EXPECT_EQ(Read<TavTexSampler>(RegisterAddress(registers, TavReg{samplers}) + 16 * slot),
                          AsTav(FromHandle(material.image.sampler))->Words());
            }
        }
    }
}

// The template fills a stage whose textures and samplers come from one set each, and the uniform buffers of one set in
// one stage, without its loops; with two sets, each brings its own.
TEST_F(DescriptorBindingTest, EveryBoundSetBringsItsDescriptorsToTheStage)
{
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    Start({{"RenderMode", "0"}});
    const RenderTarget target = MakeTarget({.attachments = {{}}, .subpasses = {{.colors = {0}}}});
    const VkDescriptorSetLayout setLayout = MakeSetLayout(
        {Binding(0, Combined, 1, VK_SHADER_STAGE_FRAGMENT_BIT), Binding(1, Uniform, 1, VK_SHADER_STAGE_VERTEX_BIT)});

    struct Material {
        VkDescriptorSet set;
        VkDescriptorImageInfo image;
        uint32_t range;
    };
    std::vector<Material> materials;
    for (const uint32_t width : {16, 32, 64}) {
        const VkDescriptorImageInfo image = {
            width == 32 ? m_sampler : MakeSampler(), MakeView(MakeImage({.width = width})), {}};
        materials.push_back({MakeSet(setLayout), image, width});
        WriteImages(materials.back().set, 0, Combined, {image});
        WriteBuffers(materials.back().set, 1, Uniform, {{m_buffer, 4 * width, width}});
    }

    // Materials bound from a first set on, for one layout and then for the other; from the second draw of each on, the
    // template gives the packets. A lone set bound beyond the array before each draw is left out.
    struct Bind {
        uint32_t first;
        std::vector<uint32_t> materials;
    };
    const std::vector<Bind> draws[] = {{{0, {0}}, {0, {1}}, {0, {2}}, {0, {0}}},
                                       {{0, {0, 1}}, {0, {2, 0}}, {0, {1, 2}}, {0, {0, 2}}, {1, {1}}, {0, {2}}}};
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    std::vector<std::vector<uint32_t>> expected;
    for (const auto& drawsOfLayout : draws) {
        std::vector<uint32_t> bound(drawsOfLayout[0].materials.size());
        const VkPipelineLayout layout = MakePipelineLayout(std::vector<VkDescriptorSetLayout>(bound.size(), setLayout));
        vkCmdBindPipeline(m_commands, Graphics,
                          MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout}));
        for (const auto& [first, indices] : drawsOfLayout) {
            std::vector<VkDescriptorSet> sets;
            for (const uint32_t index : indices) {
                sets.push_back(materials[index].set);
                bound[first + sets.size() - 1] = index;
            }
            vkCmdBindDescriptorSets(m_commands, Graphics, layout, first, uint32_t(sets.size()), sets.data(), 0,
                                    nullptr);
            vkCmdBindDescriptorSets(m_commands, Graphics, layout, TavMaxBoundDescriptorSets, 1, &materials[2].set, 0,
                                    nullptr);
            vkCmdDraw(m_commands, 3, 1, 0, 0);
            expected.push_back(bound);
        }
    }
    GpuRecorder recorder;
    RunStream(FromHandle(m_commands)->RenderStream());
    const std::vector<GpuDraw> recorded = recorder.Draws();
    const std::vector<GpuPacket> loads = LoadsInto(recorder, GraphicsUniformBlock);
    ASSERT_GE(recorded.size(), expected.size());
    ASSERT_EQ(loads.size(), 2 * expected.size()); // addresses and sizes, for the vertex stage

    for (size_t draw = 0; draw < expected.size(); draw++) {
        SCOPED_TRACE(draw);
        const GpuRegisters& registers = std::span(recorded).last(expected.size())[draw].registers;
        for (uint32_t slot = 0; slot < expected[draw].size(); slot++) {
            SCOPED_TRACE(slot);
            const Material& material = materials[expected[draw][slot]];
            EXPECT_EQ(Read<TavTexMemObj>(RegisterAddress(registers, TavReg{0xe75e}) + 64 * slot),
                      *AsTav(*FromHandle(material.image.imageView)).TextureDesc());
            EXPECT_EQ(Read<TavTexSampler>(RegisterAddress(registers, TavReg{0xe75a}) + 16 * slot),
                      AsTav(FromHandle(material.image.sampler))->Words());
            EXPECT_EQ(loads[2 * draw].payload.at(3 + 2 * slot), Low32(m_base + 4 * material.range));
            const uint32_t sizes = loads[2 * draw + 1].payload.at(3 + slot / 2);
            EXPECT_EQ((sizes >> 16 * (slot % 2)) & 0xFFFF, material.range);
        }
    }
}

// Packets kept for a layout whose second set was never bound must not serve once a set is bound there alone.
TEST_F(DescriptorBindingTest, ASetBoundAloneIntoAnEmptySlotBringsItsDescriptors)
{
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    Start({{"RenderMode", "0"}});
    const RenderTarget target = MakeTarget({.attachments = {{}}, .subpasses = {{.colors = {0}}}});
    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, Combined, 1, VK_SHADER_STAGE_FRAGMENT_BIT)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout, setLayout});
    VkDescriptorSet sets[3];
    VkImageView views[3];
    for (uint32_t i = 0; i < 3; i++) {
        sets[i] = MakeSet(setLayout);
        views[i] = MakeView(MakeImage({.width = 16u << i}));
        WriteImages(sets[i], 0, Combined, {{m_sampler, views[i], {}}});
    }

    // Sets 0 and 1 take turns in the first slot until the packets are kept; then set 2 joins them in the second.
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(m_commands, Graphics, MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout}));
    for (const uint32_t first : {0, 1, 0}) {
        vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &sets[first], 0, nullptr);
        vkCmdDraw(m_commands, 3, 1, 0, 0);
    }
    vkCmdBindDescriptorSets(m_commands, Graphics, layout, 1, 1, &sets[2], 0, nullptr);
    vkCmdDraw(m_commands, 3, 1, 0, 0);

    GpuRecorder recorder;
    RunStream(FromHandle(m_commands)->RenderStream());
    const std::vector<GpuDraw> recorded = recorder.Draws();
    ASSERT_FALSE(recorded.empty());
    const GpuRegisters& registers = recorded.back().registers;
    for (const auto& [slot, view] : {std::pair{0, views[0]}, std::pair{1, views[2]}}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Read<TavTexMemObj>(RegisterAddress(registers, TavReg{0xe75e}) + 64 * slot),
                  *AsTav(*FromHandle(view)).TextureDesc());
    }
}

// The first pipeline has no fragment stage, so the second one needs textures that nobody has gathered yet.
TEST_F(DescriptorBindingTest, AnInputAttachmentOfATrueMultipassIsReadFromGmem)
{
    for (const char* groups : {"1", "0"}) {
        Start({{"PipelineStreamsInGpuMemory", groups}});
        const RenderTarget target = MakeTarget({
            .attachments = {{}, {VK_FORMAT_B8G8R8A8_UNORM}},
            .subpasses = {{.colors = {1}}, {.colors = {0}, .inputs = {VK_ATTACHMENT_UNUSED, 1}}},
        });
        constexpr VkDescriptorType Input = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
        const VkDescriptorSetLayout setLayout = MakeSetLayout(
            {Binding(0, Uniform), Binding(1, Combined), Binding(2, Input, 1, VK_SHADER_STAGE_FRAGMENT_BIT)});
        const VkPipelineLayout layout = MakePipelineLayout(
            {setLayout, MakeSetLayout({Binding(0, Storage), Binding(1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)})});
        const VkDescriptorSet set = MakeSet(setLayout);
        const VkImageView picture = MakeView(MakeImage({}));
        WriteImages(set, 1, Combined, {{m_sampler, picture, {}}});
        WriteImages(set, 2, Input, {{VK_NULL_HANDLE, target.views[1], {}}});

        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdNextSubpass(m_commands, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
        for (const char* fragment : {"", "resources.frag", "resources.frag"}) {
            const VkPipeline pipeline = MakeGraphicsPipeline(
                {.renderPass = target.renderPass, .subpass = 1, .layout = layout, .fragment = {fragment}});
            vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            vkCmdDraw(m_commands, 3, 1, 0, 0);
        }
        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->RenderStream());
        const std::vector<GpuDraw> draws = recorder.Draws();
        ASSERT_GE(draws.size(), 3u);

        const ZelRenderingLayout& plan = target.FrameBuffer().Layout(1);
        const uint32_t viewWord0 = AsTav(*FromHandle(target.views[1])).TextureDesc()->front();
        for (const GpuDraw& draw : std::span(draws).last(2)) {
            EXPECT_EQ(RegisterValue(draw, TavReg{0xe750}), 2u);
            const uint64_t base = RegisterAddress(draw.registers, TavReg{0xe75e});
            EXPECT_EQ(Read<TavTexMemObj>(base), *AsTav(*FromHandle(picture)).TextureDesc());

            const auto input = Read<TavTexMemObj>(base + 64);
            EXPECT_EQ(input[0] & 3, 2u);
            EXPECT_EQ(input[0] >> 4 & 7, viewWord0 >> (viewWord0 >> 30 == 1 ? 10 : 4) & 7);
            EXPECT_EQ(input[1], plan.binning.binWidth | plan.binning.binHeight << 15);
            EXPECT_EQ(input[4], Low32(Device().Adapter()->GmemBase() + plan.surfaces[1].gmemOffset));
        }
    }
}

// A set bound alone, for the pipeline that the template served last, skips the questions that the pipeline has
// answered; not those of another layout, through which the set is bound, nor the redirection of an input attachment,
// which each new set needs. The first program has one, the second none. The compiler gives a program that reads an
// input attachment the bin's position as named constants, which would keep it from the short way by themselves; here
// it has none, so that only its input attachment does.
TEST_F(DescriptorBindingTest, SetsBoundAloneForTheSamePipelineGetWhatTheirLayoutAndAttachmentsNeed)
{
    CompilerControl::OverrideMetadata([](ZELC_LINKPROGRAM_RESULT& link) {
        for (ZELC_METADATA_SHADER* shader : std::span(link.shaders, link.shaderCount))
            shader->namedConstantCount = 0;
    });
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    constexpr VkDescriptorType Input = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
    for (const char* fragment : {"attachment.frag", "material.frag"}) {
        SCOPED_TRACE(fragment);
        Start();
        const RenderTarget target = MakeTarget({
            .attachments = {{}, {VK_FORMAT_B8G8R8A8_UNORM}},
            .subpasses = {{.colors = {1}}, {.colors = {0}, .inputs = {VK_ATTACHMENT_UNUSED, 1}}},
        });
        const VkDescriptorSetLayout setLayout = MakeSetLayout(
            {Binding(0, Uniform), Binding(1, Combined), Binding(2, Input, 1, VK_SHADER_STAGE_FRAGMENT_BIT)});
        // Set 1 has its slots after one or after three of set 0's.
        std::vector<VkPipelineLayout> layouts;
        for (const uint32_t before : {1, 3})
            layouts.push_back(MakePipelineLayout(
                {MakeSetLayout({Binding(0, Uniform, before), Binding(1, Combined, before)}), setLayout}));

        // Each set is new to the pass, so its input attachment has not been redirected yet. It is copied there, and
        // then counts as a texture, so that the template serves the sets; but for one set, which is written with it,
        // and so has an input attachment, for which the template has no part.
        const uint32_t layoutOfDraw[] = {0, 0, 0, 1, 1, 1, 0};
        constexpr size_t Written = 2;
        const VkDescriptorSet source = MakeSet(setLayout);
        WriteImages(source, 2, Input, {{VK_NULL_HANDLE, target.views[1], {}}});
        struct Material {
            VkDescriptorSet set;
            VkDescriptorImageInfo image;
            uint32_t offset;
        };
        std::vector<Material> materials;
        for (size_t draw = 0; draw < std::size(layoutOfDraw); draw++) {
            const auto width = uint32_t{16} << draw;
            const VkDescriptorImageInfo image = {m_sampler, MakeView(MakeImage({.width = width})), {}};
            materials.push_back({MakeSet(setLayout), image, 4 * width});
            WriteBuffers(materials.back().set, 0, Uniform, {{m_buffer, 4 * width, 16}});
            WriteImages(materials.back().set, 1, Combined, {image});
            if (draw == Written) {
                WriteImages(materials.back().set, 2, Input, {{VK_NULL_HANDLE, target.views[1], {}}});
                continue;
            }
            const VkCopyDescriptorSet copy = {
                VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET, nullptr, source, 2, 0, materials.back().set, 2, 0, 1};
            vkUpdateDescriptorSets(m_device, 0, nullptr, 1, &copy);
        }

        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdNextSubpass(m_commands, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(
            m_commands, Graphics,
            MakeGraphicsPipeline(
                {.renderPass = target.renderPass, .subpass = 1, .layout = layouts[0], .fragment = {fragment}}));
        for (size_t draw = 0; draw < std::size(layoutOfDraw); draw++) {
            vkCmdBindDescriptorSets(m_commands, Graphics, layouts[layoutOfDraw[draw]], 1, 1, &materials[draw].set, 0,
                                    nullptr);
            vkCmdDraw(m_commands, 3, 1, 0, 0);
        }
        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->RenderStream());
        const std::vector<GpuDraw> draws = recorder.Draws();
        const std::vector<GpuPacket> loads = LoadsInto(recorder, GraphicsUniformBlock);
        ASSERT_GE(draws.size(), std::size(layoutOfDraw));
        ASSERT_EQ(loads.size(), 4 * std::size(layoutOfDraw)); // addresses and sizes, for two stages

        // Whether the attachment-texture group in force at each draw has words.
        std::vector<bool> attachmentGroups;
        bool attachmentGroup = false;
        for (const GpuPacket& packet : recorder.Packets()) {
            if (packet.isRegisterWrite) continue;
            if (packet.code == Pm4OpSetDrawState) {
                for (size_t entry = 0; entry + 3 <= packet.payload.size(); entry += 3) {
                    const uint32_t word = packet.payload[entry];
                    if (GetField<24, 28>(word) == TavSdsGroupAttachmentTextures)
                        attachmentGroup = GetField<0, 15>(word) != 0;
                }
            } else if (packet.code == draws.back().packet.code) {
                attachmentGroups.push_back(attachmentGroup);
            }
        }
        ASSERT_GE(attachmentGroups.size(), std::size(layoutOfDraw));

        const ZelRenderingLayout& plan = target.FrameBuffer().Layout(1);
        const uint64_t gmem = Device().Adapter()->GmemBase() + plan.surfaces[1].gmemOffset;
        const bool redirected = fragment == std::string_view("attachment.frag");
        for (size_t draw = 0; draw < std::size(layoutOfDraw); draw++) {
            SCOPED_TRACE(draw);
            const uint32_t slot = layoutOfDraw[draw] == 0 ? 1 : 3;
            const Material& material = materials[draw];
            EXPECT_EQ(loads[4 * draw].payload.at(3 + 2 * slot), Low32(m_base + material.offset));
            EXPECT_EQ(loads[4 * draw + 2].payload.at(3 + 2 * slot), Low32(m_base + material.offset));

            const GpuRegisters& registers = std::span(draws).last(std::size(layoutOfDraw))[draw].registers;
            const uint64_t textures = RegisterAddress(registers, TavReg{0xe75e});
            EXPECT_EQ(Read<TavTexMemObj>(textures + 64 * slot),
                      *AsTav(*FromHandle(material.image.imageView)).TextureDesc());
            EXPECT_EQ(Read<TavTexSampler>(RegisterAddress(registers, TavReg{0xe75a}) + 16 * slot),
                      AsTav(FromHandle(material.image.sampler))->Words());
            const uint32_t inputAddress = Read<TavTexMemObj>(textures + 64 * (slot + 1))[4];
            EXPECT_EQ(inputAddress == Low32(gmem), redirected);
            EXPECT_EQ(attachmentGroups[attachmentGroups.size() - std::size(layoutOfDraw) + draw], draw == Written);
        }
    }
}

TEST_F(DescriptorBindingTest, NamedConstantsOfADrawComeFromItsParametersOrItsIndirectRecord)
{
    uint32_t ids[] = {ZelcNamedFirstVertex,           ZelcNamedFirstInstance, ZelcNamedSharedMemoryAddress,
                      ZelcNamedCoordTransform,        ZelcNamedDepthRange,    ZelcNamedOne,
                      ZelcNamedSharedMemoryAddressLow};
    ZelcSymbolPlacement placements[] = {{{}, 0, 4},  {{}, 4, 4},  {{}, 8, 8}, {{}, 16, 16},
                                        {{}, 32, 8}, {{}, 40, 4}, {{}, 44, 4}};
    std::array<ZelcSymbol, std::size(ids)> symbols = {};
    for (size_t i = 0; i < symbols.size(); i++) {
        symbols[i].constantId = &ids[i];
        symbols[i].placement = &placements[i];
    }
    CompilerControl::OverrideMetadata([&](ZELC_LINKPROGRAM_RESULT& link) {
        for (ZELC_METADATA_SHADER* shader : std::span(link.shaders, link.shaderCount)) {
            if (shader->hardware->type != ZelcShaderVertex) continue;
            shader->namedConstants = symbols.data();
            shader->namedConstantCount = symbols.size();
        }
    });

    Start({{"RenderMode", "0"}});
    const uint32_t records[] = {3, 1, 20, 21, /* indexed */ 3, 1, 0, 30, 31};
    std::memcpy(&Bytes(m_buffer)[64], records, sizeof(records));
    const RenderTarget target = MakeTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}}});
    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      MakeGraphicsPipeline({.renderPass = target.renderPass}));
    vkCmdBindIndexBuffer(m_commands, m_buffer, 0, VK_INDEX_TYPE_UINT16);
    vkCmdDraw(m_commands, 3, 1, 10, 11);
    vkCmdDraw(m_commands, 3, 1, 12, 11);
    vkCmdDrawIndirect(m_commands, m_buffer, 64, 1, 0);
    vkCmdDrawIndexedIndirect(m_commands, m_buffer, 80, 1, 0);
    vkCmdEndRenderPass(m_commands);
    const GpuRecorder gpu;
    EndAndRun(m_commands);

    const uint64_t shared = AsTav(&Device())->CsSharedMemory()->GpuAddress();
    std::vector<std::array<uint32_t, 2>> bases;
    for (const GpuPacket& load : LoadsInto(gpu, GraphicsUniformBlock)) {
        if (load.payload[1] != 2) continue;
        if (load.payload.size() < 3 + 2 * (ZelcConstantNamedBlock + 1)) continue;
        uint64_t block = 0;
        std::memcpy(&block, &load.payload[3 + 2 * ZelcConstantNamedBlock], sizeof(block));
        bases.push_back(Read<std::array<uint32_t, 2>>(block));
        EXPECT_EQ(Read<uint64_t>(block + 8), shared);
        EXPECT_THAT((Read<std::array<float, 7>>(block + 16)), ElementsAre(1, 0, 0, -1, 0, 1, 1));
        EXPECT_EQ(Read<uint32_t>(block + 44), Low32(shared));
    }
    EXPECT_THAT(bases, ElementsAre(ElementsAre(10, 11), ElementsAre(12, 11), ElementsAre(20, 21), ElementsAre(30, 31)));
}

// The template serves the sets while the draw's parameters stay, and so leaves the named constants as they are; a new
// set and a new first vertex together need them written again.
TEST_F(DescriptorBindingTest, NamedConstantsFollowTheParametersOfADrawThatAlsoHasNewSets)
{
    NameTheFirstVertex();
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    Start({{"RenderMode", "0"}});
    const RenderTarget target = MakeTarget({.attachments = {{.load = VK_ATTACHMENT_LOAD_OP_LOAD}}});
    const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, Uniform), Binding(1, Combined)});
    const VkPipelineLayout layout = MakePipelineLayout({setLayout});
    std::vector<VkDescriptorSet> sets;
    for (const uint32_t offset : {0x100, 0x200, 0x300})
        sets.push_back(BufferAndTextureSet(setLayout, offset));

    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(m_commands, Graphics, MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout}));
    const std::pair<uint32_t, uint32_t> draws[] = {{0, 10}, {1, 10}, {2, 10}, {0, 12}, {1, 14}}; // set, first vertex
    for (const auto& [set, firstVertex] : draws) {
        vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &sets[set], 0, nullptr);
        vkCmdDraw(m_commands, 3, 1, firstVertex, 0);
    }
    vkCmdEndRenderPass(m_commands);
    const GpuRecorder gpu;
    EndAndRun(m_commands);

    // Only the loads that reach the named constants' slot.
    std::vector<uint32_t> firstVertices;
    for (const GpuPacket& load : LoadsInto(gpu, GraphicsUniformBlock)) {
        if (load.payload[1] != 2 || load.payload.size() < 3 + 2 * (ZelcConstantNamedBlock + 1)) continue;
        uint64_t block = 0;
        std::memcpy(&block, &load.payload[3 + 2 * ZelcConstantNamedBlock], sizeof(block));
        firstVertices.push_back(Read<uint32_t>(block));
    }
    EXPECT_THAT(firstVertices, ElementsAre(10, 12, 14));
}

// New sets for a pipeline that the template serves without asking skip the questions that only the pipeline decides.
// The pipeline is forgotten when the template is built for another, here one without a fragment stage whose named
// constants keep it from being served so: the first then waits for a template built for it again (the first
// sequence). And the stages whose textures have been gathered become the served pipeline's, as on the long way, so
// that a pipeline with more stages gathers its textures again (the second, with two pipelines without a fragment stage
// and without named constants).
TEST_F(DescriptorBindingTest, ATemplateServesNewSetsOnlyWhileItHoldsForThePipeline)
{
    bool named = false;
    NameTheFirstVertex(&named);

    struct Step {
        int pipeline; // -1: the one before
        bool newSet;
    };
    const std::vector<Step> sequences[] = {
        {{0, true}, {-1, true}, {-1, true}, {1, true}, {-1, true}, {-1, true}, {0, true}, {-1, true}, {-1, true}},
        {{0, true}, {2, false}, {3, false}, {-1, true}, {0, false}, {-1, false}},
    };
    for (const std::vector<Step>& steps : sequences) {
        constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
        Start({{"RenderMode", "0"}});
        const RenderTarget target = MakeTarget({.attachments = {{}}, .subpasses = {{.colors = {0}}}});
        const VkDescriptorSetLayout setLayout = MakeSetLayout({Binding(0, Uniform), Binding(1, Combined)});
        const VkPipelineLayout layout = MakePipelineLayout({setLayout});
        std::vector<VkPipeline> pipelines;
        for (const char* fragment : {"material.frag", "", "", ""}) {
            named = pipelines.size() == 1;
            pipelines.push_back(
                MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout, .fragment = {fragment}}));
        }

        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        std::vector<VkImageView> views; // bound at each draw of the first pipeline; null at the others'
        VkImageView view = VK_NULL_HANDLE;
        int bound = 0;
        for (const auto& [pipeline, newSet] : steps) {
            if (pipeline >= 0) vkCmdBindPipeline(m_commands, Graphics, pipelines[pipeline]);
            if (newSet) {
                const VkDescriptorSet set = MakeSet(setLayout);
                view = MakeView(MakeImage({.width = 16u << views.size()}));
                WriteImages(set, 1, Combined, {{m_sampler, view, {}}});
                vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &set, 0, nullptr);
            }
            vkCmdDraw(m_commands, 3, 1, 0, 0);
            bound = pipeline >= 0 ? pipeline : bound;
            views.push_back(bound == 0 ? view : VK_NULL_HANDLE);
        }
        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->RenderStream());
        const std::vector<GpuDraw> recorded = recorder.Draws();
        ASSERT_GE(recorded.size(), views.size());

        for (size_t draw = 0; draw < views.size(); draw++) {
            SCOPED_TRACE(draw);
            if (!views[draw]) continue;
            const GpuRegisters& registers = std::span(recorded).last(views.size())[draw].registers;
            EXPECT_EQ(Read<TavTexMemObj>(RegisterAddress(registers, TavReg{0xe75e})),
                      *AsTav(*FromHandle(views[draw])).TextureDesc());
        }
    }
}

// A new pipeline whose sets stay as they were has its uniform buffers written again from what the sets gave the draw
// before: only while no set has been bound since, the stages are the same and the program needs nothing but the sets.
// Two pipelines of the same stages alternate as in any scene; the third names the first vertex as a constant, which
// takes a slot of its own (the stage then loads 15), and the last two have no fragment stage (the second of them
// builds the template again for their stages). Each draw has a new pipeline or a new set, so that each loads its
// uniform buffers again: once for each stage that has them. With the visibility pass, the binning stream loads the
// same; and there the steps run over and over in small chunks of state data, so that the words of a new pipeline go
// now into the open chunk, now into a new one.
TEST_F(DescriptorBindingTest, ANewPipelineLoadsTheUniformBuffersOfTheSetsBoundForIt)
{
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    struct Layout {
        VkShaderStageFlags stages;
        uint32_t buffers;
    };
    struct Step {
        int pipeline; // -1: the one before
        int set;      // -1: the one before
    };
    const std::vector<Step> steps = {{0, 0},  {1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, -1}, {2, -1}, {1, -1},
                                     {3, -1}, {4, -1}, {0, -1}, {1, 0},  {0, -1}, {-1, 1}, {-1, 0}, {1, -1}};
    bool named = false;
    NameTheFirstVertex(&named);
    // One buffer in the vertex stage gives the fewest words; two, or one in both stages, more.
    std::vector<std::pair<bool, Layout>> cases;
    for (const bool binning : {false, true}) {
        for (const Layout& shape : {Layout{VK_SHADER_STAGE_VERTEX_BIT, 1}, Layout{VK_SHADER_STAGE_VERTEX_BIT, 2},
                                    Layout{VK_SHADER_STAGE_ALL, 1}})
            cases.emplace_back(binning, shape);
    }
    for (const auto& [binning, shape] : cases) {
        SCOPED_TRACE(testing::Message() << (binning ? "binning, " : "") << "stages " << shape.stages << ", buffers "
                                        << shape.buffers);
        if (binning) {
            Start({{"RenderMode", "1"}, {"DisableHwVizPass", "0"}, {"ManagedBufChunkDwords[3]", "64"}});
        } else {
            Start({{"RenderMode", "0"}});
        }
        const RenderTarget target = MakeTarget({.attachments = {{}}, .subpasses = {{.colors = {0}}}});
        const VkDescriptorSetLayout setLayout =
            MakeSetLayout({Binding(0, Uniform, shape.buffers, shape.stages), Binding(1, Combined)});
        const VkPipelineLayout layout = MakePipelineLayout({setLayout});

        // Set s has its buffer i at 0x100 * (4s + i + 1), 16 * (s + i + 1) bytes long.
        std::vector<VkDescriptorSet> sets;
        for (uint32_t s = 0; s < 2; s++) {
            std::vector<VkDescriptorBufferInfo> buffers;
            for (uint32_t i = 0; i < shape.buffers; i++)
                buffers.push_back({m_buffer, 0x100 * (4 * s + i + 1), 16 * (s + i + 1)});
            sets.push_back(MakeSet(setLayout));
            WriteBuffers(sets.back(), 0, Uniform, buffers);
            WriteImages(sets.back(), 1, Combined, {{m_sampler, MakeView(MakeImage({})), {}}});
        }
        std::vector<VkPipeline> pipelines;
        for (const char* fragment : {"triangle.frag", "material.frag", "triangle.frag", "", ""}) {
            named = pipelines.size() == 2;
            pipelines.push_back(
                MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout, .fragment = {fragment}}));
        }
        named = false;

        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        std::vector<Step> bound;
        for (int round = 0; round < (binning ? 8 : 1); round++) {
            for (const auto& [pipeline, set] : steps) {
                if (pipeline >= 0) vkCmdBindPipeline(m_commands, Graphics, pipelines[pipeline]);
                if (set >= 0) vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &sets[set], 0, nullptr);
                vkCmdDraw(m_commands, 3, 1, 0, 0);
                const Step before = bound.empty() ? Step{} : bound.back();
                bound.push_back({pipeline >= 0 ? pipeline : before.pipeline, set >= 0 ? set : before.set});
            }
        }
        for (ZelManagedBuf* stream :
             {&FromHandle(m_commands)->RenderStream(), &FromHandle(m_commands)->BinningStream()}) {
            if (stream->Type() == ZelBufferManagedTypeBinning && !binning) continue;
            SCOPED_TRACE(stream->Type() == ZelBufferManagedTypeBinning ? "binning stream" : "render stream");
            GpuRecorder recorder;
            RunStream(*stream);
            const std::vector<GpuPacket> loads = LoadsInto(recorder, GraphicsUniformBlock);

            size_t load = 0;
            for (size_t draw = 0; draw < bound.size(); draw++) {
                SCOPED_TRACE(testing::Message() << "draw " << draw);
                const auto [pipeline, set] = bound[draw];
                const bool bothStages = shape.stages == VK_SHADER_STAGE_ALL && pipeline < 3;
                for (int stage = 0; stage < (bothStages ? 2 : 1); stage++, load += 2) {
                    ASSERT_LT(load + 1, loads.size());
                    const std::vector<uint32_t>& addresses = loads[load].payload;
                    const std::vector<uint32_t>& sizes = loads[load + 1].payload;
                    const uint32_t count = pipeline == 2 && stage == 0 ? 15 : shape.buffers;
                    EXPECT_EQ(addresses.size(), 3 + 2 * count);
                    for (uint32_t i = 0; i < shape.buffers; i++) {
                        EXPECT_EQ(Make64(addresses.at(3 + 2 * i), addresses.at(4 + 2 * i)),
                                  m_base + 0x100 * (4 * set + i + 1));
                        EXPECT_EQ((sizes.at(3 + i / 2) >> 16 * (i % 2)) & 0xffff, 16 * (set + i + 1));
                    }
                }
            }
            EXPECT_EQ(load, loads.size());
        }
    }
}

// Clears bring the descriptors back at the next draw without a bind, and a pipeline of other stages between two of
// one kind has the template prepared for each in turn: the last draw still loads the buffer of its set.
TEST_F(DescriptorBindingTest, ADrawAfterClearsAndOtherStagesLoadsTheUniformBufferOfItsSet)
{
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    const auto [target, layout, set] = StartOneSetScene();
    std::vector<VkPipeline> pipelines;
    for (const char* fragment : {"triangle.frag", "material.frag", ""})
        pipelines.push_back(
            MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout, .fragment = {fragment}}));

    const VkRenderPassBeginInfo begin = target.BeginInfo();
    vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &set, 0, nullptr);
    const VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    const VkClearRect rect = {{{0, 0}, {4, 4}}, 0, 1};
    for (const int pipeline : {0, 1, 2, -1, 0, -1, 0}) {
        if (pipeline < 0) {
            vkCmdClearAttachments(m_commands, 1, &clear, 1, &rect);
            continue;
        }
        vkCmdBindPipeline(m_commands, Graphics, pipelines[pipeline]);
        vkCmdDraw(m_commands, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(m_commands);

    GpuRecorder recorder;
    RunStream(FromHandle(m_commands)->RenderStream());
    const std::vector<GpuPacket> loads = LoadsInto(recorder, GraphicsUniformBlock);
    ASSERT_GE(loads.size(), 4u);
    // The last draw's addresses and sizes, of the vertex and the fragment stage.
    for (const size_t load : {loads.size() - 4, loads.size() - 2}) {
        SCOPED_TRACE(load);
        EXPECT_EQ(Make64(loads[load].payload.at(3), loads[load].payload.at(4)), m_base + 0x100);
        EXPECT_EQ(loads[load + 1].payload.at(3) & 0xffff, 16u);
    }
}

// A new pipeline whose sets stay as they were takes its uniform buffers from what the template holds only while the
// textures gathered last serve its stages. After a clear, or in a new instance of the pass, every descriptor is
// written again at the next draw; here that draw's pipeline has no fragment stage, and its named constant keeps the
// template out, so that the template still holds the uniform buffers of the two pipelines with a fragment stage but
// the textures are those of the vertex stage alone. The first of those two that follows must gather its textures
// again; the second, bound alone after it, finds them gathered. Each stage counts one texture, the set's one combined
// image, and loads the set's one uniform buffer (the named constant makes the vertex stage of the pipeline without a
// fragment stage load 15).
TEST_F(DescriptorBindingTest, ANewPipelineGathersTheTexturesOfTheStagesThatTheDrawBeforeLeftOut)
{
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    bool named = false;
    NameTheFirstVertex(&named);
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "after a clear" : "in a new instance of the pass");
        const auto [target, layout, set] = StartOneSetScene();
        const VkImageView view = MakeView(MakeImage({.width = 32}));
        WriteImages(set, 1, Combined, {{m_sampler, view, {}}});
        std::vector<VkPipeline> pipelines;
        for (const char* fragment : {"triangle.frag", "material.frag", ""}) {
            named = *fragment == '\0';
            pipelines.push_back(
                MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout, .fragment = {fragment}}));
        }
        named = false;

        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &set, 0, nullptr);
        const VkClearAttachment attachment = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
        const VkClearRect rect = {{{0, 0}, {4, 4}}, 0, 1};
        std::vector<int> drawn;
        for (const int pipeline : {0, 1, -1, 2, 0, 1}) {
            if (pipeline >= 0) {
                vkCmdBindPipeline(m_commands, Graphics, pipelines[pipeline]);
                vkCmdDraw(m_commands, 3, 1, 0, 0);
                drawn.push_back(pipeline);
            } else if (clear) {
                vkCmdClearAttachments(m_commands, 1, &attachment, 1, &rect);
            } else {
                vkCmdEndRenderPass(m_commands);
                vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
            }
        }
        vkCmdEndRenderPass(m_commands);

        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->RenderStream());
        const std::vector<GpuDraw> draws = recorder.Draws();
        const std::vector<GpuPacket> loads = LoadsInto(recorder, GraphicsUniformBlock);
        ASSERT_EQ(draws.size(), drawn.size());
        // Texture count, texture base and sampler base of the vertex and the fragment stage.
        constexpr std::array<std::array<uint32_t, 3>, 2> Stages = {
            {{0xe700, 0xe72a, 0xe722}, {0xe750, 0xe75e, 0xe75a}}};
        size_t load = 0;
        for (size_t draw = 0; draw < drawn.size(); draw++) {
            SCOPED_TRACE(testing::Message() << "draw " << draw);
            const bool vertexOnly = drawn[draw] == 2;
            for (const auto& [count, textures, samplers] : std::span(Stages).first(vertexOnly ? 1 : 2)) {
                SCOPED_TRACE(testing::Message() << "texture count register " << std::hex << count);
                const GpuRegisters& registers = draws[draw].registers;
                EXPECT_EQ(RegisterValue(registers, TavReg{count}) & 0xff, 1u);
                EXPECT_EQ(Read<TavTexMemObj>(RegisterAddress(registers, TavReg{textures})),
                          *AsTav(*FromHandle(view)).TextureDesc());
                EXPECT_EQ(Read<TavTexSampler>(RegisterAddress(registers, TavReg{samplers})),
                          AsTav(FromHandle(m_sampler))->Words());
                ASSERT_LT(load + 1, loads.size());
                const std::vector<uint32_t>& addresses = loads[load++].payload;
                const std::vector<uint32_t>& sizes = loads[load++].payload;
                EXPECT_EQ(addresses.size(), 3 + 2 * (vertexOnly ? 15 : 1));
                EXPECT_EQ(Make64(addresses.at(3), addresses.at(4)), m_base + 0x100);
                EXPECT_EQ(sizes.at(3) & 0xffff, 16u);
            }
        }
        EXPECT_EQ(load, loads.size());
    }
}

// A command buffer recorded again starts without sets, and its pipelines, bound alone, load no uniform buffers, though
// those of the recording before had them from its set. Neither shader reads a descriptor, so none needs a set.
TEST_F(DescriptorBindingTest, ACommandBufferRecordedAgainLoadsNoUniformBuffersOfTheSetsBoundBefore)
{
    constexpr VkPipelineBindPoint Graphics = VK_PIPELINE_BIND_POINT_GRAPHICS;
    const auto [target, layout, set] = StartOneSetScene();
    const std::array pipelines = {MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout}),
                                  MakeGraphicsPipeline({.renderPass = target.renderPass, .layout = layout})};

    const VkRenderPassBeginInfo begin = target.BeginInfo();
    for (const bool withSet : {true, false}) {
        SCOPED_TRACE(withSet ? "with the set" : "recorded again");
        if (!withSet) BeginPrimary(End(m_commands));
        vkCmdBeginRenderPass(m_commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        if (withSet) vkCmdBindDescriptorSets(m_commands, Graphics, layout, 0, 1, &set, 0, nullptr);
        for (int draw = 0; draw < 4; draw++) {
            vkCmdBindPipeline(m_commands, Graphics, pipelines[draw % 2]);
            vkCmdDraw(m_commands, 3, 1, 0, 0);
        }
        vkCmdEndRenderPass(m_commands);

        GpuRecorder recorder;
        RunStream(FromHandle(m_commands)->RenderStream());
        const size_t loads = LoadsInto(recorder, GraphicsUniformBlock).size();
        // With the set, addresses and sizes for both stages at each draw.
        EXPECT_EQ(loads, withSet ? 2 * 2 * 4 : 0);
    }
}

TEST_F(DescriptorBindingTest, SignedBytesAreStoredAsOneWordUnlessTheCompilerMarkedTheSlot)
{
    for (uint32_t mask : {0b10u, 0b01u}) {
        CompilerControl::OverrideMetadata([&](ZELC_LINKPROGRAM_RESULT& link) {
            link.shaders[0]->hardware->storageMask = &mask;
            link.shaders[0]->hardware->storageMaskWordCount = 1;
        });
        Start();
        const VkDescriptorSetLayout setLayout =
            MakeSetLayout({Binding(0, Uniform), Binding(1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE), Binding(2, Combined)});
        const VkPipelineLayout layout = BindPipelineFor(setLayout);
        const VkDescriptorSet set = MakeSet(setLayout);
        const VkImage image = MakeImage({.format = VK_FORMAT_R8G8B8A8_SNORM, .usage = VK_IMAGE_USAGE_STORAGE_BIT});
        WriteImages(set, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {{VK_NULL_HANDLE, MakeView(image), {}}});
        Bind(layout, set);
        vkCmdDispatch(m_commands, 1, 1, 1);

        const GpuRecorder gpu;
        RunStream(FromHandle(m_commands)->AsyncStream());
        std::vector<uint32_t> formats;
        for (const GpuPacket& load : gpu.Packets(Pm4OpLoadState)) {
            if (GetField<18, 21>(load.payload[0]) == 15 && load.payload[1] == 1)
                formats.push_back(GetField<8, 15>(load.payload.at(3 + 2)));
        }
        EXPECT_THAT(formats, ElementsAre(mask == 0b10 ? 0x32 : 0x4b));
    }
}

} // namespace
