/*
 * Runs a blit device against a simulated GPU and compares the command words and register values it
 * emits with fixed expectations. The stream helpers ask the device how many words a request takes,
 * let it write them through a cursor, and return a BltRun that can be searched by register or by
 * packet. Dirty groups are kept in the device and cleared by a separate call, so the order of
 * loads and checks matters. Device creation and shader building are also run with allocations that
 * fail.
 */
#include "support/blt_gpu.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using enum ZelGpuModel;

namespace {

BltRun StaticSetup(BltGpu& blt, BltStaticSetup::Flags flags = {})
{
    BltStaticSetup setup = {.flags = flags};
    return blt.Exec(blt.Device().SizeOfStaticSetup(setup), [&](BltCmdBufDesc& cursor) {
        // The cursor exists only inside Exec, so it joins the request here, after the size was
        // worked out from the same flags.
        setup.cursor = &cursor;
        return blt.Device().StaticSetup(setup);
    });
}

std::vector<uint32_t> DirtyGroups(BltGpu& blt)
{
    BltDirtyState state;
    blt.Device().GetDirtyState(state);
    std::vector<uint32_t> groups;
    // Groups are visited in rising order, so the lists the tests expect must be sorted too.
    for (uint32_t group = 0; group < 224; group++) {
        if (state.Test(group)) groups.push_back(group);
    }
    return groups;
}

} // namespace

TEST(TavBltDevice, StaticSetupWordForWord)
{
    BltGpu blt;
    blt.create.setupVariant = 4;
    // The stream has 33 words, most of them pairs of a header and one value. In 0x480ec201 the
    // middle digits name register 0xec2 and the last byte is the count 1; the value 28 follows.
    EXPECT_THAT(
        StaticSetup(blt).words,
        testing::ElementsAreArray<uint32_t>(
            {0x70268000, 0x480ec201, 28,         0x400f0201, 580 | 128,  0x400e0601, 3,          0x400e4201, 0,
             0x480d0201, 31,         0x480cc601, 2,          0x400e6001, 0x400,      0x400cc701, 0x10000000, 0x70ea0001,
             0,          0x40e78a01, 0x020fffff, 0x40e09001, 0,          0x40e00501, 0,          0x40e00001, 0x181,
             0x48e10001, 0,          0x70438003, 0x40000,    0,          0}));
    EXPECT_THAT(DirtyGroups(blt), ElementsAre(0, 5, 9, 11, 193, 195, 196, 197, 199, 201, 204, 209));
    blt.Device().ClearDirtyState();
    EXPECT_THAT(DirtyGroups(blt), ElementsAre());

    // Leaving out the cache size saves one header and its value, 33 - 2 = 31. Leaving out the
    // registers saves 14 words. Both flags together leave 16, one word fewer than the 17 that the
    // two savings alone would give.
    EXPECT_EQ(StaticSetup(blt, {.skipCacheSize = true}).words.size(), 31u);
    EXPECT_EQ(StaticSetup(blt, {.skipRegisters = true}).words.size(), 19u);
    EXPECT_EQ(StaticSetup(blt, {true, true}).words.size(), 16u);
}

TEST(TavBltDevice, StaticSetupFollowsTheChip)
{
    // The second number of a chip counts as well as its model: Jarv 31 and Jarv 100 share the
    // cache value but differ in RegD02.
    const struct {
        ZelChip chip;
        uint32_t cache;
        uint32_t d02;
    } cases[] = {{{Jarv, 31}, 0x4000000, 31},  {{Jarv, 100}, 0x4000000, 15}, {{Kelm, 100}, 0x4000000, 15},
                 {{Lurd, 100}, 0x4000000, 15}, {{Mosk, 100}, 0x8000000, 31}, {{Nebb, 100}, 0x8000000, 15},
                 {{Olst, 100}, 0x8000000, 31}, {{Quen, 200}, 0x10000000, 31}};
    for (const auto& [chip, cache, d02] : cases) {
        BltGpu blt(chip);
        const BltRun run = StaticSetup(blt);
        EXPECT_EQ(run.Reg(TavReg::RbCcuCntl), cache) << chip.ModelCode();
        EXPECT_EQ(run.Reg(TavReg::RegD02), d02) << chip.ModelCode();
    }
}

TEST(TavBltDevice, StaticSetupFollowsTheClient)
{
    // A bank bit from 13 to 16 is coded as its distance from 13. With valid unset the given 16 is
    // ignored, and 12 and 17 are out of range; all three fall back to code 1. In 128 + 16 the 128
    // is dropped, which leaves 16 and code 3.
    const struct {
        bool valid;
        uint32_t given;
        uint32_t code;
    } banks[] = {{false, 16, 1}, {true, 12, 1}, {true, 13, 0}, {true, 128 + 16, 3}, {true, 17, 1}};
    for (const auto& [valid, given, code] : banks) {
        BltGpu blt;
        blt.create.bankBitValid = valid;
        blt.create.highestBankBit = given;
        blt.create.setupVariant = 5;
        blt.create.createFlags.staticSetupBit7 = true;
        blt.create.setupBits.alternativeStaticSetup = true;

        const BltRun run = StaticSetup(blt);
        // For code 3 the bank bit reads 16, RegCC6 is 6 and RegF02 is 578 | 384 = 962.
        EXPECT_EQ(blt.Tav().BankBit(), 13 + code);
        EXPECT_EQ(run.Reg(TavReg::RegCC6), 2 * code);
        EXPECT_EQ(run.Reg(TavReg::RegF02), 578 | code << 7);
        EXPECT_EQ(run.Reg(TavReg::RegEC2), 12u | 128);
        EXPECT_EQ(run.Reg(TavReg::RegE60), 0x800400u);
        EXPECT_EQ(run.Reg(TavReg::RegE04), 0u);
    }
}

TEST(TavBltDevice, PostBltSyncFlushesUnlessTheResolveEngineRan)
{
    BltGpu blt;
    const auto sync = [&](BltLibEngine engine) {
        return blt.Exec(blt.Device().SizeOfPostBltSync(engine), [&](BltCmdBufDesc& cursor) {
            // ExecPostBltSync takes a bare pointer and returns the end of what it wrote, so the
            // cursor has to be moved on by hand.
            cursor.AdvanceTo(blt.Device().ExecPostBltSync(cursor.writePointer, engine));
            return BltSuccess;
        });
    };
    // One flush event carries its code, the two halves of the scratch address and a zero.
    const auto flush = ElementsAre(0x1d, Low32(blt.Tav().ScratchAddress()), High32(blt.Tav().ScratchAddress()), 0);
    EXPECT_THAT(sync(BltLibEngineResolve).words, ElementsAre(0x70268000));
    // Only event packets are compared, in stream order: two equal flushes, then two events without
    // an address.
    EXPECT_THAT(sync(BltLibEngineT2D).Payloads(Pm4OpEventWrite),
                ElementsAre(flush, flush, ElementsAre(0x19), ElementsAre(0x18)));
}

TEST(TavBltDevice, ResolveNeedsAnElementSizeThatTheHardwareCanAverage)
{
    BltGpu blt;
    const auto supported = [&](_ZPXPIXELFORMAT format, uint32_t samples) {
        BltExecResolve resolve;
        resolve.src.format = format;
        resolve.src.samples = samples;
        return blt.Device().CheckHwResolveSupport(resolve);
    };
    // The first two checks differ in the sample count alone: 16-byte elements pass with 4 samples
    // and fail with 8. The third format has 6-byte elements and fails even with 2.
    EXPECT_TRUE(supported(ZPX_FORMAT_R32G32B32A32_FLOAT, 4));
    EXPECT_FALSE(supported(ZPX_FORMAT_R32G32B32A32_FLOAT, 8));
    EXPECT_FALSE(supported(ZPX_FORMAT_R16G16B16_FLOAT, 2));
}

TEST(TavBltDevice, CopyNeedsElementsThatTheHardwareCanWrite)
{
    BltGpu blt;
    const auto supported = [&](const BltGpu::Shape& from, const BltGpu::Shape& to) {
        BltSurface src = blt.Surface(from);
        BltSurface dst = blt.Surface(to);
        BltRect rect = {0, 0, 16, 16};
        BltExecHwCopy copy;
        copy.src = &src;
        copy.dst = &dst;
        // The request holds pointers and spans to these locals, so the check has to run before the
        // lambda returns.
        copy.srcRects = copy.dstRects = {&rect, 1};
        return blt.Device().CheckHwCopySupport(copy);
    };
    EXPECT_TRUE(supported({.format = ZPX_FORMAT_R32G32B32_FLOAT}, {}));
    EXPECT_FALSE(supported({}, {.format = ZPX_FORMAT_R32G32B32_FLOAT}));
    EXPECT_TRUE(supported({.format = ZPX_FORMAT_R8G8B8_UNORM}, {}));
    // Both sides have two samples, so a differing sample count is not what rules this copy out.
    EXPECT_FALSE(supported({.format = ZPX_FORMAT_R8G8B8_UNORM, .samples = 2}, {.samples = 2}));
}

TEST(TavBltDevice, CreationSurvivesEveryFailedAllocation)
{
    BltClient client;
    ForEachFailingAllocation(client.allocator, [&] {
        // Create fills in the device pointer, so each pass works on a fresh copy of the
        // parameters.
        BltCreate create = client.create;
        const BltResult result = BltDevice::Create(create);
        // A pass in which an allocation failed must report exactly that, and a pass without a
        // failure must succeed.
        EXPECT_EQ(result, client.allocator.HasFailed() ? BltErrorOutOfMemory : BltSuccess);
        if (create.device) create.device->Destroy();
    });
}

// ---- Programs ----

namespace {

BltRun Load(BltGpu& blt, TavBltShaderProgram id)
{
    // The program pointer is dereferenced unchecked, so the id must belong to a program that can
    // be built.
    return blt.Write(blt.Tav().SizeOfShaderLoad(id),
                     [&](Pm4Writer& out) { blt.Tav().LoadProgram(out, *blt.Tav().GetShaderProgram(id)); });
}

} // namespace

TEST(TavBltShaderPgm, EveryBlockHasItsLengthAndDecodes)
{
    // Indexed by program id, 27 entries for ids 0 to 26. A load takes two words more than the
    // length given here.
    constexpr uint32_t Lengths[] = {254, 255, 286, 254, 254, 254,  350, 318, 318, 318, 254, 254, 254, 306,
                                    351, 287, 254, 350, 498, 1175, 286, 286, 286, 286, 286, 286, 350};
    BltGpu blt;
    for (uint32_t id = 0; id < std::size(Lengths); id++) {
        const BltRun run = Load(blt, TavBltShaderProgram{id});
        EXPECT_EQ(run.words.size(), Lengths[id] + 2) << id;
        // The comparison with id yields 0 or 1, which is matched against the lowest bit. Programs
        // 21 and 22 are the two that have both this bit and the output control of the next check.
        EXPECT_EQ(run.Reg(TavReg::FsLaunchControl) & 1, id >= 21) << id;
        EXPECT_EQ(run.Reg(TavReg::RbFsOutputControl), id < 23) << id;
    }
    EXPECT_EQ(blt.Tav().SizeOfShaderLoad(TavBltShaderProgramCount), 0u);
}

TEST(TavBltShaderPgm, RegistersFollowTheShaders)
{
    BltGpu blt;
    const BltRun copy = Load(blt, TavBltShaderProgramCopy);
    EXPECT_EQ(copy.Reg(TavReg::FsControl), 0x1011080cu);
    EXPECT_THAT(copy.Regs(TavReg::VfdControl0, 6), ElementsAre(0, 0xfcfc03, 0xfcfc, 0xfcfcfcfc, 0xfc, 0));
    EXPECT_THAT(copy.Regs(TavReg::LaunchControl0, 6), ElementsAre(5, 9, 0xfcfcfcfc, 0xfcfcfc00, 0xfcfcfcfc, 0));
    EXPECT_THAT(copy.Regs(TavReg::SpCachePlacement, 6), ElementsAre(1, 0x2085, 0x2084, 0x2084, 0x2084, 0));
    EXPECT_THAT(copy.Regs(TavReg::VsLaunchControl, 2), ElementsAre(4, 2));
    EXPECT_EQ(copy.Reg(TavReg::VsControl), 0x10000c16u);
    EXPECT_THAT(copy.Regs(TavReg::VsOutputCount, 2), ElementsAre(2, 0x0f030307));
    EXPECT_EQ(copy.Reg(TavReg::VsOutputLocations), 4u);
    EXPECT_EQ(copy.Reg(TavReg::ParamCacheControl), 0x10806u);
    EXPECT_EQ(copy.Reg(TavReg::VaryingInterpolation), 0xe000u);
    EXPECT_THAT(copy.Regs(TavReg::VaryingDisable, 2), ElementsAre(0xffffffcf, 0xffffffff));
    EXPECT_EQ(copy.Reg(TavReg::FsOutputControl), 1u | 0xfc << 5 | 0xfc << 13);
    EXPECT_THAT(copy.Regs(TavReg::FsExtraOutputControl, 2), ElementsAre(0x19, 0x23c00004));
    // Read before the next load, which would mark groups of its own.
    EXPECT_THAT(DirtyGroups(blt), ElementsAre(0, 68, 104, 162));

    const BltRun special = Load(blt, TavBltShaderProgramSpecialCopyAlt);
    const auto loads = special.Payloads(Pm4OpLoadState);
    // Fatal on a mismatch, because the next check indexes four packets.
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_THAT((std::array{loads[0][0], loads[1][0], loads[2][0], loads[3][0]}),
                ElementsAre(0x00a00000, 0x07300000, 0x01200048, 0x02300014));
    EXPECT_EQ(special.Reg(TavReg::SpCachePlacement + 1), 0x2001u | 38);
    EXPECT_EQ(special.Reg(TavReg::FsCode + 1), 14u);

    EXPECT_EQ(Load(blt, TavBltShaderProgramCopyMsaa).Reg(TavReg::RbFsInputControl1), 4u);
    BltGpu quen({Quen, 200});
    EXPECT_EQ(Load(quen, TavBltShaderProgramCopy).Reg(TavReg::FsExtraOutputControl), 0x09u);
}

TEST(TavBltShaderPgm, IsBuiltOnceAndTriedAgainAfterAFailure)
{
    BltGpu blt;
    TavBltDevice& device = blt.Tav();
    // Building the program takes at least two allocations. Whichever of them fails, the size is 0
    // and the next query starts building again.
    for (const size_t failing : {0, 1}) {
        blt.allocator.FailCall(failing);
        EXPECT_EQ(device.SizeOfShaderLoad(TavBltShaderProgramCopy), 0u);
    }
    EXPECT_EQ(device.SizeOfShaderLoad(TavBltShaderProgramCopy), 257u);
    // The size stays 255 + 2 = 257 although the next allocation would fail, so a finished program
    // is reused without allocating.
    blt.allocator.FailCall(0);
    EXPECT_EQ(device.SizeOfShaderLoad(TavBltShaderProgramCopy), 257u);
}
