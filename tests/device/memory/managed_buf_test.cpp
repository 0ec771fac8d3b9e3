#include "device/memory/chained_ib1_descriptors.h"
#include "device/memory/mem_obj.h"
#include "support/device_fixture.h"

#include <random>

namespace {

class ManagedBufTest : public DeviceTest {
protected:
    ZelManagedBuf& MakeStream(uint32_t fetchAlignment = 1, bool lazy = false)
    {
        return *MakeObject<ZelManagedBuf>({.device = &Device(),
                                           .chunkWords = 1024,
                                           .addressAlignment = 4096,
                                           .fetchAlignment = fetchAlignment,
                                           .allocateOnFirstUse = lazy});
    }
};

TEST_F(ManagedBufTest, TheGpuSeesWhatAFlatVectorWouldHold)
{
    ZelManagedBuf& stream = MakeStream();
    auto* list = MakeObject<ZelChainedIb1Descriptors>({});
    std::mt19937 random(3);
    std::vector<uint32_t> written;
    std::vector<uint32_t> submitted;

    for (int round = 0; round < 20; round++) {
        for (int i = 0; i < 10; i++) {
            std::vector<uint32_t> words(random() % 8 == 0 ? random() % 3000 : random() % 200 + 1);
            std::generate(words.begin(), words.end(), std::ref(random));
            ZelReservation out = stream.Reserve(static_cast<uint32_t>(words.size()));
            out.Copy(words);

            uint32_t first = 0;
            ASSERT_TRUE(KrnControl::ReadMemory(out.GpuAddress(), &first, sizeof(first)));
            EXPECT_EQ(first, words.at(0));
            written.insert(written.end(), words.begin(), words.end());
        }
        // What is not confirmed stays for a later list.
        if (round % 3 != 0) stream.ConfirmEntries();

        ASSERT_EQ(list->AddChainedIb1Descs(stream.GetChainBufDescList()), ZelSuccess);
        for (const ZelSubmitEntry& entry : list->Entries()) {
            std::vector<uint32_t> words(entry.ib.dwordCount);
            if (words.empty()) continue;
            ASSERT_TRUE(KrnControl::ReadMemory(entry.ib.gpuAddress, words.data(), words.size() * sizeof(uint32_t)));
            EXPECT_TRUE(std::equal(words.begin(), words.end(), entry.hostAddress));
            submitted.insert(submitted.end(), words.begin(), words.end());
        }
    }
    EXPECT_EQ(submitted, written);
}

TEST_F(ManagedBufTest, ReservationsAreAlignedAndChunksGrowByWholeSizes)
{
    ZelManagedBuf& stream = MakeStream(4, true);
    EXPECT_EQ(stream.GetChainSize(), 0u);

    const uint32_t* first = stream.GetSpace(3);
    EXPECT_EQ(stream.GetSpace(1), first + 4);
    stream.ConfirmEntries();
    stream.EndStretch();
    EXPECT_EQ(stream.GetSpace(1016), first + 8);
    EXPECT_EQ(stream.CurrentChunk()->stretchStart, 8u);

    EXPECT_NE(stream.GetSpace(2500), nullptr);
    EXPECT_EQ(stream.CurrentChunk()->size, 3072u);
    EXPECT_EQ(stream.StretchStartNode(), stream.GetChainBufDescList().Head());
    stream.ConfirmEntries();
    EXPECT_EQ(stream.NonEmptyChunkCount(), 2u);

    ASSERT_EQ(stream.ResetBuffers(stream.Allocator()), ZelSuccess);
    EXPECT_EQ(stream.GetChainSize(), 1u);
    EXPECT_EQ(stream.CurrentChunk()->Room(), 1024u);
    EXPECT_EQ(stream.NonEmptyChunkCount(), 0u);
}

// A run lands where reservations one after the other would, and only while the open chunk has more room than all of
// them take: the same reservations, one by one, in a second stream that started alike, are the reference.
TEST_F(ManagedBufTest, ARunOfReservationsLandsWhereSingleOnesWould)
{
    ZelManagedBuf& stream = MakeStream(4);
    ZelManagedBuf& single = MakeStream(4);
    const uint32_t* start = stream.GetSpace(1);
    const uint32_t* singleStart = single.GetSpace(1);
    const auto offsetOf = [](const uint32_t* words, const uint32_t* from) { return words - from; };

    const std::array<uint32_t, 3> sizes = {3, 1, 6};
    std::array<uint32_t*, 3> run;
    ASSERT_TRUE(stream.GetSpacesInOpenChunk(sizes, run));
    for (size_t index = 0; index < sizes.size(); index++)
        EXPECT_EQ(offsetOf(run[index], start), offsetOf(single.GetSpace(sizes[index]), singleStart)) << index;
    EXPECT_EQ(stream.CurrentChunk()->used, single.CurrentChunk()->used);
    EXPECT_EQ(offsetOf(stream.GetSpace(1), start), offsetOf(single.GetSpace(1), singleStart));

    // 8 words are left: two of 2 words would fit exactly, which only the one by one path takes, and the chunk is as
    // it was. Single ones then fill it.
    EXPECT_EQ(offsetOf(stream.GetSpace(992), start), 24);
    std::array<uint32_t*, 2> pair;
    EXPECT_FALSE(stream.GetSpacesInOpenChunk({2, 2}, pair));
    EXPECT_EQ(stream.CurrentChunk()->used, 1016u);
    EXPECT_EQ(offsetOf(stream.GetSpace(2), start), 1016);
    EXPECT_EQ(offsetOf(stream.GetSpace(2), start), 1020);
    EXPECT_EQ(stream.GetChainSize(), 1u);
}

const ZelBufferDesc* RecordOf(const ZelLightweightNode* node)
{
    return ZelLightweightLinkedList::GetData<ZelBufferDesc>(node);
}

// While a chunk is open only the stream's cursor moves. Every way of reading the chunk's record must find `used` as
// the reservations left it, counted by hand here: 3 and 1 rounded to 4 each, a run of 2 and 5 rounded to 4 and 8, and
// 9 rounded to 12.
TEST_F(ManagedBufTest, AChunksRecordCountsItsReservationsWhereverItIsRead)
{
    using Read = const ZelBufferDesc* (*)(const ZelManagedBuf&);
    const std::array<std::pair<const char*, Read>, 4> reads = {{
        {"current chunk", [](const ZelManagedBuf& stream) { return stream.CurrentChunk(); }},
        {"chain", [](const ZelManagedBuf& stream) { return RecordOf(stream.GetChainBufDescList().Tail()); }},
        {"first pending", [](const ZelManagedBuf& stream) { return RecordOf(stream.FirstPendingNode()); }},
        {"stretch start", [](const ZelManagedBuf& stream) { return RecordOf(stream.StretchStartNode()); }},
    }};
    for (const auto& [name, read] : reads) {
        ZelManagedBuf& stream = MakeStream(4);
        ZelReservation first = stream.Reserve(3);
        const uint32_t* start = first.Position();
        first.Fill(3, 0);
        EXPECT_EQ(read(stream)->used, 4u) << name;
        EXPECT_EQ(stream.GetSpace(1), start + 4) << name;
        EXPECT_EQ(read(stream)->used, 8u) << name;
        std::array<uint32_t*, 2> run;
        ASSERT_TRUE(stream.GetSpacesInOpenChunk({2, 5}, run)) << name;
        EXPECT_EQ(read(stream)->used, 20u) << name;
        EXPECT_EQ(stream.GetSpaceInOpenChunk(9), start + 20) << name;
        EXPECT_EQ(read(stream)->used, 32u) << name;
        EXPECT_EQ(read(stream)->Room(), 992u) << name;
    }
}

// A chunk that the stream leaves, as it takes another, confirms or drops it, keeps what was reserved in it; and the
// chunk goes on where it stopped when it is reopened.
TEST_F(ManagedBufTest, AChunkLeftBehindKeepsItsCount)
{
    ZelManagedBuf& stream = MakeStream(4);
    const uint32_t* start = stream.GetSpace(1000);
    ASSERT_NE(stream.GetSpace(30), nullptr); // into a second chunk
    ASSERT_EQ(stream.GetChainSize(), 2u);
    const ZelBufferDesc* first = RecordOf(stream.GetChainBufDescList().Head());
    EXPECT_EQ(first->hostAddress, start);
    EXPECT_EQ(first->used, 1000u);

    stream.ConfirmEntries();
    EXPECT_EQ(first->confirmed, 1000u);
    EXPECT_EQ(stream.CurrentChunk()->confirmed, 32u);
    EXPECT_EQ(stream.GetSpace(2), stream.CurrentChunk()->hostAddress + 32);
    stream.EndStretch();
    EXPECT_EQ(stream.GetSpace(4), stream.CurrentChunk()->hostAddress + 36);
    stream.DropCurrentChunk();
    EXPECT_EQ(RecordOf(stream.GetChainBufDescList().Tail())->used, 40u);
}

// A writer may ask for a new chunk while one is open, so that what follows does not straddle two: the open one keeps
// its count, 10 rounded to 12, and the reservations after it go into the new one.
TEST_F(ManagedBufTest, AChunkAppendedWhileOneIsOpenTakesTheReservationsThatFollow)
{
    ZelManagedBuf& stream = MakeStream(4);
    ASSERT_NE(stream.GetSpace(10), nullptr);
    ASSERT_EQ(stream.AllocateMemory(8), ZelSuccess);
    const uint32_t* space = stream.GetSpace(3);

    const ZelLightweightLinkedList& chain = stream.GetChainBufDescList();
    ASSERT_EQ(chain.Count(), 2u);
    EXPECT_EQ(RecordOf(chain.Head())->used, 12u);
    EXPECT_EQ(space, RecordOf(chain.Tail())->hostAddress);
    EXPECT_EQ(RecordOf(chain.Tail())->used, 4u);
}

// GetSpace's reservation is the one whose address the stream keeps; the GPU finds the words there.
TEST_F(ManagedBufTest, TheAddressOfAReservationIsWhereTheGpuFindsItsWords)
{
    ZelManagedBuf& stream = MakeStream(4);
    for (const uint32_t words : {1u, 6u, 1024u, 3u}) {
        uint32_t* space = stream.GetSpace(words);
        ASSERT_NE(space, nullptr);
        std::fill_n(space, words, 0x100 + words);
        EXPECT_EQ(stream.ReservedGpuAddress(), stream.GpuAddressOf(space)) << words;
        uint32_t last = 0;
        ASSERT_TRUE(
            KrnControl::ReadMemory(stream.ReservedGpuAddress() + (words - 1) * sizeof(uint32_t), &last, sizeof(last)));
        EXPECT_EQ(last, 0x100 + words) << words;
    }
}

TEST_F(ManagedBufTest, AFailedReservationSwallowsItsWritesAndIsRememberedUntilReset)
{
    ZelManagedBuf& stream = MakeStream(32, true);
    KrnControl::FailCall("krn_memory_alloc_pure", 0, KrnStatusOutOfMemory);
    {
        ZelReservation out = stream.Reserve(1'000'004);
        EXPECT_NE(stream.AddPatchPoint(out.Position(), 0, 1), ZelSuccess);
        out.Op(Pm4OpNop, 1);
        out.Fill(1'000'000, 2);
        out.Copy(std::array{3u, 4u});
        EXPECT_EQ(out.GpuAddress(), 0u);
    }
    EXPECT_EQ(stream.GetChainSize(), 0u);

    stream.Reserve(1).Words(5);
    EXPECT_EQ(stream.GetSpace(UINT32_MAX), nullptr);
    EXPECT_EQ(stream.Status(), ZelErrorOutOfHostMemory);

    ASSERT_EQ(stream.ResetBuffers(stream.Allocator()), ZelSuccess);
    EXPECT_EQ(stream.Status(), ZelSuccess);
}

// A reservation that finds no memory for a new chunk leaves the open one as it was: 10 rounded to 12 words, and the
// next reservation that fits goes on from there.
TEST_F(ManagedBufTest, AFailedReservationLeavesTheOpenChunksCount)
{
    ZelManagedBuf& stream = MakeStream(4);
    const uint32_t* start = stream.GetSpace(10);
    KrnControl::FailCall("krn_memory_alloc_pure", 0, KrnStatusOutOfMemory);
    EXPECT_EQ(stream.GetSpace(2000), nullptr);
    EXPECT_EQ(stream.CurrentChunk()->used, 12u);

    EXPECT_EQ(stream.GetSpace(3), start + 12);
    EXPECT_EQ(stream.CurrentChunk()->used, 16u);
    EXPECT_EQ(stream.GetChainSize(), 1u);
}

TEST_F(ManagedBufTest, AChunkThatTheHostCannotWriteIsFreedAndCountsAsLackOfMemory)
{
    ZelManagedBuf& stream = MakeStream(1, true);
    const KrnLiveObjects before = KrnControl::LiveObjects();
    KrnControl::WithholdHostAddress();
    {
        ZelReservation out = stream.Reserve(4);
        out.Fill(4, 1);
        EXPECT_EQ(out.GpuAddress(), 0u);
    }
    EXPECT_EQ(stream.GetChainSize(), 0u);
    EXPECT_EQ(stream.Status(), ZelErrorOutOfHostMemory);
    EXPECT_EQ(KrnControl::LiveObjects(), before);

    stream.Reserve(1).Words(5);
    ASSERT_EQ(stream.GetChainSize(), 1u);
    EXPECT_EQ(stream.CurrentChunk()->hostAddress[0], 5u);
}

TEST_F(ManagedBufTest, PatchPointsAreKeptNewestFirstWithTheirPayloadsCut)
{
    ZelManagedBuf& stream = MakeStream();
    const uint32_t* space = stream.GetSpace(20);
    const std::vector<uint32_t> payload(100, 7);
    ASSERT_EQ(stream.AddPatchPoint(space + 2, 0, 4), ZelSuccess);
    ASSERT_EQ(stream.AddPatchPoint(space + 9, 1, 5, std::as_bytes(std::span(payload))), ZelSuccess);

    const ZelLightweightLinkedList& points = stream.CurrentChunk()->patchPoints;
    EXPECT_THAT(*points.GetData<ZelPatchPoint>(points.Head()), testing::FieldsAre(9, 5, 1, testing::Each(7)));
    EXPECT_THAT(*points.GetData<ZelPatchPoint>(points.Tail()), testing::FieldsAre(2, 4, 0, testing::Each(0)));
}

TEST(BufValidatorTest, HandsOutItsWordsToTheLastAndNoMore)
{
    uint32_t words[5];
    ZelBufValidator validator(words);
    EXPECT_EQ(validator.GetSpace(3), words);
    EXPECT_EQ(validator.GetSpace(3), nullptr);
    EXPECT_EQ(validator.GetSpace(UINT32_MAX), nullptr);
    EXPECT_EQ(validator.GetSpace(2), words + 3);
    EXPECT_EQ(validator.Used(), 5u);
}

} // namespace
