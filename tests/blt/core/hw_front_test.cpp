/*
 * Sends fills and copies through a RecordingBackend, which keeps the requests that reach it, and
 * checks how ranges too long for one request are cut up. FillOf and CopyOf rebuild the request in
 * the fixture's members and clear the matching records, so a returned reference describes only the
 * latest call. The tests usually size a request before executing it, and the two recordings have
 * to agree. BytesOf and ExpectExactCover then reduce the recorded pieces to byte ranges that must
 * join up without a gap or an overlap.
 */
#include "blt/core/recording_backend.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// The expected numbers below rest on a limit of 16384: 40000 elements are two full rows and 7232
// more.
constexpr int32_t Limit = RecordingBackend::Limit;
// The two bases are 4 GiB apart, far more than the longest range here, so source and destination
// never overlap.
constexpr uint64_t SrcAddress = 0x1'0000'0000;
constexpr uint64_t DstAddress = 0x2'0000'0000;

using ByteRange = std::pair<uint64_t, uint64_t>;

BltSurface Buffer(uint64_t address, int32_t length, _ZPXPIXELFORMAT format = ZPX_FORMAT_R8_UNORM)
{
    BltSurface buffer = {.width = static_cast<uint32_t>(length), .height = 1, .format = format};
    buffer.planes[0] = {.gpuAddress = address, .pitch = buffer.width * ZpxBytesPerElement(format)};
    return buffer;
}

// The bytes that the hardware would touch, having checked that it can.
ByteRange BytesOf(const BltSurface& view, const BltRect& rect)
{
    const BltPlane& plane = view.planes[0];
    const uint64_t bytes = ZpxBytesPerElement(view.format);
    EXPECT_TRUE(IsAligned(plane.gpuAddress, RecordingBackend::Alignment));
    EXPECT_LE(std::max(view.width, view.height), RecordingBackend::Limit);
    EXPECT_TRUE(rect.right <= int64_t{view.width} && rect.bottom <= int64_t{view.height});
    // Only a single row, or rows that fill the whole pitch, occupy one unbroken run of bytes,
    // which the returned pair relies on.
    EXPECT_TRUE(rect.Height() == 1 || rect.Width() * bytes == plane.pitch);
    const uint64_t first = plane.gpuAddress + uint64_t{plane.pitch} * rect.top + bytes * rect.left;
    return {first, first + bytes * rect.Width() * rect.Height()};
}

void ExpectExactCover(std::vector<ByteRange> ranges, ByteRange whole)
{
    std::ranges::sort(ranges);
    // Each range must start where the one before it ended. For a whole of 0 to 10, the ranges 4 to
    // 10 and 0 to 4 sort and move the start from 0 to 4 to 10; a gap or an overlap breaks an
    // equality on the way.
    for (const auto& [first, end] : ranges)
        EXPECT_EQ(first, std::exchange(whole.first, end));
    EXPECT_EQ(whole.first, whole.second);
}

class BltHwFront : public testing::Test {
protected:
    BltExecColorFill& FillOf(std::vector<BltRect> ranges, BltLibEngine engine = BltLibEngine3D)
    {
        m_ranges = std::move(ranges);
        // The surface is as wide as the end of the last range, so the ranges have to be given in
        // ascending order. The rectangles refer to m_ranges, which must therefore be filled first
        // and left alone while the fill is in use.
        m_fill = {
            .dst = Buffer(DstAddress, m_ranges.back().right, ZPX_FORMAT_R32_UINT), .rects = m_ranges, .engine = engine};
        m_fill.color.kind = BltColorKind::Uint;
        m_backend.fills.clear();
        m_backend.sizedFills.clear();
        return m_fill;
    }

    BltExecHwCopy& CopyOf(int32_t from, int32_t to, int32_t length, _ZPXPIXELFORMAT format = ZPX_FORMAT_R8_UNORM)
    {
        m_src = Buffer(SrcAddress, from + length, format);
        m_dst = Buffer(DstAddress, to + length, format);
        // Both rectangle spans below point into this vector, so it has to be assigned before them.
        // Each surface ends exactly where its range ends.
        m_ranges = {{from, 0, from + length, 1}, {to, 0, to + length, 1}};
        m_copy = {{.src = &m_src, .dst = &m_dst, .srcRects = {&m_ranges[0], 1}, .dstRects = {&m_ranges[1], 1}}};
        m_backend.copies.clear();
        m_backend.sizedCopies.clear();
        return m_copy;
    }

    BltResult SizeAndExec(BltExecHwCopy& copy)
    {
        // Sizing comes first because execution uses the plan that it leaves behind.
        const uint32_t size = m_backend.SizeOfExecCopy(copy);
        EXPECT_EQ(size, m_backend.sizedCopies.size() * RecordingBackend::DwordsPerRequest);
        return m_backend.ExecHwCopy(copy);
    }

    BltClient m_client;
    // Created from the client, which has to be declared before it.
    RecordingBackend& m_backend = RecordingBackend::CreateFor(m_client);
    std::vector<BltRect> m_ranges;
    BltSurface m_src;
    BltSurface m_dst;
    BltExecColorFill m_fill;
    BltExecHwCopy m_copy;
    BltSetupColorFill m_setup;
};

TEST_F(BltHwFront, CutsOnlyLongFills)
{
    m_backend.ExecHwColorFill(FillOf({{0, 0, 40000, 1}}));
    ASSERT_THAT(m_backend.fills, SizeIs(1));
    // The row is seen as a surface Limit wide: elements 0 to 32767 become two full rows and the
    // remaining 7232 start row 2.
    EXPECT_THAT(m_backend.fills[0].rects, ElementsAre(BltRect{0, 2, 7232, 3}, BltRect{0, 0, Limit, 2}));
    EXPECT_EQ(m_backend.fills[0].dst.height, 4u);
    // The cut is made on a copy, so the caller's surface keeps its single long row.
    EXPECT_EQ(m_fill.dst, Buffer(DstAddress, 40000, ZPX_FORMAT_R32_UINT));

    // A range that ends exactly at Limit still fits and passes through unchanged.
    m_backend.ExecHwColorFill(FillOf({{100, 0, Limit, 1}}));
    EXPECT_THAT(m_backend.fills, ElementsAre(RecordingBackend::Fill{m_fill.dst, m_fill.color, m_ranges}));
}

TEST_F(BltHwFront, LongFillsAreSizedAsExecutedAndCoverTheirRangeOnce)
{
    for (const BltLibEngine engine : {BltLibEngine3D, BltLibEngineT2D}) {
        // The starts and ends lie on and around multiples of Limit, so head, full rows and tail
        // each come out empty in some case. The shortest range, Limit + 7 to Limit + 8, is a
        // single element.
        for (const int32_t first : {0, 1, Limit - 1, Limit, Limit + 7}) {
            for (const int32_t end : {Limit + 8, 2 * Limit - 1, 2 * Limit, 2 * Limit + 1, 200 * Limit + 3}) {
                SCOPED_TRACE(testing::Message() << engine << ": " << first << " to " << end);
                const BltFill fill = {&m_setup, &FillOf({{first, 0, end, 1}}, engine)};
                const uint32_t size = m_backend.SizeOfExecFill(fill);
                ASSERT_EQ(m_backend.ExecHwFill(fill), BltSuccess);
                EXPECT_EQ(m_backend.sizedFills, m_backend.fills);
                EXPECT_EQ(size, m_backend.fills.size() * RecordingBackend::DwordsPerRequest);

                std::vector<ByteRange> written;
                for (const auto& piece : m_backend.fills) {
                    for (const BltRect& rect : piece.rects)
                        written.push_back(BytesOf(piece.dst, rect));
                }
                // The 3D engine gets all rectangles in one fill, while T2D gets one fill for each
                // rectangle.
                EXPECT_EQ(m_backend.fills.size(), engine == BltLibEngineT2D ? written.size() : 1);
                ExpectExactCover(written, {DstAddress + 4 * first, DstAddress + 4 * end});
            }
        }
    }
}

TEST_F(BltHwFront, AFillWithoutMemoryForItsRectanglesWritesNothing)
{
    for (const size_t failingCall : {0, 1}) { // while sizing, while executing
        FillOf({{1, 0, 3 * Limit + 1, 1}, {4 * Limit + 1, 0, 7 * Limit + 1, 1}});
        m_client.allocator.FailCall(failingCall);
        // The size is ignored here, but an allocation that failed while sizing still has to make
        // the execution below fail.
        m_backend.SizeOfExecColorFill(m_fill);
        EXPECT_EQ(m_backend.ExecHwColorFill(m_fill), BltErrorOutOfMemory);
        EXPECT_THAT(m_backend.fills, IsEmpty());
    }
    // An earlier failure must not stick: the same fill works once memory is available.
    m_backend.SizeOfExecColorFill(m_fill);
    ASSERT_EQ(m_backend.ExecHwColorFill(m_fill), BltSuccess);
    // Each range starts one element into a row, so it needs a partial head, a block of two full
    // rows and a one-element tail: three rectangles for each of two ranges.
    EXPECT_THAT(m_backend.fills[0].rects, SizeIs(6));
}

TEST_F(BltHwFront, TheDepthHalfFollowsASuccessfulColorHalfOnce)
{
    BltSetupDepthFill depthSetup;
    BltExecDepthFill depth;
    const BltFill fill = {&m_setup, &FillOf({{1, 0, 3 * Limit + 1, 1}}, BltLibEngineT2D), &depthSetup, &depth};
    // Three color pieces and one depth fill.
    EXPECT_EQ(m_backend.SizeOfExecFill(fill), 4 * RecordingBackend::DwordsPerRequest);
    EXPECT_EQ(m_backend.ExecHwFill(fill), BltSuccess);
    m_backend.execResult = BltErrorNoShaderProgram;
    EXPECT_EQ(m_backend.ExecHwFill(fill), BltErrorNoShaderProgram);
    // The first run records three pieces. The second stops at its first failing piece, which makes
    // four, and never reaches the depth half.
    EXPECT_THAT(m_backend.fills, SizeIs(4));
    EXPECT_EQ(m_backend.depthFills, 1u);
}

TEST_F(BltHwFront, ColorsArePreparedForTheBackendOnly)
{
    const BltColor white = BltColor::FromFloats(1, 1, 1, 1);
    FillOf({{0, 0, 8, 1}}).color = white;
    m_fill.dst.format = ZPX_FORMAT_R9G9B9E5_SHAREDEXP;
    m_backend.ExecHwColorFill(m_fill);
    EXPECT_EQ(m_backend.fills[0].dst.format, ZPX_FORMAT_R32_UINT);
    EXPECT_EQ(m_backend.fills[0].color.kind, BltColorKind::Uint);
    // The shared exponent 16 has a bias of 15, so each channel is 256 / 512 * 2, which is 1.0.
    EXPECT_EQ(m_backend.fills[0].color.channels[0], 16u << 27 | 256 << 18 | 256 << 9 | 256);
    EXPECT_EQ(m_fill.dst.format, ZPX_FORMAT_R9G9B9E5_SHAREDEXP);

    BltExecStore store = {
        .flags = {.clearOnStore = true}, .gmemSurface = {.format = ZPX_FORMAT_R8G8B8A8_UINT}, .colorClear = &m_fill};
    m_backend.ExecStore(store);
    // The clear color follows the integer format of the gmem surface, while the caller's fill
    // keeps its float white.
    EXPECT_EQ(m_backend.storeClearColor, (BltColor{{1, 1, 1, 1}, BltColorKind::Uint}));
    EXPECT_EQ(m_fill.color, white);
}

TEST_F(BltHwFront, PlansTheExpectedPasses)
{
    SizeAndExec(CopyOf(0, 0, 20000));
    ASSERT_THAT(m_backend.copies, SizeIs(2));
    EXPECT_EQ(m_backend.copies[1].src.planes[0].gpuAddress, SrcAddress + Limit);
    EXPECT_EQ(m_backend.copies[1].srcRect, (BltRect{0, 0, 3616, 1}));

    SizeAndExec(CopyOf(3, 5, 40000));
    ASSERT_THAT(m_backend.copies, SizeIs(3));
    // The first pass moves 15360 bytes, because starting at 5 a full 16384 would end beyond Limit.
    EXPECT_EQ(m_backend.copies[0].dstRect, (BltRect{5, 0, 15365, 1}));
    EXPECT_EQ(m_backend.copies[0].dst.format, ZPX_FORMAT_R8_UNORM);

    SizeAndExec(CopyOf(8, 32, 40000));
    ASSERT_THAT(m_backend.copies, SizeIs(1));
    // Offsets 8 and 32 and the length 40000 are all multiples of 8, so the copy can use eight-byte
    // elements: 5000 of them starting at element 1, which fits in one pass.
    EXPECT_EQ(m_backend.copies[0].srcRect, (BltRect{1, 0, 5001, 1}));
    EXPECT_EQ(m_backend.copies[0].src.format, ZPX_FORMAT_R16G16B16A16_FLOAT);
}

TEST_F(BltHwFront, PassesAreSizedAsExecutedAndCoverTheirRangeOnce)
{
    const std::pair<int32_t, int32_t> starts[] = {
        {0, 0}, {5, 5}, {Limit - 3, Limit - 3}, {50001, 50001}, {3, 70}, {16, 4160}, {20002, 6}};
    for (const _ZPXPIXELFORMAT format : {ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R32_UINT, ZPX_FORMAT_R32G32B32_FLOAT}) {
        for (const auto& [from, to] : starts) {
            for (const int32_t length : {2, Limit, Limit + 1, 2 * Limit, 1000000}) {
                // Copies that fit within Limit are left out, as they need no cutting.
                if (std::max(from, to) + length <= Limit) continue;
                SCOPED_TRACE(testing::Message() << format << ": " << length << " from " << from << " to " << to);
                ASSERT_EQ(SizeAndExec(CopyOf(from, to, length, format)), BltSuccess);
                EXPECT_EQ(m_backend.sizedCopies, m_backend.copies);

                const uint64_t bytes = ZpxBytesPerElement(format);
                // Every pass must write exactly this far above where it reads, so checking the
                // cover of the reads also proves the cover of the writes.
                const uint64_t distance = DstAddress + to * bytes - (SrcAddress + from * bytes);
                std::vector<ByteRange> read;
                for (const auto& pass : m_backend.copies) {
                    read.push_back(BytesOf(pass.src, pass.srcRect));
                    EXPECT_EQ(BytesOf(pass.dst, pass.dstRect),
                              ByteRange(read.back().first + distance, read.back().second + distance));
                }
                ExpectExactCover(read, {SrcAddress + from * bytes, SrcAddress + (from + length) * bytes});
            }
        }
    }
}

TEST_F(BltHwFront, ALongCopyFailsWholeWithoutAPlanAndStopsAtAFailedPass)
{
    ForEachFailingAllocation(m_client.allocator, [&] {
        const BltResult result = SizeAndExec(CopyOf(3, 5, 40000));
        EXPECT_EQ(result, m_client.allocator.HasFailed() ? BltErrorOutOfMemory : BltSuccess);
        // Without a plan no pass may run at all, rather than the first few.
        EXPECT_THAT(m_backend.copies, SizeIs(result == BltSuccess ? 3 : 0));
    });

    // Taken before the failing copy, so that a plan left allocated after the failed pass would
    // show.
    const size_t live = m_client.allocator.LiveCount();
    m_backend.execResult = BltErrorNoShaderProgram;
    EXPECT_EQ(SizeAndExec(CopyOf(3, 5, 40000)), BltErrorNoShaderProgram);
    EXPECT_THAT(m_backend.copies, SizeIs(1));
    EXPECT_EQ(m_client.allocator.LiveCount(), live);

    m_backend.SizeOfExecCopy(m_copy); // left for Destroy to free
}

TEST_F(BltHwFront, RefusesWhatTheBackendMustNotSee)
{
    EXPECT_TRUE(m_backend.CheckHwCopySupport(CopyOf(0, 0, 20000)));
    // This writes into m_ranges through the span. 20000 bytes no longer match 10000, but they do
    // again once the destination has two-byte elements.
    m_copy.dstRects[0].right = 10000;
    EXPECT_FALSE(m_backend.CheckHwCopySupport(m_copy));
    m_dst.format = ZPX_FORMAT_R16_UNORM;
    EXPECT_TRUE(m_backend.CheckHwCopySupport(m_copy));
    m_dst.format = ZPX_FORMAT_D32_SFLOAT_S8_UINT;
    EXPECT_FALSE(m_backend.CheckHwCopySupport(m_copy));

    BltLibEngine engines[BltLibEngineCount];
    EXPECT_EQ(m_backend.GetEngineSupportResolve(engines, {}), 0u); // this backend supports no resolve
}

} // namespace
