// TavBltDevice: undoing a surface's flag-buffer compression, by a resolve-engine blit or by a copy in place.
#include "blt/backend/engines.h"
#include "blt/backend/gmem/load_store.h"

namespace {

// The buffer is chosen by the source's format: anything without depth is resolved as the first
// colour buffer.
TavResolveBlit BlitOf(const BltExecDecompress& request)
{
    return {{*request.src, ZpxHasDepth(request.src->format) ? BltBufferId::Depth : BltBufferId::Color0}, *request.dst};
}

// Shared by the size and the setup, so that both describe the same copy.
BltSetupCopy CopySetupOf(const BltExecDecompress& request)
{
    return {.flags = {}, .src = request.src, .dst = request.dst, .engine = BltLibEngine3D, .cursor = request.cursor};
}

// The copy of the whole surface, with the rectangles that it points to.
struct InPlaceCopy : BltExecHwCopy {
    BltRect srcRect;
    BltRect dstRect;

    explicit InPlaceCopy(const BltExecDecompress& request)
        : srcRect(BltRect::OfSize(request.src->width, request.src->height)),
          dstRect(BltRect::OfSize(request.dst->width, request.dst->height))
    {
        flags.planarSrc = ZpxIsMultiPlanar(request.src->format);
        flags.planarDst = ZpxIsMultiPlanar(request.dst->format);
        src = request.src;
        dst = request.dst;
        // The spans point into this object, so it has to live until the copy has been written.
        srcRects = {&srcRect, 1};
        dstRects = {&dstRect, 1};
        engine = BltLibEngine3D;
        cursor = request.cursor;
    }
    // A copied object would still point to the rectangles of the one it came from.
    InPlaceCopy(const InPlaceCopy&) = delete;
};

} // namespace

// The 3D engine is offered for any request, the resolve engine only if the source's format and
// sample count can be compressed.
uint32_t TavBltDevice::HwGetEngineSupportDecompress(BltEngineList engines, const BltExecDecompress& request) const
{
    TavEngineOffers offers(engines);
    offers.Add(BltLibEngineResolve, TavCanCompress(request.src->format, request.src->samples));
    offers.Add(BltLibEngine3D);
    return offers.Count();
}

uint32_t TavBltDevice::HwSizeOfSetupDecompress(BltExecDecompress& request)
{
    // Only the 3D path has a setup. The resolve blit writes all it needs at execution, so its
    // setup has size 0 and succeeds without writing.
    return request.engine == BltLibEngine3D ? HwSizeOfSetupCopy(CopySetupOf(request)) : 0;
}

BltResult TavBltDevice::HwSetupDecompress(BltExecDecompress& request)
{
    return request.engine == BltLibEngine3D ? HwSetupCopy(CopySetupOf(request)) : BltSuccess;
}

uint32_t TavBltDevice::HwSizeOfExecDecompress(BltExecDecompress& request)
{
    // One rectangle, to match the single padded rectangle that HwExecDecompress passes to Write().
    if (request.engine != BltLibEngine3D) return BlitOf(request).Size(*this, 1);

    InPlaceCopy copy(request);
    return SizeOfExecCopy(copy);
}

BltResult TavBltDevice::HwExecDecompress(BltExecDecompress& request)
{
    if (request.engine == BltLibEngine3D) {
        InPlaceCopy copy(request);
        // No writer is opened on this path: the copy carries the request's cursor, and HwExecCopy
        // works on that.
        return HwExecCopy(copy);
    }

    // The padding is compressed too. The blit turns the rows of a bottom-left surface back.
    const BltSurface& dst = *request.dst;
    TavCursorWriter out(*request.cursor, [&] { return HwSizeOfExecDecompress(request); });
    BlitOf(request).Write(*this, out, std::array{dst.InMemoryRows(TavPaddedRect(dst))}, false);
    out.Advance();
    return BltSuccess;
}
