/*
 * Builds the metadata of a linked program: it allots registers, constants and output locations to
 * each shader, records them in hardware and symbol structures, and packs the compressed module
 * with tables of the same places into a checksummed container, which becomes the shader's code.
 * IrDescribeProgram first works out the layout that the stages share, then runs one
 * ShaderDescriber for each shader. The describing steps advance counters for the next free
 * register and constant, so their order decides the numbers. The container is made last, because
 * it reads back what the other steps wrote. Results are placed in the caller's ResultMemory.
 */
#include "compiler/metadata.h"

#include "common/int_math.h"
#include "krn/shader/container_format.h"

#include <cstring>

#include <spirv.h>
#include <zlib.h>

namespace {

constexpr uint32_t Vec4 = 4;
constexpr uint32_t Vec4Bytes = 16;

// What the stages of a program must agree on. Built-ins follow the varyings, and these locations count components.
struct SharedLayout {
    // Looks at both sides of the interface: what the fragment shader reads and what other stages
    // write. The highest location decides. If it is 2, the point coordinate goes to component 12,
    // and the position to 16 when some shader reads the point coordinate, or else to 12 as well.
    explicit SharedLayout(const IrProgram& program)
    {
        bool hasPointCoord = false;
        for (const IrShader& shader : program) {
            for (const IrVarying& varying : shader.type == ZelcShaderFragment ? shader.inputs : shader.outputs)
                pointCoordLocation = std::max(pointCoordLocation, (varying.location + 1) * Vec4);
            hasPointCoord |= shader.Has(IrPointCoord);
            for (const IrResource& resource : shader.resources)
                if (resource.slotType == ZelcSlotStorage) MarkStorage(resource);
        }
        positionLocation = pointCoordLocation + (hasPointCoord ? Vec4 : 0);
    }

    // Grows the mask just far enough and never shrinks it. Slot 33 needs two words and sets bit 1
    // of the second.
    void MarkStorage(const IrResource& resource)
    {
        for (uint32_t slot = resource.slot; slot < resource.slot + resource.count; slot++) {
            storageMask.resize(std::max<size_t>(storageMask.size(), slot / 32 + 1));
            storageMask[slot / 32] |= Bit(slot % 32);
        }
    }

    uint32_t pointCoordLocation = 0;
    uint32_t positionLocation = 0;
    // One bit for each storage slot that some shader of the program uses, 32 to a word. Empty if
    // none does.
    std::vector<uint32_t> storageMask;
};

// Describes a single shader in a single Run: the footprint and the constant counter only grow, so
// an object must not be run twice. It keeps references to the shader, the layout and the array
// mask, which must outlive it.
class ShaderDescriber {
public:
    // Runtime arrays whose bit is set in `describedArrays` have their symbol in an earlier shader.
    ShaderDescriber(const IrShader& shader, const SharedLayout& layout, uint32_t& describedArrays, ResultMemory& memory)
        : m_shader(shader), m_layout(layout), m_describedArrays(describedArrays), m_memory(memory),
          m_symbols(*memory.New<ZELC_METADATA_SHADER>()), m_hardware(*memory.New<MRK_METADATA_HWSHADER>())
    {
    }

    ZELC_METADATA_SHADER* Run();

private:
    uint32_t Flag(IrFeature feature, uint32_t bits) const { return m_shader.Has(feature) ? bits : 0; }
    uint32_t TakeRegisters(uint32_t count);
    uint32_t RegistersFor(IrFeature feature, uint32_t count);
    // Gives the first of the taken constants: taking 3 when the next is 5 returns 5 and leaves 8.
    uint32_t TakeConstants(uint32_t vec4s) { return std::exchange(m_nextConstant, m_nextConstant + vec4s); }
    ZelcIoRecord* Records(const std::vector<IrVarying>& varyings, bool inRegisters);

    void DescribeCode();
    void DescribeImmediates();
    std::vector<ShaderContainerResource> ContainerResources() const;
    std::vector<ShaderContainerVarying> ContainerVaryings() const;
    std::vector<ShaderContainerBuiltIn> ContainerBuiltIns() const;
    std::vector<ShaderContainerConstant> ContainerConstants() const;
    void DescribeSamplers();
    void DescribeStorage();
    uint32_t DescribeNamedConstants();
    void DescribeConstantLoads(uint32_t namedBytes);
    void DescribeVertex(ZelcVertexMetadata& vertex);
    void DescribeDistances(ZelcVertexMetadata& vertex, uint32_t location);
    void DescribeFragmentInputs(ZelcFragmentMetadata& fragment);
    void DescribeFragmentOutputs(ZelcFragmentMetadata& fragment);
    void DescribeCompute(ZelcComputeMetadata& compute);

    const IrShader& m_shader;
    const SharedLayout& m_layout;
    uint32_t& m_describedArrays;
    ResultMemory& m_memory;
    ZELC_METADATA_SHADER& m_symbols;
    MRK_METADATA_HWSHADER& m_hardware;
    // A register holds one component, so a vec4 takes four in a row.
    uint32_t m_nextRegister = 0;
    // The most registers needed at any time, over inputs and outputs. It starts at four, so a
    // shader that takes none still reports four.
    uint32_t m_footprint = Vec4;
    // Counted in vec4s. Constants up to and including ZelcImmediateAddressConstant are never
    // handed out.
    uint32_t m_nextConstant = ZelcImmediateAddressConstant + 1;
};

ZELC_METADATA_SHADER* ShaderDescriber::Run()
{
    m_symbols.hardware = &m_hardware;
    DescribeImmediates();
    DescribeSamplers();
    DescribeStorage();
    // The inner call comes first by necessity: the size of the named block is what the outer one
    // loads.
    DescribeConstantLoads(DescribeNamedConstants());
    if (m_shader.type == ZelcShaderVertex) {
        DescribeVertex(m_hardware.vertex);
    } else if (m_shader.type == ZelcShaderFragment) {
        DescribeFragmentInputs(m_hardware.fragment);
        DescribeFragmentOutputs(m_hardware.fragment);
    } else {
        DescribeCompute(m_hardware.compute);
    }
    // Read only here, since the stage steps above still take registers, and constants for draw
    // parameters and view state.
    m_hardware.primaryFootprint = m_footprint;
    m_hardware.constantDwords = m_nextConstant * Vec4;
    DescribeCode(); // from all of the above
    return &m_symbols;
}

// Gives the first register of a consecutive run. The footprint keeps its peak even when the
// callers set the next register back to 0 for the outputs.
uint32_t ShaderDescriber::TakeRegisters(uint32_t count)
{
    m_footprint = std::max(m_footprint, m_nextRegister + count);
    return std::exchange(m_nextRegister, m_nextRegister + count);
}

// A feature that the shader lacks takes nothing and gives ZelcNoRegister, which ContainerBuiltIns
// reads as "no record".
uint32_t ShaderDescriber::RegistersFor(IrFeature feature, uint32_t count)
{
    return m_shader.Has(feature) ? TakeRegisters(count) : ZelcNoRegister;
}

// With inRegisters, a varying takes four registers whatever its component mask, so a lone float
// also moves the next one on by four. Without it, the records carry only locations; fragment
// inputs are described that way.
ZelcIoRecord* ShaderDescriber::Records(const std::vector<IrVarying>& varyings, bool inRegisters)
{
    std::vector<ZelcIoRecord> records;
    for (const IrVarying& varying : varyings) {
        records.push_back({.componentMask = varying.componentMask,
                           .reg = static_cast<uint8_t>(inRegisters ? TakeRegisters(Vec4) : ZelcNoRegister),
                           .flags = varying.isHalf ? ZelcIoHalfPrecision : 0,
                           .interpolation = varying.isFlat ? ZelcInterpolationFlat : ZelcInterpolationSmooth,
                           .location = varying.location});
    }
    return m_memory.Copy(records);
}

void ShaderDescriber::DescribeImmediates()
{
    // Padded with zeros to whole vec4s, because constants are loaded in that unit: 5 words become
    // 8, or 32 bytes, and later load as 2 vec4s.
    std::vector<uint32_t> immediates = m_shader.immediates;
    immediates.resize(AlignUp(immediates.size(), Vec4));
    m_hardware.immediates = m_memory.Copy(immediates);
    m_hardware.immediateSize = immediates.size() * sizeof(uint32_t);
}

// A view and not a copy, so the vector must outlive the span. DescribeCode keeps its vectors in
// named locals for this reason. The assertion ensures that no bytes are lost in the division.
template <typename T>
std::span<const uint32_t> WordsOf(const std::vector<T>& records)
{
    static_assert(sizeof(T) % sizeof(uint32_t) == 0);
    return {reinterpret_cast<const uint32_t*>(records.data()), records.size() * sizeof(T) / sizeof(uint32_t)};
}

// The code is a container of the module and of where the program finds what the driver gives it.
void ShaderDescriber::DescribeCode()
{
    // Sized for the worst case that zlib states, so compress cannot run out of room.
    std::vector<uint32_t> compressed(sizeof(ShaderContainerModule) / sizeof(uint32_t) +
                                     DivRoundUp(compressBound(m_shader.module.size() * sizeof(uint32_t)), 4));
    // The reader needs the unpacked size, in words, before it can inflate what follows.
    compressed[0] = m_shader.module.size();
    uLongf size = (compressed.size() - 1) * sizeof(uint32_t);
    // With enough room given, lack of memory is what remains to go wrong, hence bad_alloc.
    if (compress(reinterpret_cast<Bytef*>(&compressed[1]), &size,
                 reinterpret_cast<const Bytef*>(m_shader.module.data()),
                 m_shader.module.size() * sizeof(uint32_t)) != Z_OK)
        throw std::bad_alloc();
    // By now size holds the bytes really written: 10 bytes give one size word and three data
    // words.
    compressed.resize(1 + DivRoundUp(size, 4));

    // In the order of their ids, from 1.
    const std::vector<ShaderContainerResource> resources = ContainerResources();
    const std::vector<ShaderContainerVarying> varyings = ContainerVaryings();
    const std::vector<ShaderContainerBuiltIn> builtIns = ContainerBuiltIns();
    const std::vector<ShaderContainerConstant> constants = ContainerConstants();
    // The position in this array fixes a section's id, so inserting a body anywhere but at the end
    // renumbers those after it.
    const std::span<const uint32_t> bodies[] = {compressed,        m_shader.entryName, WordsOf(resources),
                                                WordsOf(varyings), WordsOf(builtIns),  WordsOf(constants)};

    constexpr uint32_t HeaderWords = sizeof(ShaderContainerHeader) / sizeof(uint32_t);
    constexpr uint32_t SectionWords = sizeof(ShaderContainerSection) / sizeof(uint32_t);
    // Room for the header and the whole section table comes first, so that the bodies can be
    // appended behind them without moving.
    std::vector<uint32_t> code(HeaderWords + std::size(bodies) * SectionWords);
    for (size_t i = 0; i < std::size(bodies); i++) {
        // The offset counts bytes from the start of the container, header included, and is taken
        // before the body is appended.
        const ShaderContainerSection section{.id = static_cast<uint32_t>(i + 1),
                                             .offset = static_cast<uint32_t>(code.size() * sizeof(uint32_t)),
                                             .size = static_cast<uint32_t>(bodies[i].size_bytes())};
        std::memcpy(&code[HeaderWords + i * SectionWords], &section, sizeof(section));
        code.insert(code.end(), bodies[i].begin(), bodies[i].end());
    }
    // The checksum covers the section table and the bodies, but not the header, which has to hold
    // the checksum itself.
    const auto body = std::as_bytes(std::span(code).subspan(HeaderWords));
    const ShaderContainerHeader header{
        .magic = ShaderContainerMagic,
        .version = ShaderContainerVersion,
        .stage = m_shader.type,
        .flags = Flag(IrBinningPass, ShaderContainerBinningPass),
        .length = static_cast<uint32_t>(code.size() * sizeof(uint32_t)),
        .checksum = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size())),
        .sectionCount = static_cast<uint32_t>(std::size(bodies)),
        .reserved = 0};
    // Filled in last, as the length and the checksum are known only once the bodies are in place.
    std::memcpy(code.data(), &header, sizeof(header));

    m_hardware.type = static_cast<E_ZELC_SHADERTYPE>(m_shader.type);
    m_hardware.flags = Flag(IrBinningPass, ZelcShaderIsBinningPass);
    m_hardware.code = m_memory.Copy(code);
    m_hardware.codeSize = code.size() * sizeof(uint32_t);
    m_hardware.arithmeticInstructionCount = m_shader.instructionCount;
    // One for each resource, however often the code accesses it.
    m_hardware.memoryInstructionCount = m_shader.resources.size();
    m_hardware.privateDwords = m_shader.privateDwords;
}

std::vector<ShaderContainerResource> ShaderDescriber::ContainerResources() const
{
    std::vector<ShaderContainerResource> records;
    for (const IrResource& resource : m_shader.resources)
        records.push_back({resource.set, resource.binding, resource.slotType, resource.slot, resource.count});
    return records;
}

// Reads the records already made for the hardware instead of the shader's own varyings, so both
// descriptions name the same registers. For a compute shader the list stays empty.
std::vector<ShaderContainerVarying> ShaderDescriber::ContainerVaryings() const
{
    std::vector<ShaderContainerVarying> records;
    const auto add = [&](ShaderContainerDirection direction, const ZelcIoRecord* io, uint32_t count) {
        for (const ZelcIoRecord& record : std::span(io, count)) {
            records.push_back({.direction = static_cast<uint32_t>(direction),
                               .location = record.location,
                               .componentMask = record.componentMask,
                               .reg = record.reg == ZelcNoRegister ? ShaderContainerNone : record.reg,
                               .isFlat = record.interpolation == ZelcInterpolationFlat});
        }
    };
    if (m_shader.type == ZelcShaderVertex) {
        add(ShaderContainerDirection::Input, m_hardware.vertex.inputs, m_hardware.vertex.inputCount);
        add(ShaderContainerDirection::Output, m_hardware.vertex.outputs, m_hardware.vertexOutputCount);
    } else if (m_shader.type == ZelcShaderFragment) {
        add(ShaderContainerDirection::Input, m_hardware.fragment.inputs, m_hardware.fragment.inputCount);
        add(ShaderContainerDirection::Output, m_hardware.fragment.colorOutputs, m_hardware.fragment.colorOutputCount);
    }
    return records;
}

// A built-in is found in a register, in a constant or, for the point coordinate, at a location
// alone. Places that do not apply hold ShaderContainerNone. Built-ins that the shader does not use
// get no record, because their register or constant is marked absent.
std::vector<ShaderContainerBuiltIn> ShaderDescriber::ContainerBuiltIns() const
{
    constexpr auto In = static_cast<uint32_t>(ShaderContainerDirection::Input);
    constexpr auto Out = static_cast<uint32_t>(ShaderContainerDirection::Output);
    constexpr uint32_t None = ShaderContainerNone;
    std::vector<ShaderContainerBuiltIn> records;
    const auto inRegisters = [&](uint32_t builtIn, uint32_t direction, uint32_t reg, uint32_t count,
                                 uint32_t location = ShaderContainerNone) {
        if (reg != ZelcNoRegister) records.push_back({builtIn, direction, reg, count, None, location});
    };
    const auto inConstants = [&](uint32_t builtIn, uint32_t constant) {
        if (constant != ZelcUnused) records.push_back({builtIn, In, None, 0, constant, None});
    };

    if (m_shader.type == ZelcShaderVertex) {
        const ZelcVertexMetadata& vertex = m_hardware.vertex;
        inRegisters(SpvBuiltInVertexIndex, In, vertex.vertexIndexRegister, 1);
        inRegisters(SpvBuiltInInstanceIndex, In, vertex.instanceIndexRegister, 1);
        // The three share one vec4, so all of them name the same constant, even if the shader
        // reads just one.
        for (const uint32_t builtIn : {SpvBuiltInBaseVertex, SpvBuiltInBaseInstance, SpvBuiltInDrawIndex})
            inConstants(builtIn, vertex.drawParamConstant);
        inConstants(SpvBuiltInViewIndex, vertex.viewStateConstant);
        inRegisters(SpvBuiltInPosition, Out, vertex.positionRegister, Vec4, vertex.positionLocation);
        inRegisters(SpvBuiltInPointSize, Out, vertex.pointSizeRegister, 1, vertex.pointSizeLocation);
        // Relies on DescribeDistances taking its registers in a row. With 3 clip and 2 cull
        // distances, clip gets first to first + 2, and cull starts at first + 3 and location + 3.
        if (vertex.additionalOutputCount != 0) {
            // One register for each distance, clip distances first, from the first additional output's location.
            const uint32_t first = vertex.additionalOutputRegisters[0][0];
            const uint32_t location = vertex.additionalOutputLocations[0];
            if (m_shader.clipDistances != 0)
                inRegisters(SpvBuiltInClipDistance, Out, first, m_shader.clipDistances, location);
            if (m_shader.cullDistances != 0)
                inRegisters(SpvBuiltInCullDistance, Out, first + m_shader.clipDistances, m_shader.cullDistances,
                            location + m_shader.clipDistances);
        }
    } else if (m_shader.type == ZelcShaderFragment) {
        const ZelcFragmentMetadata& fragment = m_hardware.fragment;
        inRegisters(SpvBuiltInFragCoord, In, fragment.coordXyRegister, Vec4); // x and y, then z and w
        inRegisters(SpvBuiltInFrontFacing, In, fragment.frontFacingRegister, 1);
        // Has no register, as it is interpolated like a varying. The metadata keeps its location
        // in vec4s and the container in components, so 3 becomes 12.
        if (m_shader.Has(IrPointCoord))
            records.push_back({SpvBuiltInPointCoord, In, None, 0, None, fragment.pointCoordLocation * Vec4});
        inConstants(SpvBuiltInViewIndex, fragment.viewStateConstant);
        inRegisters(SpvBuiltInSamplePosition, In, fragment.samplePositionRegister, 2);
        inRegisters(SpvBuiltInSampleMask, In, fragment.sampleMaskInRegister, 1);
        inRegisters(SpvBuiltInSampleId, In, fragment.sampleIdRegister, 1);
        inRegisters(SpvBuiltInFragDepth, Out, fragment.depthRegister, 1);
        inRegisters(SpvBuiltInSampleMask, Out, fragment.sampleMaskOutRegister, 1);
    } else {
        const ZelcComputeMetadata& compute = m_hardware.compute;
        inRegisters(SpvBuiltInLocalInvocationId, In, compute.localIdRegister, 3);
        inRegisters(SpvBuiltInWorkgroupId, In, compute.workgroupIdRegister, 3);
    }
    return records;
}

std::vector<ShaderContainerConstant> ShaderDescriber::ContainerConstants() const
{
    std::vector<ShaderContainerConstant> records;
    // Remembers where the named block was loaded. The block gets no record of its own, but the
    // loop further down gives one to each constant in it.
    uint32_t namedBlock = ShaderContainerNone;
    for (const ZelcConstantEntry& entry : std::span(m_hardware.constantEntries, m_hardware.constantEntryCount)) {
        switch (entry.kind) {
        // All records of the container count in vec4s, so an immediate entry of 8 components
        // becomes a size of 2.
        case ZelcConstantImmediate: // counted in components
            records.push_back({static_cast<uint32_t>(ShaderContainerConstantKind::Immediates), ShaderContainerNone,
                               entry.source / Vec4, entry.destination / Vec4, entry.size / Vec4});
            break;
        case ZelcConstantPush:
            records.push_back({static_cast<uint32_t>(ShaderContainerConstantKind::PushConstants), ShaderContainerNone,
                               entry.source, entry.destination, entry.size});
            break;
        case ZelcConstantNamedBlock: namedBlock = entry.destination; break;
        // Any other kind is the slot number of a uniform buffer, as DescribeConstantLoads stored
        // it.
        default:
            records.push_back({static_cast<uint32_t>(ShaderContainerConstantKind::UniformWindow), entry.kind,
                               entry.source, entry.destination, entry.size});
        }
    }
    for (const ZelcSymbol& named : std::span(m_symbols.namedConstants, m_symbols.namedConstantCount)) {
        if (namedBlock == ShaderContainerNone) break;
        // Turns bytes within the block into whole vec4s: a constant at offset 16 with 12 bytes
        // lands at namedBlock + 1 and takes one vec4.
        records.push_back({static_cast<uint32_t>(ShaderContainerConstantKind::Named), ShaderContainerNone,
                           *named.constantId, namedBlock + named.placement->offset / Vec4Bytes,
                           DivRoundUp(named.placement->size, Vec4Bytes)});
    }
    return records;
}

void ShaderDescriber::DescribeSamplers()
{
    std::vector<ZelcSymbol> samplers;
    for (const IrResource& resource : m_shader.resources) {
        if (resource.slotType != ZelcSlotTexture) continue;
        // The count is clamped to fit a signed byte: 200 uses are recorded as 127.
        samplers.push_back({.useCount = static_cast<int8_t>(std::min<uint32_t>(resource.useCount, INT8_MAX)),
                            .textureSlot = static_cast<int8_t>(resource.slot)});
    }
    m_symbols.samplerCount = samplers.size();
    m_symbols.samplers = m_memory.Copy(samplers);
}

void ShaderDescriber::DescribeStorage()
{
    // The mask is that of the whole program, so each shader reports the same one, including slots
    // that only another stage uses.
    m_hardware.storageMaskWordCount = m_layout.storageMask.size();
    m_hardware.storageMask = m_memory.Copy(m_layout.storageMask);

    std::vector<ZelcSymbol> arrays;
    for (const IrResource& resource : m_shader.resources) {
        // A stride of 0 marks a resource without a runtime array, which needs no length.
        if (resource.arrayStride == 0) continue;
        for (uint32_t slot = resource.slot; slot < std::min(resource.slot + resource.count, ZelcMaxArrayLengths);
             slot++) {
            // Sets the slot's bit and tests its former state in one step, so a slot already
            // described, here or in an earlier shader, is not described again.
            if ((std::exchange(m_describedArrays, m_describedArrays | Bit(slot)) & Bit(slot)) != 0) continue;
            arrays.push_back({.storageSlot = static_cast<int8_t>(slot),
                              .arrayLengthIndex = static_cast<int8_t>(slot),
                              .arrayOffset = resource.arrayOffset,
                              .arrayStride = resource.arrayStride});
        }
    }
    m_symbols.storageSymbolCount = arrays.size();
    m_symbols.storageSymbols = m_memory.Copy(arrays);
}

// Gives the size of their block.
uint32_t ShaderDescriber::DescribeNamedConstants()
{
    std::vector<ZelcSymbol> constants;
    uint32_t end = 0;
    // Each constant starts on a vec4 boundary, while its recorded size stays exact. Workgroup
    // count and base workgroup, 12 bytes each, go to offsets 0 and 16, and the block then ends at
    // 32.
    const auto add = [&](ZelcNamedConstantId id, uint32_t dwords) {
        const uint32_t size = dwords * sizeof(uint32_t);
        constants.push_back({.placement = m_memory.Copy<ZelcSymbolPlacement>({{.offset = end, .size = size}}),
                             .constantId = m_memory.Copy<uint32_t>({id})});
        end += AlignUp(size, Vec4Bytes);
    };
    const auto anyResource = [&](auto test) {
        return std::any_of(m_shader.resources.begin(), m_shader.resources.end(), test);
    };

    if (m_shader.Has(IrWorkgroupCount)) add(ZelcNamedWorkgroupCount, 3);
    if (m_shader.Has(IrDispatchBase)) add(ZelcNamedBaseWorkgroup, 3);
    if (anyResource([](const IrResource& each) { return each.attachmentIndex != ZelcUnused; })) {
        add(ZelcNamedBinPosition, 4);
        add(ZelcNamedBinShift, 2);
    }
    // Room for every length is reserved even if one array needs it, because the length's index is
    // the slot number.
    if (anyResource([](const IrResource& each) { return each.arrayStride != 0; }))
        add(ZelcNamedArrayLengths, ZelcMaxArrayLengths);

    m_symbols.namedConstantCount = constants.size();
    m_symbols.namedConstants = m_memory.Copy(constants);
    return end;
}

// Places the loads one after another: immediates, push constants, uniform windows, the named
// block. If the next constant is 1, two vec4s of immediates take 1 and 2, and push constants begin
// at 3.
void ShaderDescriber::DescribeConstantLoads(uint32_t namedBytes)
{
    std::vector<ZelcConstantEntry> entries;
    const auto load = [&](uint32_t kind, IrWindow window) {
        // An empty window makes no entry and uses up no constant.
        if (window.size != 0) entries.push_back({window.size, TakeConstants(window.size), kind, window.start});
    };

    // Immediates alone are recorded in components, so size and destination are multiplied by four.
    // ContainerConstants divides them again.
    if (const uint32_t vec4s = m_hardware.immediateSize / Vec4Bytes)
        entries.push_back({vec4s * Vec4, TakeConstants(vec4s) * Vec4, ZelcConstantImmediate, 0});
    load(ZelcConstantPush, m_shader.pushConstants);
    // The slot number itself serves as the entry's kind, so only slots below
    // ZelcConstantNamedBlock can be loaded this way.
    for (const IrResource& resource : m_shader.resources)
        if (resource.slotType == ZelcSlotUniformBuffer && resource.slot < ZelcConstantNamedBlock)
            load(resource.slot, resource.window);
    load(ZelcConstantNamedBlock, {0, namedBytes / Vec4Bytes});

    m_hardware.constantEntryCount = entries.size();
    m_hardware.constantEntries = m_memory.Copy(entries);
}

void ShaderDescriber::DescribeVertex(ZelcVertexMetadata& vertex)
{
    vertex.inputCount = m_shader.inputs.size();
    vertex.inputs = Records(m_shader.inputs, true);
    vertex.inputFlags = Flag(IrVertexIndex, ZelcReadsVertexIndex) | Flag(IrInstanceIndex, ZelcReadsInstanceIndex);
    vertex.vertexIndexRegister = RegistersFor(IrVertexIndex, 1);
    vertex.instanceIndexRegister = RegistersFor(IrInstanceIndex, 1);
    // Taken after the loads, so these constants lie behind the loaded ranges and no load
    // overwrites them.
    vertex.drawParamConstant = m_shader.Has(IrDrawParameters) ? TakeConstants(1) : ZelcUnused;
    vertex.viewFlags = Flag(IrViewIndex, ZelcVertexUsesViewState);
    vertex.viewStateConstant = m_shader.Has(IrViewIndex) ? TakeConstants(1) : ZelcUnused;

    m_nextRegister = 0; // outputs take over the inputs' registers
    m_hardware.vertexOutputCount = m_shader.outputs.size();
    vertex.outputs = Records(m_shader.outputs, true);

    // The binning variant has no varyings to leave room for, so its position starts at 0. The full
    // shader starts where the shared layout says, so that it agrees with the fragment shader.
    uint32_t location = m_shader.Has(IrBinningPass) ? 0 : m_layout.positionLocation;
    // An absent output takes no location. With a position location of 16 and both outputs written,
    // position gets 16, point size 20, and the distances start at 24.
    const auto place = [&](IrFeature feature) {
        return m_shader.Has(feature) ? std::exchange(location, location + Vec4) : ZelcUnused;
    };
    vertex.outputFlags = Flag(IrPosition, ZelcWritesPosition) | Flag(IrPointSize, ZelcWritesPointSize);
    vertex.positionRegister = RegistersFor(IrPosition, Vec4);
    vertex.positionLocation = place(IrPosition);
    vertex.pointSizeRegister = RegistersFor(IrPointSize, 1);
    vertex.pointSizeLocation = place(IrPointSize);
    DescribeDistances(vertex, location);
}

// Clip distances and then cull distances, four to an output.
void ShaderDescriber::DescribeDistances(ZelcVertexMetadata& vertex, uint32_t location)
{
    vertex.clipDistanceMask = LowBits(m_shader.clipDistances);
    // Cull bits sit directly above the clip bits: 3 clip and 2 cull distances give 0b00111 and
    // 0b11000.
    vertex.cullDistanceMask = LowBits(m_shader.cullDistances) << m_shader.clipDistances;

    const uint32_t count = DivRoundUp(m_shader.clipDistances + m_shader.cullDistances, Vec4);
    vertex.additionalOutputCount = count;
    vertex.additionalOutputRegisters = m_memory.New<uint8_t[Vec4]>(count);
    vertex.additionalOutputLocations = m_memory.New<uint32_t>(count);
    vertex.additionalOutputMasks = m_memory.New<uint32_t>(count);
    for (uint32_t i = 0; i < count; i++) {
        // All four places of an output get a register, used or not, so five distances take eight.
        // The masks tell them apart: 0xf for the first output and 0x1 for the second.
        for (uint8_t& reg : vertex.additionalOutputRegisters[i])
            reg = TakeRegisters(1);
        vertex.additionalOutputLocations[i] = location + i * Vec4;
        vertex.additionalOutputMasks[i] = (vertex.clipDistanceMask | vertex.cullDistanceMask) >> (i * Vec4) & 0xf;
    }
}

void ShaderDescriber::DescribeFragmentInputs(ZelcFragmentMetadata& fragment)
{
    fragment.inputCount = m_shader.inputs.size();
    fragment.inputs = Records(m_shader.inputs, false);
    // The point coordinate is interpolated too, so reading it asks for the centre perspective
    // interpolator even when no varying does.
    fragment.interpolatorMask = m_shader.interpolators | Flag(IrPointCoord, Bit(ZelcCenterPerspective));
    fragment.interpolatorRegisters = m_memory.New<uint32_t>(ZelcInterpolatorCount);
    // Each interpolator in use takes two registers, in the order of the mask's bits and ahead of
    // the other inputs.
    for (uint32_t i = 0; i < ZelcInterpolatorCount; i++)
        fragment.interpolatorRegisters[i] =
            (fragment.interpolatorMask & Bit(i)) != 0 ? TakeRegisters(2) : ZelcNoRegister;

    fragment.inputFlags =
        Flag(IrFragCoord, ZelcReadsCoordXy | ZelcReadsCoordZw | ZelcCoordX | ZelcCoordY | ZelcCoordZ | ZelcCoordW) |
        Flag(IrFrontFacing, ZelcReadsFrontFacing) |
        Flag(IrPointCoord, ZelcReadsPointCoord | ZelcPointCoordX | ZelcPointCoordY) |
        Flag(IrViewIndex, ZelcFragmentUsesViewState);
    // The two pairs must be taken back to back: ContainerBuiltIns describes them as one run of
    // four that starts at the first.
    fragment.coordXyRegister = RegistersFor(IrFragCoord, 2);
    fragment.coordZwRegister = RegistersFor(IrFragCoord, 2);
    fragment.frontFacingRegister = RegistersFor(IrFrontFacing, 1);
    fragment.pointCoordLocation = Flag(IrPointCoord, m_layout.pointCoordLocation / Vec4);
    fragment.viewStateConstant = m_shader.Has(IrViewIndex) ? TakeConstants(1) : ZelcUnused;

    fragment.sampleInputFlags = Flag(IrSamplePosition, ZelcReadsSamplePosition) |
                                Flag(IrSampleMaskIn, ZelcReadsSampleMask) | Flag(IrSampleId, ZelcReadsSampleId);
    fragment.samplePositionRegister = RegistersFor(IrSamplePosition, 2);
    fragment.sampleMaskInRegister = RegistersFor(IrSampleMaskIn, 1);
    fragment.sampleIdRegister = RegistersFor(IrSampleId, 1);
    // Reading the sample's id or position, or interpolating at the sample, gives results that
    // differ between samples, so the shader has to run for each one.
    const bool perSample = m_shader.Has(IrSampleId) || m_shader.Has(IrSamplePosition) ||
                           (m_shader.interpolators & (Bit(ZelcSamplePerspective) | Bit(ZelcSampleLinear))) != 0;
    fragment.shadingRate = perSample ? ZelcShadingRatePerSample : ZelcUnused;
}

void ShaderDescriber::DescribeFragmentOutputs(ZelcFragmentMetadata& fragment)
{
    // Outputs reuse the registers from 0 on, so colours come first, then depth and the sample
    // mask. The footprint still remembers what the inputs needed.
    m_nextRegister = 0;
    fragment.colorOutputCount = m_shader.outputs.size();
    fragment.colorOutputs = Records(m_shader.outputs, true);
    fragment.outputFlags = Flag(IrFragDepth, ZelcWritesDepth) | Flag(IrSampleMaskOut, ZelcWritesSampleMask);
    fragment.depthRegister = RegistersFor(IrFragDepth, 1);
    fragment.sampleMaskOutRegister = RegistersFor(IrSampleMaskOut, 1);
    // A shader that writes depth needs late tests, since the value to test is not known until it
    // has run.
    fragment.depthFlags = Flag(IrEarlyTests, ZelcDepthForceEarly) | Flag(IrFragDepth, ZelcDepthForceLate) |
                          Flag(IrDiscard, ZelcDepthDiscards) | Flag(IrSampleMaskOut, ZelcDepthMasksSamples);

    std::vector<uint32_t> written;
    for (const IrResource& resource : m_shader.resources)
        if (resource.slotType == ZelcSlotStorage && resource.isWritten) written.push_back(resource.slot);
    fragment.storageWriteCount = written.size();
    fragment.storageWriteSlots = m_memory.Copy(written);
}

void ShaderDescriber::DescribeCompute(ZelcComputeMetadata& compute)
{
    compute.sharedMemorySize = m_shader.sharedBytes;
    compute.dimensions = m_shader.localSize.size();
    // These sizes already carry the specialization applied at linking.
    std::copy(m_shader.localSize.begin(), m_shader.localSize.end(), compute.localSize);
    // The order fixes the layout: with both ids in use, the local id has registers 0 to 2 and the
    // workgroup id 3 to 5.
    compute.localIdRegister = RegistersFor(IrLocalId, 3);
    compute.workgroupIdRegister = RegistersFor(IrWorkgroupId, 3);
    // A base workgroup reaches the shader as the named constant ZelcNamedBaseWorkgroup, not in a
    // register.
    compute.globalOffsetRegister = ZelcNoRegister;
    compute.workgroupSizeRegister = ZelcNoRegister;
}

} // namespace

void IrDescribeProgram(const IrProgram& program, ResultMemory& memory, ZELC_LINKPROGRAM_RESULT& result)
{
    result.program = memory.New<ZELC_METADATA_PROGRAM>();

    const SharedLayout layout(program);
    // Shared by all the shaders, so a runtime array that two stages use gets its symbol in the
    // first of them. IrLink puts the fragment shader in front, so that is where it goes.
    uint32_t describedArrays = 0;
    std::vector<ZelcInputAttachment> attachments;
    for (const IrShader& shader : program) {
        // Appends in program order behind the shaders already counted in the result, so the
        // caller's count must be valid on entry.
        result.shaders[result.shaderCount++] = ShaderDescriber(shader, layout, describedArrays, memory).Run();
        for (const IrResource& resource : shader.resources) {
            // An array gives one attachment for each element: index 2 with a count of 3 gives
            // attachments 2, 3 and 4 for elements 0, 1 and 2.
            for (uint32_t i = 0; resource.attachmentIndex != ZelcUnused && i < resource.count; i++)
                attachments.push_back({resource.attachmentIndex + i, resource.set, resource.binding, i});
        }
    }
    result.program->inputAttachmentCount = attachments.size();
    result.program->inputAttachments = memory.Copy(attachments);
}
