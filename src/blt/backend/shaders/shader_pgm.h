// A blit shader program, ready to be copied into a command stream, and the table that builds each on first use.
#pragma once

#include "blt/backend/shaders/shader_data.h"
#include "blt/core/sys_mem.h"
#include "common/tav_fields.h"

class TavBltDevice;

class TavBltShaderPgm final : public BltBase {
public:
    // Null without memory.
    static TavBltShaderPgm* Create(const TavBltDevice& device, const BltVsData& vs, const BltPsData& ps,
                                   TavBltShaderProgram id, bool extraOutput);
    void Destroy() { delete this; }

    // The register writes that set up both shaders, with their code and constants.
    std::span<const uint32_t> Block() const { return m_block; }
    const BltDirtyState& DirtyRecord() const { return m_dirty; }

    // FsControl is not in the block, because it changes from one blit to the next.
    bool HasPixelPart() const { return !m_ps.code.empty(); }
    uint32_t PixelShaderControl() const { return m_psControl; }
    void SetSurfacesOverlap(bool overlap) { m_psControl = WithField<19>(m_psControl, overlap); }

    uint32_t SizeOfLoad() const
    {
        return static_cast<uint32_t>(m_block.size()) + (HasPixelPart() ? Pm4Type4Size(1) : 0);
    }

    uint32_t RenderTargetCount() const;
    // Zero for a target that the program does not write.
    TavFsOutputRegister OutputRegister(uint32_t target) const;

    uint32_t PixelConstantOffset() const { return m_ps.runtimeConstantOffset; }
    uint32_t VertexConstantOffset() const { return m_vs.constantWindowStart; }

private:
    struct TavBltShaderRegs;

    TavBltShaderPgm(const TavBltDevice& device, const BltVsData& vs, const BltPsData& ps);
    BltResult Init(TavBltShaderProgram id, bool extraOutput);

    void InitVsOutputs(TavBltShaderRegs& regs) const;
    void InitPsInputs(TavBltShaderRegs& regs) const;
    void InitPsInputVaryings(TavBltShaderRegs& regs) const;
    void InitPsOutputs(TavBltShaderRegs& regs, bool extraOutput) const;
    void ConfigShaderPipe(TavBltShaderRegs& regs);
    void InitVfd(TavBltShaderRegs& regs) const;
    void ConfigInstStore(TavBltShaderRegs& regs, TavBltShaderProgram id) const;
    void ConfigConstStore(TavBltShaderRegs& regs) const;

    static uint32_t SizeOfStaticState();
    uint32_t SizeOfLoadState(const TavBltShaderRegs& regs) const;
    void WriteLoadState(const TavBltShaderRegs& regs);
    void WriteStaticState(Pm4Writer& out);
    void WriteVertexState(Pm4Writer& out, const TavBltShaderRegs& regs);
    void WritePixelState(Pm4Writer& out, const TavBltShaderRegs& regs);
    void SetRegs(Pm4Writer& out, TavReg first, std::span<const uint32_t> values);
    void SetRegs(Pm4Writer& out, TavReg first, std::initializer_list<uint32_t> values);

    const TavBltDevice& m_device;
    const BltVsData& m_vs;
    const BltPsData& m_ps;
    BltArray<uint32_t> m_block;
    uint32_t m_psControl = 0;
    BltDirtyState m_dirty;
};

class TavBltShaderMgr final : public BltBase {
public:
    static TavBltShaderMgr* Create(const TavBltDevice& device);
    void Destroy() { delete this; }

    // Null and 0 for an unknown id, and for a program that cannot be built; the next call tries again.
    TavBltShaderPgm* GetShaderProgram(TavBltShaderProgram id);
    uint32_t SizeOfShaderLoad(TavBltShaderProgram id);
    // The program for an operation that writes its load. When the last SizeOfShaderLoad of it found no program and
    // counted 0, the room the caller reserved holds no load: null then, without building it, once; the next call
    // tries again.
    TavBltShaderPgm* ProgramToLoad(TavBltShaderProgram id);

private:
    explicit TavBltShaderMgr(const TavBltDevice& device);
    ~TavBltShaderMgr() override;

    const TavBltDevice& m_device;
    std::array<TavBltShaderPgm*, TavBltShaderProgramCount> m_programs = {};
    std::array<bool, TavBltShaderProgramCount> m_loadUncounted = {};
};
