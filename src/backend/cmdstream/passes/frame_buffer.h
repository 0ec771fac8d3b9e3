// The backend half of a framebuffer: ready-made commands that point the render backend at each subpass's attachments.
#pragma once

#include "backend/cmdstream/workload.h"
#include "backend/state/downcast.h"
#include "core/recording/passes/frame_buffer.h"

// A block of render-target commands holds the LRZ registers (unless LRZ is disabled), the depth-stencil registers and
// those of each colour slot, in that order. There is one for each subpass and view, in two copies: the render copy has
// the attachments' addresses in memory, the binning copy their places in GMEM.
class TavFrameBuffer final : public ZelFrameBuffer {
public:
    explicit TavFrameBuffer(const CreateData& data) : ZelFrameBuffer(data) {}

    // For a draw-state group; the words are not to be changed. The binning copy of a subpass whose layout is not binned
    // has an address but no contents.
    TavFboStateBuffer RenderTargetCommands(uint32_t subpass, TavFboCopy copy, uint32_t view = 0) const;

    // The words at the start of a block that are all that the visibility pass needs; 0 when LRZ is disabled.
    uint32_t SizeOfGenSubpassRenderTargetLrzCommands() const;
    static uint32_t SizeOfGenSubpassRenderTargetCommands(const ZelSubpassDescription& subpass);

    ZelResult HwAssignBinsToBinGroups(uint32_t binsX, uint32_t binsY, uint32_t maxGroups,
                                      ZelBinGroupList& groups) const override;

private:
    // In words. The blocks of a subpass's views follow one another.
    struct SubpassBlocks {
        uint32_t offset = 0; // within a copy
        uint32_t size = 0;   // of one view's
    };

    ZelResult HwInit(const CreateData& data) override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;
    void HwConfigurePreAsyncResolvePass(ZelManagedBuf& stream) const override;
    void HwConfigurePostAsyncResolvePass(ZelManagedBuf& stream) const override;

    void GenSubpassRenderTargetCommands(const ZelSubpassDescription& description, uint32_t subpass, TavFboCopy copy,
                                        uint32_t view);

    ZelMemObj* m_commandMemory = nullptr;
    ZelArray<SubpassBlocks> m_blocks; // by subpass
    uint32_t m_copySize = 0;          // words
};
