/*
 * Turns the compiler's metadata for one shader into packed register values, without writing a
 * packet itself. The vertex, fragment and compute structures each fill their own fields, and a
 * value the shader does not use gets an explicit marker such as TavNoShaderRegister or
 * TavNoLocation. Vertex outputs and fragment inputs meet through locations counted in components,
 * four to a metadata location. The point coordinate is linked on both sides by the same PointCoord
 * helper, so that both stages agree on its place. The methods add to fields that start out at
 * their defaults, so each should run once on a fresh object.
 */
#include "backend/state/shaders/hw_program_regs.h"

namespace {

// The interpolation mode of a component that no input has.
constexpr uint32_t InterpolationUnused = 2;

// An interpolation or replacement register thus covers four locations.
constexpr uint32_t ComponentsPerVaryingReg = 16; // two bits each
constexpr uint32_t ComponentsPerDisableReg = 32;
// 8 registers of 16 components give 128 components, or 32 locations. Inputs beyond that are left
// out.
constexpr uint32_t MaxVaryingComponents = TavFragmentProgramRegs::MaxVaryingRegs * ComponentsPerVaryingReg;

// The metadata field of an unused value must not reach a register, because its number could belong
// to a live one.
constexpr uint32_t RegisterIf(bool used, uint32_t reg) { return used ? reg : TavNoShaderRegister; }
constexpr uint32_t ComponentCount(uint32_t mask) { return static_cast<uint32_t>(std::popcount(mask)); }

// The input that the driver links itself.
struct PointCoord {
    // Takes the location in components, so location 5 with component 1 becomes 21. Mask bit 0
    // stands for x and bit 1 for y.
    explicit PointCoord(const ZelcFragmentMetadata& shader)
        : mask(Field<0>((shader.inputFlags & ZelcPointCoordX) != 0) |
               Field<1>((shader.inputFlags & ZelcPointCoordY) != 0)),
          location(4 * shader.pointCoordLocation + shader.pointCoordComponent)
    {
    }

    // Two adjacent two-bit fields, each only when its component is read.
    uint32_t Fields(uint32_t x, uint32_t y) const
    {
        // The place of y is fixed behind x even when x is not read. At component 21 the shift is 2
        // * (21 % 16) = 10, so x takes bits 10 and 11 and y takes bits 12 and 13 of register 1.
        // The caller picks the register from the location.
        return (Field<0, 1>(mask & Bit(0) ? x : 0) | Field<2, 3>(mask & Bit(1) ? y : 0))
               << 2 * (location % ComponentsPerVaryingReg);
    }

    uint32_t mask;
    uint32_t location; // in components
};

} // namespace

// ---- Vertex stage ----

void TavVertexProgramRegs::InitSystemValues(const ZelcVertexMetadata& shader)
{
    // The additional outputs carry the clip and cull distances. Without any, the masks are
    // ignored, regE001 keeps its 0 and both locations read TavNoLocation.
    const uint32_t extraCount = shader.additionalOutputCount;
    const uint32_t distances = extraCount != 0 ? shader.clipDistanceMask | shader.cullDistanceMask : 0;
    const auto extraLocation = [&](uint32_t i) {
        return i < extraCount ? shader.additionalOutputLocations[i] : TavNoLocation;
    };
    if (extraCount != 0) regE001 = TavClipCullDistances{shader.clipDistanceMask, shader.cullDistanceMask}.Pack();
    regE389 = TavRegE389{distances}.Pack();
    // One byte each: the combined distance mask, then the locations of up to two additional
    // outputs.
    additionalOutputs = TavPackBytes(distances, extraLocation(0), extraLocation(1), 0);

    const bool position = shader.outputFlags & ZelcWritesPosition;
    const bool pointSize = shader.outputFlags & ZelcWritesPointSize;
    regE385 = TavRegE385{pointSize}.Pack();
    // The same flags decide in ProcessVsOutputSymbols whether these two outputs are added, so a
    // location given here always belongs to a requested output.
    specialOutputLocations = TavPackBytes(position ? shader.positionLocation : TavNoLocation,
                                          pointSize ? shader.pointSizeLocation : TavNoLocation, 0, 0);

    vfdControl[0] = TavVfdControl0{shader.inputCount}.Pack();
    // One byte each for the vertex and the instance index. The elements of vfdControl from 2 on
    // keep their zeros here.
    vfdControl[1] =
        TavPackBytes(RegisterIf(shader.inputFlags & ZelcReadsVertexIndex, shader.vertexIndexRegister),
                     RegisterIf(shader.inputFlags & ZelcReadsInstanceIndex, shader.instanceIndexRegister), 0, 0);
}

// Adds the outputs in a fixed order: the shader's records, the additional ones, position, point
// size and last the point coordinate. The order decides which slot each one takes in the output
// registers. The final fallback goes to the outputs directly, so an empty shader still reports no
// varying components.
void TavVertexProgramRegs::ProcessVsOutputSymbols(const MRK_METADATA_HWSHADER& metadata,
                                                  const ZelcFragmentMetadata* fragment)
{
    // An output without a location keeps its place in the registers, empty.
    const auto add = [this](uint32_t reg, uint32_t mask, uint32_t location) {
        // A full table drops further outputs, and they do not count towards the component totals
        // either.
        if (outputs.count == TavVsOutputs::MaxCount) return;
        if (location == ZelcUnused) return outputs.Add(0, 0, 0);
        outputs.Add(reg, mask, location);
        varyingComponents += ComponentCount(mask);
        // An output at location 2 with three components starts at component 8 and ends at 11. The
        // maximum is needed because outputs need not come in order of location.
        varyingEnd = std::max(varyingEnd, location + ComponentCount(mask));
    };

    const ZelcVertexMetadata& shader = metadata.vertex;
    for (const ZelcIoRecord& output : std::span(shader.outputs, metadata.vertexOutputCount))
        add(output.reg, output.componentMask, 4 * output.location);
    for (uint32_t i = 0; i < shader.additionalOutputCount; i++) {
        // Additional outputs already have their location in components, so there is no factor of 4
        // here.
        add(shader.additionalOutputRegisters[i][0], shader.additionalOutputMasks[i],
            shader.additionalOutputLocations[i]);
    }
    if (shader.outputFlags & ZelcWritesPosition) add(shader.positionRegister, LowBits(4), shader.positionLocation);
    if (shader.outputFlags & ZelcWritesPointSize) add(shader.pointSizeRegister, LowBits(1), shader.pointSizeLocation);

    // The rasteriser replaces its value, so any register will do.
    if (fragment && (fragment->inputFlags & ZelcReadsPointCoord)) {
        const PointCoord coord(*fragment);
        // The fragment shader's own mask and location are used, so the slot lies exactly where
        // ProcessFsInputSymbols looks for it.
        add(shader.positionRegister, coord.mask, coord.location);
    }

    // The hardware wants at least one.
    if (outputs.count == 0) outputs.Add(0, LowBits(1), 0);
}

// ---- Fragment stage ----

bool TavFragmentProgramRegs::InitExtraOutputs(const ZelcFragmentMetadata& shader)
{
    const uint32_t count = shader.outputControlCount;
    // The first test keeps the loop inside the array. A null list is accepted only when it is also
    // empty.
    if (count > MaxExtraOutputs || (count != 0 && !shader.outputControls)) return false;

    for (uint32_t i = 0; i < count; i++) {
        const ZelcOutputControl& output = shader.outputControls[i];
        // Rejects values that would not fit their fields. The last field is narrower in range than
        // in bits: three bits could hold 7, but 5 is the limit. A failure midway leaves some words
        // written while the count stays unchanged.
        if (output.reg > 126 || output.bits7To10 > 15 || output.bits11To15 > 31 || output.bits16To21 > 63 ||
            output.bits29To31 > 5)
            return false;
        // Element 0 is the control word, so output i goes to element 1 + i. Two outputs fill
        // elements 1 and 2, and the stream then writes three words.
        extraOutputs[1 + i] = TavFsExtraOutput{.reg = output.reg,
                                               .bits7To10 = output.bits7To10,
                                               .bits11To15 = output.bits11To15,
                                               .bits16To21 = output.bits16To21,
                                               .bits22To25 = output.bits22To25,
                                               .bit26 = (output.bit26 & 1) != 0,
                                               .bits29To31 = output.bits29To31}
                                  .Pack();
    }
    extraOutputCount = count;
    extraOutputs[0] = TavFsExtraOutputControl{.count = count,
                                              .bit3 = (shader.outputControlFlags & ZelcOutputControlBit3) != 0,
                                              .bit4 = (shader.outputControlFlags & ZelcOutputControlBit4) != 0}
                          .Pack();
    return true;
}

void TavFragmentProgramRegs::InitSystemValues(const ZelcFragmentMetadata& shader)
{
    const bool coordXy = shader.inputFlags & ZelcReadsCoordXy;
    const bool coordZw = shader.inputFlags & ZelcReadsCoordZw;
    const bool frontFacing = shader.inputFlags & ZelcReadsFrontFacing;
    const bool samplePosition = shader.sampleInputFlags & ZelcReadsSamplePosition;
    const bool sampleMask = shader.sampleInputFlags & ZelcReadsSampleMask;
    const bool sampleId = shader.sampleInputFlags & ZelcReadsSampleId;
    // The mask decides whether an interpolator's register entry means anything. The entry is not
    // looked at otherwise.
    const auto uses = [&](ZelcInterpolator which) { return (shader.interpolatorMask & Bit(which)) != 0; };
    const auto interpolator = [&](ZelcInterpolator which) {
        return uses(which) ? shader.interpolatorRegisters[which] : TavNoShaderRegister;
    };

    // One register number to a byte, in three consecutive registers. Every byte is set, so a value
    // the shader does not read is marked as absent.
    systemValueRegisters = {
        TavPackBytes(RegisterIf(frontFacing, shader.frontFacingRegister), RegisterIf(sampleId, shader.sampleIdRegister),
                     RegisterIf(sampleMask, shader.sampleMaskInRegister),
                     RegisterIf(samplePosition, shader.samplePositionRegister)),
        TavPackBytes(interpolator(ZelcCenterPerspective), interpolator(ZelcCenterLinear),
                     interpolator(ZelcCentroidPerspective), interpolator(ZelcCentroidLinear)),
        TavPackBytes(interpolator(ZelcSamplePerspective), interpolator(ZelcSampleLinear),
                     RegisterIf(coordXy, shader.coordXyRegister), RegisterIf(coordZw, shader.coordZwRegister)),
    };

    // A coordinate component needs both the flag of its pair and its own flag, so a shader that
    // reads only x sets coordX alone while the register still belongs to the pair.
    rbInputControl0 = TavRbFsInputControl0{.centerPerspective = uses(ZelcCenterPerspective),
                                           .centroidPerspective = uses(ZelcCentroidPerspective),
                                           .samplePerspective = uses(ZelcSamplePerspective),
                                           .centerLinear = uses(ZelcCenterLinear),
                                           .centroidLinear = uses(ZelcCentroidLinear),
                                           .sampleLinear = uses(ZelcSampleLinear),
                                           .coordX = coordXy && (shader.inputFlags & ZelcCoordX),
                                           .coordY = coordXy && (shader.inputFlags & ZelcCoordY),
                                           .coordZ = coordZw && (shader.inputFlags & ZelcCoordZ),
                                           .coordW = coordZw && (shader.inputFlags & ZelcCoordW)}
                          .Pack();
    // Two hardware blocks take the same word. They start equal here, and the pipeline combines
    // each with its own state later.
    rasterInputControl = rbInputControl0;
    rbInputControl1 = TavRbFsInputControl1{.sampleMask = sampleMask,
                                           .frontFacing = frontFacing,
                                           .sampleId = sampleId,
                                           .shadingRate = shader.shadingRate != ZelcUnused ? shader.shadingRate : 0,
                                           .samplePosition = samplePosition}
                          .Pack();

    const bool depthOut = shader.outputFlags & ZelcWritesDepth;
    const bool sampleMaskOut = shader.outputFlags & ZelcWritesSampleMask;
    // This register tells which special outputs exist and the next one where they are, so both are
    // built from the same two flags.
    rbOutputControl = TavRbFsOutputControl{.writesSecondSpecialOutput = sampleMaskOut, .writesDepth = depthOut}.Pack();
    outputControl = TavFsOutputControl{.secondSpecialOutput = RegisterIf(sampleMaskOut, shader.sampleMaskOutRegister),
                                       .depthOutput = RegisterIf(depthOut, shader.depthRegister)}
                        .Pack();
}

// Fills three parallel tables: interpolation and replacement with two bits for a component, and
// disable with one. Input location 9 is component 36, which means bits 8 to 15 of interpolation
// register 2 and bits 4 to 7 of disable register 1.
void TavFragmentProgramRegs::ProcessFsInputSymbols(const ZelcFragmentMetadata& shader, uint32_t& varyingEnd)
{
    const auto enable = [this](uint32_t location, uint32_t mask) {
        // A clear bit enables the component, so inputs only ever clear bits.
        varyingDisable[location / ComponentsPerDisableReg] &= ~(mask << location % ComponentsPerDisableReg);
        // Registers are written as a run from the first, so the count reaches up to the highest
        // one used: component 36 needs 36 / 16 + 1 = 3, even if the first two hold nothing.
        varyingRegCount = std::max(varyingRegCount, location / ComponentsPerVaryingReg + 1);
    };
    varyingDisable[0] = varyingDisable[2] = ~0u;

    for (const ZelcIoRecord& input : std::span(shader.inputs, shader.inputCount)) {
        if (input.location >= MaxVaryingComponents / 4) continue;
        const uint32_t location = 4 * input.location;
        uint32_t& word = varyingInterpolation[location / ComponentsPerVaryingReg];
        for (uint32_t component = 0; component < 4; component++) {
            // Components that the input lacks get a mode of their own instead of the input's. All
            // four fields are replaced, and they never cross into the next register because 16 is
            // a multiple of 4.
            const uint32_t mode = input.componentMask & Bit(component) ? input.interpolation : InterpolationUnused;
            const uint32_t shift = 2 * (location % ComponentsPerVaryingReg + component);
            word = (word & ~(LowBits(2) << shift)) | Field<0, 1>(mode) << shift;
        }
        enable(location, Field<0, 3>(input.componentMask));
    }

    if (const PointCoord coord(shader);
        (shader.inputFlags & ZelcReadsPointCoord) && coord.location < MaxVaryingComponents) {
        constexpr uint32_t ReplaceWithX = 1;
        constexpr uint32_t ReplaceWithY = 2;
        const uint32_t index = coord.location / ComponentsPerVaryingReg;
        // Has to follow the loop, which writes all four components of a location and may have left
        // the unused mode here if another input shares it.
        varyingInterpolation[index] &= ~coord.Fields(~0u, ~0u);
        // At component 21 with both components read, this sets 1 << 10 and 2 << 12, or 0x2400, in
        // register 1.
        varyingReplacement[index] |= coord.Fields(ReplaceWithX, ReplaceWithY);
        enable(coord.location, coord.mask);
        varyingEnd = std::max(varyingEnd, coord.location + ComponentCount(coord.mask));
    }
}

void TavFragmentProgramRegs::ProcessFsOutputSymbols(const ZelcFragmentMetadata& shader)
{
    for (const ZelcIoRecord& output : std::span(shader.colorOutputs, shader.colorOutputCount)) {
        const uint32_t target = output.location;
        if (target >= TavMaxColorTargets) continue;
        // Four bits to a target, so a full mask for target 2 is 0xf00. Records for one target
        // merge their masks, while the later one decides the register.
        outputMasks |= output.componentMask << 4 * target;
        outputRegisters[target] = TavFsOutputRegister{output.reg, (output.flags & ZelcIoHalfPrecision) != 0}.Pack();
        writtenTargets |= Bit(target);
    }
}

// ---- Compute stage ----

void TavComputeProgramRegs::ProcessCsInputMeta(const ZelcComputeMetadata& shader)
{
    workgroupSize =
        TavCsWorkgroupSize{shader.dimensions, {shader.localSize[0], shader.localSize[1], shader.localSize[2]}}.Pack();
    // Here the register numbers go in as the metadata gives them, with no flags to test, so an
    // unused input must already be marked there.
    inputRegisters = TavPackBytes(shader.workgroupIdRegister, shader.workgroupSizeRegister, shader.globalOffsetRegister,
                                  shader.localIdRegister);
}

// As many workgroups may run at once as the local memory has room for.
void TavComputeProgramRegs::InitLocalMemory(uint32_t sharedBytes)
{
    constexpr uint32_t CapacityKiB = 32;
    constexpr uint32_t MaxGroups = 16;
    // With 3000 bytes, 32768 / 3000 gives 10 groups. Up to 2048 bytes the cap of 16 applies, and 0
    // is handled apart to avoid dividing by it.
    const uint32_t groups = sharedBytes != 0 ? std::min(CapacityKiB * KiB / sharedBytes, MaxGroups) : MaxGroups;
    // The size is rounded up to whole KiB and is at least 2, so 3000 bytes take 3 KiB and a shader
    // without shared memory still states 2.
    const uint32_t sizeKiB = std::clamp(DivRoundUp(sharedBytes, KiB), 2u, CapacityKiB);
    localMemory = TavCsLocalMemory{groups, sizeKiB}.Pack();
}
