// Writes the loop over views, binning passes and bins into the top-level stream: for one subpass, or for all the
// subpasses of a true multipass together. Recorded commands are only called from there, never copied.
#pragma once

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/passes/frame_buffer.h"

// The value of SuperTileSize's field: the larger the power of two that divides a bin, the larger the super tiles.
uint32_t DetermineOptimalSuperTileSize(uint32_t binWidth, uint32_t binHeight, bool superTilingOff);

// Grown to whole blocks of the resolve engine. Right and bottom are inclusive in the result.
ZelEdgeRect GetAlignedResolveRect(const ZelEdgeRect& rect);

ZelBinData GetNextBin(const ZelBinningLayout& binning, const ZelBinningPass& pass, uint32_t group, uint32_t column,
                      uint32_t row);

class TavPassWriter {
public:
    // A true multipass is given as its subpass 0.
    TavPassWriter(TavCommandBuffer& commandBuffer, TavWorkload& workload, uint32_t subpass, ZelRenderMode mode);

    // ---- The two loops: pass_writer.cpp ----

    // Whether the subpass has recorded anything for its bins, or has an attachment to resolve.
    static bool NeedsRendering(const ZelWorkload& workload, uint32_t subpass);

    void WriteSubpass(bool withStaticState);
    void WriteMultipass();

    // The bin size register as a visibility pass needs it: the layout's bins, or memory for any other mode. The pass
    // writes its bin size through BinSize(), so nothing calls this today.
    static void WriteRbCntl(Pm4Writer& out, ZelRenderMode mode, const ZelRenderingLayout& layout);

private:
    // The prebuilt loads, or stores, that each bin calls.
    struct AttachmentCmds {
        ZelAttachmentCmdTable table; // the command buffer's
        uint32_t slotsPerView = 0;
        uint32_t count = 0;       // slots in use
        uint32_t guardedSize = 0; // words, with the guard that skips them in an empty bin; 0: unguarded
    };

    // In the Direct mode there is one bin, which has neither data nor a group.
    struct Bin {
        ZelBinData data = {};
        ZelBinGroupLayout group = {};
        bool last = false; // of the view

        uint32_t IndexInGroup() const { return data.column + data.row * group.w; }
    };

    bool IsBinned() const { return ZelIsBinned(m_mode); }
    bool HasVisibilityPass() const { return m_mode == ZelRenderMode::HwVizBinning; }
    bool RepeatsForEachView() const { return m_frameBuffer.MultiviewMode() == ZelMultiviewMode::PassPerView; }
    static TavBinSize BinSizeOf(const ZelRenderingLayout& layout);
    TavBinSize BinSize() const { return IsBinned() ? BinSizeOf(m_layout) : TavBinSizeDirect; }

    // These four are of all the subpasses in the loop.
    uint32_t StatFlags() const;
    uint32_t Views() const;
    bool UsesLrz() const;
    bool Resolves() const;

    bool TakesPart(uint32_t subpass, uint32_t view) const;
    bool IsLastViewOf(uint32_t subpass, uint32_t view) const;

    template <typename WriteBin>
    void ForEachBin(uint32_t view, const WriteBin& writeBin);

    void WriteSubpassBin(const Bin& bin, bool finalBin);
    void WriteMultipassBin(const Bin& bin, uint32_t view, bool lastView);
    void PrepareEndSubpass();
    void FinalizeEndSubpass();
    void ConfigureViewPass(uint32_t subpass, uint32_t view);
    void ConfigureRenderPass();
    void ConfigurePreRenderPass(bool passDone);
    void InsertMarker(bool on);
    void InsertRenderChunks(uint32_t subpass);
    void FinishRendering(uint32_t subpass);
    bool ResolvesRenderAreaOnly() const;
    // The resolves that follow a subpass rendered directly, and in any mode those of a render area that leaves pixels
    // outside it.
    void InsertAsyncResolveCmds();
    void InsertRenderAreaResolves();
    void Call(const ZelOrderedBufferDescriptors& run);

    // ---- The visibility pass, and what surrounds the draws of a bin: pass_writer_bins.cpp ----

    void InsertVisibilityPass(const ZelBinningPass& pass, uint32_t view);
    void ConfigureVisibilityPass(const ZelBinningPass& pass);
    void EndVisibilityPass();
    void BeginBin(const Bin& bin);
    void WriteBinScissor(const ZelBinData* bin);
    void ConfigureBin(const Bin& bin);
    void InsertBinSize();

    bool SelectAttachmentCmds();
    void CalculateCondLoadStoreSize();
    void InsertLoadCmds(const Bin& bin);
    void InsertStoreCmds(const Bin& bin, bool lastBin);
    void InsertAttachmentCmds(const AttachmentCmds& cmds, const Bin& bin);
    template <typename Visit>
    void ForEachRun(const AttachmentCmds& cmds, const Visit& visit) const;

    TavCommandBuffer& m_commandBuffer;
    const TavSettings& m_settings;
    ZelManagedBuf& m_stream;
    TavWorkload& m_workload;
    const ZelRenderPassInfo& m_renderPass;
    const TavFrameBuffer& m_frameBuffer;
    const ZelRenderingLayout& m_layout;
    ZelRenderMode m_mode;
    uint32_t m_firstSubpass;
    uint32_t m_endSubpass; // one past the last

    AttachmentCmds m_loads;
    AttachmentCmds m_stores;
    uint32_t m_viewsInGmem = 0; // those whose attachments the current bins hold
};
