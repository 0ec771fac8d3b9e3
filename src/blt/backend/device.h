// The blit library's backend for the Tav generation. Its operations choose an engine and put their packets together
// from the writers declared here.
//
// No writer fails or checks for room: each has a SizeOf twin that gives exactly the words it writes.
#pragma once

#include "blt/backend/copy/csc_matrix.h"
#include "blt/backend/dirty_groups.h"
#include "blt/backend/draw_state.h"
#include "blt/backend/shaders/shader_pgm.h"
#include "blt/backend/writers/pregenerated.h"
#include "blt/core/device.h"
#include "common/chip_id.h"
#include "common/tav_descriptors.h"

// The room at a cursor that one operation writes, and that it moves the cursor past with Advance() once it has
// succeeded. `sizeOf` is the operation's SizeOf twin: checked builds call it for the size of the room, and assert at
// Advance() that the operation wrote exactly that many words. Release builds never call it and check nothing.
class TavCursorWriter : public Pm4Writer {
public:
    template <typename SizeOf>
    TavCursorWriter(BltCmdBufDesc& cursor, SizeOf sizeOf)
        : Pm4Writer(cursor.writePointer, RoomOf(cursor, sizeOf)), m_cursor(cursor)
    {
    }

    void Advance()
    {
        AssertFilled();
        m_cursor.AdvanceTo(Position());
    }

private:
    template <typename SizeOf>
    static size_t RoomOf(const BltCmdBufDesc& cursor, [[maybe_unused]] SizeOf sizeOf)
    {
#ifdef NDEBUG
        return cursor.dwordsLeft;
#else
        // A writer on null discards, and is filled by definition.
        if (!cursor.writePointer) return 0;
        const uint64_t words = sizeOf();
        assert(words <= cursor.dwordsLeft && "the caller reserved less than the operation writes");
        return words;
#endif
    }

    BltCmdBufDesc& m_cursor;
};

class TavBltDevice final : public BltDevice {
public:
    static TavBltDevice* CreateObject(BltSysMem* sysMem, BltSyncUtils* syncUtils);

    uint32_t MaxUseableScratchBufSizeInUints() const override { return 1024; }
    uint32_t MinSwCopyHeightAlignment() const override { return 4; }
    uint32_t HwTextureWidthHeightLimit() const override { return 16384; }
    uint32_t HwScissorWidthHeightLimit() const override { return TavMaxCoordinate + 1; }
    uint32_t HwTextureGpuAddrAlignment() const override { return TavSurfaceAlignment; }
    uint32_t HwColorBufferGpuAddrAlignment() const override { return TavSurfaceAlignment; }
    uint32_t HwSurfaceWidthAlignment() const override { return 64; }
    uint32_t MaxRects(uint32_t vec4Count, uint32_t vec4sPerVertex) const override;

    BltPosition GenTiledRowCol(const BltSurface& surface, uint32_t row, uint32_t column) const override;
    BltResult ExecFastSwCopyLinearInputMacroTiledOutput(const BltExecSwCopy& copy) const override;
    BltResult ExecFastSwCopyMacroTiledInputLinearOutput(const BltExecSwCopy& copy) const override;

    // ---- The chip and the client's choices ----

    template <typename... Models>
    bool IsModel(Models... models) const
    {
        return IsAnyOf(Config().chipId, ZelModelWord(models)...);
    }
    bool IsRevision(ZelGpuModel model, uint32_t revision) const
    {
        return Config().chipRevision == ZelRevisionWord(model, revision);
    }

    uint32_t BankBit() const { return m_bankBit; }
    uint32_t SizeOfFullCcuCache() const; // KiB
    bool FormatVariant() const { return Config().createFlags.alternativeTextureFormats; }
    uint64_t ScratchAddress() const { return Config().scratchMem.gpuAddress; }
    const TavBltTemplates& Templates() const { return m_templates; }

    // ---- Dirty state ----

    void MarkDirty(TavReg reg) { TavMarkDirty(m_dirty, reg); }

    // Writes registers, and marks their group.
    template <typename... Values>
    void SetReg(Pm4Writer& out, TavReg first, const Values&... values)
    {
        out.Reg(first, values...);
        MarkDirty(first);
    }

    // ---- Programs (draw_writers.cpp) ----

    // Null and 0 for a program that cannot be built.
    TavBltShaderPgm* GetShaderProgram(TavBltShaderProgram id) { return m_shaders->GetShaderProgram(id); }
    uint32_t SizeOfShaderLoad(TavBltShaderProgram id) { return m_shaders->SizeOfShaderLoad(id); }
    TavBltShaderPgm* ProgramToLoad(TavBltShaderProgram id) { return m_shaders->ProgramToLoad(id); }
    void LoadProgram(Pm4Writer& out, const TavBltShaderPgm& program);

    // Whole groups of four, from the program's run-time constant offset plus `firstVec4`.
    static constexpr uint32_t SizeOfLoadConstants(uint32_t vec4s) { return Pm4LoadStateSize(4 * vec4s); }
    void LoadPixelConstants(Pm4Writer& out, const TavBltShaderPgm& program, std::span<const uint32_t> words,
                            uint32_t firstVec4 = 0);
    void LoadPixelConstants(Pm4Writer& out, const TavBltShaderPgm& program, std::span<const float> values,
                            uint32_t firstVec4 = 0);

    // For the programs that encode R8_SRGB themselves.
    static constexpr uint32_t SizeOfLoadSrgbConstants() { return SizeOfLoadConstants(2); }
    void LoadSrgbConstants(Pm4Writer& out, const TavBltShaderPgm& program);

    // ---- Draws and resolve events (draw_writers.cpp) ----

    uint32_t SizeOfExecute3DBlt(const TavBltExecuteFlags& flags, size_t rects, uint32_t vec4sPerVertex = 1,
                                const BltScratchBufDesc* scratch = nullptr) const;
    void Execute3DBlt(Pm4Writer& out, const TavBltExecuteArgs& args);

    static constexpr uint32_t SizeOfLoadVtxData(uint32_t rects, uint32_t vec4sPerVertex)
    {
        return SizeOfLoadConstants(2 * rects * vec4sPerVertex);
    }
    void LoadVtxData(Pm4Writer& out, const TavBltVtxData& vtx);

    // Draws the first rectangle as a mesh of four vertices, which a vertex shader can move one by one.
    uint32_t SizeOfExecute3DBltTriangle(uint32_t rects, uint32_t vec4sPerVertex) const;
    void Execute3DBltTriangle(Pm4Writer& out, const TavBltExecuteArgs& args);

    static constexpr uint32_t SizeOfLoadVtxDataTriangle(uint32_t rects, uint32_t vertices)
    {
        return SizeOfLoadConstants(rects * vertices);
    }
    void LoadVtxDataTriangle(Pm4Writer& out, const TavBltVtxData& vtx);

    uint32_t SizeOfExecuteResolveBlt(const TavBltExecuteResolveFlags& flags, size_t rects) const;
    void ExecuteResolveBlt(Pm4Writer& out, const TavBltExecuteResolveArgs& args);

    // ---- 3D and resolve state (state_writers.cpp) ----

    // The corners of these rectangles are inclusive. Either may be null.
    static constexpr uint32_t SizeOfSetScissorRects(bool scissor, bool binScissor)
    {
        return (2 * scissor + binScissor) * Pm4Type4Size(2);
    }
    void SetScissorRects(Pm4Writer& out, const BltRect* scissor, const BltRect* binScissor);

    uint32_t SizeOfSetFrameBufferDimension() const { return Config().binSizeFlag ? Pm4Type4Size(2) : 0; }
    void SetFrameBufferDimension(Pm4Writer& out, const BltSurface& surface);

    // Also tells the program whether the surfaces overlap, which takes effect when it is next loaded.
    static constexpr uint32_t SizeOfRasterSetup() { return 9 * Pm4Type4Size(1); }
    void RasterSetup(Pm4Writer& out, const TavBltRasterState& state);
    static TavBltCopyDirection DetermineCopyDirection(const BltExecHwCopy& copy);

    static constexpr uint32_t SizeOfSetTextureSampler() { return Pm4LoadStateSize(TavSamplerDescriptor::WordCount); }
    void SetTextureSampler(Pm4Writer& out, uint32_t unit, const TavBltTexSamplerState& state);

    static constexpr uint32_t SizeOfSetTextureResource() { return Pm4LoadStateSize(TavTextureDescriptor::WordCount); }
    void SetTextureResource(Pm4Writer& out, uint32_t unit, const BltSurface& src,
                            const TavBltTextureOptions& options = {});
    static void BltAdjustTextureSwizzleForFmtConversion(_ZPXPIXELFORMAT dst, TPL1_TP_TEXMEM_OBJ_0& word0);

    static constexpr uint32_t SizeOfLoadUav() { return Pm4LoadStateSize(4) + 2 * Pm4LoadStateSize(2); }
    static void LoadUav(Pm4Writer& out, uint32_t unit, const BltSurface& surface);

    static constexpr uint32_t SizeOfSetDepthStencilBuffer(const TavBltDepthBufState& state)
    {
        return Pm4Type4Size(1) + Pm4Type4Size(5) + Pm4Type4Size(state.stencil ? 5 : 1) +
               (state.depth && state.depth->flags.compressed ? Pm4Type4Size(3) : 0);
    }
    void SetDepthStencilBuffer(Pm4Writer& out, const TavBltDepthBufState& state);

    static constexpr uint32_t SizeOfSetupDepthState(bool stencil = false)
    {
        return 4 * Pm4Type4Size(1) + (stencil ? Pm4Type4Size(2) : 0);
    }
    void SetupDepthState(Pm4Writer& out, const TavBltDepthState& state);

    // Each plane takes a render target. The 3D engine is the one with a program.
    static constexpr uint32_t SizeOfSetColorBuffer(bool flagBuffer, BltLibEngine engine, uint32_t planes)
    {
        return planes * Pm4Type4Size(5) + (engine == BltLibEngine3D ? Pm4Type4Size(1) + Pm4Type4Size(planes) : 0) +
               (flagBuffer ? Pm4Type4Size(4) : 0);
    }
    static uint32_t SizeOfSetColorBuffer(const BltSurface& surface, BltLibEngine engine)
    {
        return SizeOfSetColorBuffer(surface.flags.compressed, engine, ZpxPlaneCount(surface.format));
    }
    void SetColorBuffer(Pm4Writer& out, uint32_t target, const TavBltColorBufState& state);

    static constexpr uint32_t SizeOfSetResolveBuffer(bool flagBuffer)
    {
        return Pm4Type4Size(5) + (flagBuffer ? Pm4Type4Size(4) : 0);
    }
    void SetResolveBuffer(Pm4Writer& out, const BltSurface& surface, uint32_t plane);

    static constexpr uint32_t SizeOfSetupBlendState(uint32_t targets = 1, bool blend = false)
    {
        return (3 + targets) * Pm4Type4Size(1) + (blend ? Pm4Type4Size(8) + targets * Pm4Type4Size(1) : 0);
    }
    void SetupBlendState(Pm4Writer& out, const TavBltBlendState& state);
    // The first of the two registers of a blend constant, for either engine; the second is the float itself.
    static uint32_t PackBlendConstant(float value);

    static constexpr uint32_t AllReplacementRegisters = 8;
    static constexpr uint32_t SizeOfSetVpcReplacementMode(uint32_t registers = AllReplacementRegisters)
    {
        return registers != 0 ? Pm4Type4Size(registers) : 0;
    }
    void SetVpcReplacementMode(Pm4Writer& out, uint32_t registers = AllReplacementRegisters,
                               ZPXROTATION rotation = ZPXROTATION::None);

    // ---- 2D engine (t2d_writers.cpp); none of this counts as dirty state ----

    static constexpr uint32_t SizeOfSetT2dControl() { return 2 * Pm4Type4Size(1); }
    static void SetT2dControl(Pm4Writer& out, const TavT2dControl& control);

    static constexpr uint32_t SizeOfSetT2dSrcBuffer(bool flagBuffer)
    {
        return Pm4Type4Size(9) + Pm4Type4Size(1) + (flagBuffer ? Pm4Type4Size(3) : 0);
    }
    static constexpr uint32_t SizeOfSetT2dDstBuffer(bool flagBuffer) { return SizeOfSetT2dSrcBuffer(flagBuffer); }
    void SetT2dSrcBuffer(Pm4Writer& out, const BltSurface& src) const;
    // With a plane, only that plane of a planar format is written.
    void SetT2dDstBuffer(Pm4Writer& out, const BltSurface& dst, std::optional<uint32_t> plane = {}) const;

    static constexpr uint32_t SizeOfSetT2dSrcTexture() { return Pm4Type4Size(10); }
    void SetT2dSrcTexture(Pm4Writer& out, const BltSurface& src, bool linearFilter, bool resolve) const;

    TavT2dMacroType TavZpxFormatToT2dMacroType(_ZPXPIXELFORMAT format) const;
    TavT2dImf TavT2dGetIMF(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst, bool blend, TavRegT2dMode mode) const;

    static constexpr uint32_t SizeOfSetT2dSpOutputInfo() { return Pm4Type4Size(1); }
    void SetT2dSpOutputInfo(Pm4Writer& out, const BltSurface& src, const BltSurface& dst, bool blend,
                            TavRegT2dMode mode) const;

    // Null when the copy needs none.
    const TavCscMatrix* TavT2dGetCscMatrix(const BltSurface& src, const BltSurface& dst) const;
    static constexpr uint32_t SizeOfSetupT2dCscMatrix(const TavCscMatrix* matrix)
    {
        return matrix ? Pm4Type4Size(6) : 0;
    }
    static void SetupT2dCscMatrix(Pm4Writer& out, const TavCscMatrix* matrix);

    // `srcY` and `dstY` are the tops of the first rectangles. A fill has no source.
    static constexpr uint32_t SizeOfGrasT2dPartitionCntl0() { return Pm4Type4Size(1); }
    static void TavWriteGrasT2dPartitionCntl0(Pm4Writer& out, TavRegT2dMode mode, const BltSurface* src,
                                              const BltSurface& dst, int32_t srcY, int32_t dstY);

    struct T2dDrawRectArgs {
        const BltSurface* src = nullptr; // null, like srcRect, for a fill
        const BltSurface* dst = nullptr;
        ZPXROTATION rotation = ZPXROTATION::None;
        bool halve = false; // the destination is a chroma plane
        const BltRect* srcRect = nullptr;
        const BltRect* dstRect = nullptr;
        const BltRect* clipRect = nullptr; // optional; its rows count downwards on any surface
    };
    struct T2dClippedRect {
        TavRegT2dDrawRect rect;
        BltRect fractions; // of the source's edges, in 1/256 pixels
    };
    // Nothing when the destination lies outside the clip rectangle.
    static std::optional<T2dClippedRect> SetupT2dDrawRect(const T2dDrawRectArgs& args);
    // The part of the source that lands in `clippedDst`.
    static BltRect AdjustT2dDrawRectSrc(const BltRect& srcRect, const BltRect& dstRect, const BltRect& clippedDst,
                                        ZPXROTATION rotation, BltRect& fractions);

    // How many bands of `bandRows` a 2D blit of `height` rows is cut into, given the client's limit.
    uint32_t T2dBandCount(uint32_t height, uint32_t bandRows) const;
    uint32_t T2dFillBandCount(const BltSurface& dst, const BltRect& rect) const;
    // Only a linear blit of more pixels than this is worth cutting.
    static constexpr uint64_t MaxUnbandedT2dPixels = 1920 * 1080;

private:
    TavBltDevice(BltSysMem* sysMem, BltSyncUtils* syncUtils) : BltDevice(sysMem, syncUtils) {}
    ~TavBltDevice() override;

    BltResult HwInit() override;
    uint32_t HwSizeOfStaticSetup(const BltStaticSetup& setup) override;
    BltResult HwStaticSetup(const BltStaticSetup& setup) override;

    uint32_t HwGetEngineSupportColorFill(BltEngineList engines, BltExecColorFill& fill) const override;
    uint32_t HwSizeOfSetupColorFill(const BltSetupColorFill& setup) override;
    BltResult HwSetupColorFill(const BltSetupColorFill& setup) override;
    uint32_t HwSizeOfExecColorFill(BltExecColorFill& fill) override;
    BltResult HwExecColorFill(BltExecColorFill& fill) override;

    uint32_t HwGetEngineSupportDepthFill(BltEngineList engines, BltExecDepthFill& fill) const override;
    uint32_t HwSizeOfSetupDepthFill(const BltSetupDepthFill& setup) override;
    BltResult HwSetupDepthFill(const BltSetupDepthFill& setup) override;
    uint32_t HwSizeOfExecDepthFill(BltExecDepthFill& fill) override;
    BltResult HwExecDepthFill(BltExecDepthFill& fill) override;

    uint32_t HwGetEngineSupportCopy(BltEngineList engines, const BltExecHwCopy& copy,
                                    BltUnsupportedOp& refusal) const override;
    uint32_t HwSizeOfSetupCopy(const BltSetupCopy& setup) override;
    BltResult HwSetupCopy(const BltSetupCopy& setup) override;
    uint32_t HwSizeOfExecCopy(BltExecHwCopy& copy) override;
    BltResult HwExecCopy(BltExecHwCopy& copy) override;

    uint32_t HwSizeOfExecLensCorrection(BltExecLensCorrection& lens) override;
    BltResult HwExecLensCorrection(BltExecLensCorrection& lens) override;

    uint32_t HwGetEngineSupportLoad(BltEngineList engines, BltExecLoad& load) const override;
    uint32_t HwSizeOfSetupLoad(const BltSetupLoad& setup) override;
    BltResult HwSetupLoad(const BltSetupLoad& setup) override;
    uint32_t HwSizeOfExecLoad(BltExecLoad& load) override;
    BltResult HwExecLoad(BltExecLoad& load) override;

    uint32_t HwGetEngineSupportStore(BltEngineList engines, BltExecStore& store,
                                     BltClearOnStoreSurfaces* clears) const override;
    uint32_t HwSizeOfSetupStore(const BltSetupStore& setup) override;
    BltResult HwSetupStore(const BltSetupStore& setup) override;
    uint32_t HwSizeOfExecStore(BltExecStore& store) override;
    BltResult HwExecStore(BltExecStore& store) override;

    uint32_t HwGetEngineSupportResolve(BltEngineList engines, const BltExecResolve& resolve) const override;
    uint32_t HwSizeOfSetupResolve(const BltSetupResolve& setup) override;
    BltResult HwSetupResolve(const BltSetupResolve& setup) override;
    uint32_t HwSizeOfExecResolve(BltExecResolve& resolve) override;
    BltResult HwExecResolve(BltExecResolve& resolve) override;

    uint32_t HwGetEngineSupportMsaaUpsample(BltEngineList engines, const BltExecMsaaUpsample& upsample) const override;
    uint32_t HwSizeOfSetupMsaaUpsample(const BltSetupMsaaUpsample& setup) override;
    BltResult HwSetupMsaaUpsample(const BltSetupMsaaUpsample& setup) override;
    uint32_t HwSizeOfExecMsaaUpsample(BltExecMsaaUpsample& upsample) override;
    BltResult HwExecMsaaUpsample(BltExecMsaaUpsample& upsample) override;

    uint32_t HwGetEngineSupportDecompress(BltEngineList engines, const BltExecDecompress& request) const override;
    uint32_t HwSizeOfSetupDecompress(BltExecDecompress& request) override;
    BltResult HwSetupDecompress(BltExecDecompress& request) override;
    uint32_t HwSizeOfExecDecompress(BltExecDecompress& request) override;
    BltResult HwExecDecompress(BltExecDecompress& request) override;

    uint32_t HwSizeOfSetupClearType(const BltSetupClearType& setup) override;
    BltResult HwSetupClearType(const BltSetupClearType& setup) override;
    uint32_t HwSizeOfExecClearType(BltExecClearType& text) override;
    BltResult HwExecClearType(BltExecClearType& text) override;

    uint32_t HwSizeOfPostBltSync(BltLibEngine engine) override;
    uint32_t* HwExecPostBltSync(uint32_t* out, BltLibEngine engine) override;
    BltResult HwGetDirtyState(BltDirtyState& state) const override;
    BltResult HwClearDirtyState() override;

    bool HwCheckHwCopySupport(const BltExecHwCopy& copy) const override;
    bool HwCheckHwResolveSupport(const BltExecResolve& resolve) const override;
    bool HwCheckHwMsaaUpsampleSupport(const BltExecMsaaUpsample& upsample) const override;

    void WriteStaticRegisters(Pm4Writer& out);
    void LoadVertexConstants(Pm4Writer& out, uint32_t offset, std::span<const float> values);

    static constexpr uint32_t MaxBankBit = 16;

    BltDirtyState m_dirty;
    TavBltShaderMgr* m_shaders = nullptr;
    uint32_t m_bankBit = 14; // the highest address bit that selects a memory bank
    TavBltTemplates m_templates;
};
