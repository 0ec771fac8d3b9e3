// One region of a transfer command, as the entry points hand it to a command buffer.
#pragma once

#include "core/recording/blit/blt_requests.h"

#include <vulkan/vulkan_core.h>

struct ZelCopyRegion {
    const ZelResource* resource = nullptr;
    ZelBltBox box = {}; // texels; bytes of a buffer
    uint32_t mipLevel = 0;
    ZelImageAspectFlags aspect = ZelAspectColor;
};

struct ZelCommandCopy {
    struct Flags {
        bool srcIsBuffer = false; // an image laid over a buffer
        bool dstIsBuffer = false;
        bool scaled = false; // a blit, whose filter counts
        bool sameElementSize = false;
    } flags = {};
    ZelCopyRegion src = {};
    ZelCopyRegion dst = {};
    bool linearFilter = false;
};

// A resolve covers every aspect, whatever the regions name.
struct ZelImageResolveInfo {
    ZelCopyRegion src = {};
    ZelCopyRegion dst = {};
};

struct ZelClearRect {
    ZelEdgeRect rect = {};
    uint32_t baseLayer = 0;
    uint32_t layerCount = 0;
};

// Every attachment is cleared in every rectangle.
struct ZelAttachmentsClearInfo {
    std::span<const ZelClearRect> rects = {};
    std::span<const VkClearAttachment> attachments = {};
};
