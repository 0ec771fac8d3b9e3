#include "backend/cmdstream/draw_state_groups.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

namespace {

using testing::ElementsAreArray;
using Words = std::vector<uint32_t>;

constexpr uint32_t Sentinel = 0xdeadbeef;

struct Group {
    TavSdsGroupId id;
    uint64_t address;
    uint32_t count;
};

// The packet for the marked groups, written into room of exactly the size asked for, which lies between words that
// must stay as they are.
Words WrittenPacket(TavSdsGroupTable& table)
{
    Words words(64, Sentinel);
    uint32_t asked = 0;
    table.WriteDirtyGroups([&](uint32_t size) {
        asked = size;
        return words.data() + 1;
    });
    EXPECT_EQ(words[0], Sentinel);
    EXPECT_EQ(words[1 + asked], Sentinel) << "a word past the packet was written";
    return {words.begin() + 1, words.begin() + 1 + asked};
}

TEST(DrawStateGroupsTest, DirtyGroupsAreWrittenByAscendingIdIntoExactlyTheirRoom)
{
    struct Case {
        std::vector<Group> groups; // in the order they are set
        Words expected;
    };
    const std::vector<Case> cases = {
        {{{TavSdsGroupLrz, 0x1'2345'6780, 5}}, {0x70438003, 0x10000005, 0x23456780, 0x1}},
        // The lowest and the highest id, and one between, set out of order; push constants carry flag bit 16.
        {{{TavSdsGroupVertexBuffers, 0xab'0000'0040, 12},
          {TavSdsGroupPushConstants, 0x1000, 7},
          {TavSdsGroupRenderControl, 0xffff'ffff'0000'0100, 2}},
         {0x70438009, 0x04010007, 0x1000, 0, 0x14000002, 0x100, 0xffffffff, 0x1500000c, 0x40, 0xab}},
        // Two neighbours, so that each entry meets the next.
        {{{TavSdsGroupSamplers, 0x2000, 3}, {TavSdsGroupUniformBuffers, 0x3000, 4}},
         {0x70438006, 0x0d000003, 0x2000, 0, 0x0e000004, 0x3000, 0}},
    };

    for (const Case& test : cases) {
        TavSdsGroupTable table;
        table.InitSDSGroupInfo();
        for (const Group& group : test.groups)
            table.Set(group.id, group.address, group.count);

        EXPECT_THAT(WrittenPacket(table), ElementsAreArray(test.expected));
        EXPECT_FALSE(table.IsDirty());
    }
}

// A table that writes packet after packet, for the same groups or for others, each time names what is marked then,
// as the packet is made by hand: a header of 3n words with its parity bit, then id, count and address of each group.
TEST(DrawStateGroupsTest, EachPacketNamesTheGroupsMarkedSinceTheLastOne)
{
    const auto handMade = [](std::vector<Group> groups) {
        std::ranges::sort(groups, {}, &Group::id);
        const auto payload = static_cast<uint32_t>(3 * groups.size());
        Words words = {0x70430000 | (std::popcount(payload) % 2 == 0 ? 0x8000u : 0u) | payload};
        for (const Group& group : groups) {
            const bool bit16 = group.id == TavSdsGroupPushConstants || group.id == TavSdsGroupDrawParam;
            words.push_back(group.id << 24 | (bit16 ? 0x10000u : 0u) | group.count);
            words.push_back(static_cast<uint32_t>(group.address));
            words.push_back(static_cast<uint32_t>(group.address >> 32));
        }
        return words;
    };
    std::vector<Group> all;
    for (uint32_t id = TavSdsGroupPushConstants; id <= TavSdsGroupVertexBuffers; id++)
        all.push_back({TavSdsGroupId{id}, 0x10'0000'0000ull * id + 0x40 * id, id + 1});

    const std::vector<std::vector<Group>> steps = {
        {{TavSdsGroupVertexBuffers, 0x1000, 12}, {TavSdsGroupViewState, 0x2000, 3}, {TavSdsGroupViewport, 0x3000, 18}},
        // The same groups at other places: the words follow the entries.
        {{TavSdsGroupViewState, 0x2'0000'2100, 4},
         {TavSdsGroupViewport, 0x3100, 28},
         {TavSdsGroupVertexBuffers, 0x1100, 8}},
        // As many other groups.
        {{TavSdsGroupDrawParam, 0x4000, 5}, {TavSdsGroupScissor, 0x5000, 3}, {TavSdsGroupRenderControl, 0x6000, 2}},
        {{TavSdsGroupDrawParam, 0x4100, 6}},
        all,
        {{TavSdsGroupViewState, 0x2200, 3}, {TavSdsGroupViewport, 0x3200, 18}, {TavSdsGroupVertexBuffers, 0x1200, 4}},
        {{TavSdsGroupViewState, 0x2300, 3}, {TavSdsGroupViewport, 0x3300, 18}},
    };

    TavSdsGroupTable table;
    table.InitSDSGroupInfo();
    for (size_t step = 0; step < steps.size(); step++) {
        SCOPED_TRACE(step);
        for (const Group& group : steps[step])
            table.Set(group.id, group.address, group.count);
        EXPECT_THAT(WrittenPacket(table), ElementsAreArray(handMade(steps[step])));
        EXPECT_FALSE(table.IsDirty());
    }
}

// Whatever the length of a ready packet, the copy of that length holds the packet's words, and the words on either
// side stay as they were.
TEST(DrawStateGroupsTest, APacketIsCopiedWordForWordAndNoFurther)
{
    for (uint32_t count = 0; count <= TavMaxReadyPacketSize; count++) {
        SCOPED_TRACE(count);
        Words packet(count);
        std::iota(packet.begin(), packet.end(), 0x100u);
        Words room(count + 2, Sentinel);
        TavPacketCopyOfSize(count)(room.data() + 1, packet.data());

        EXPECT_EQ(room.front(), Sentinel);
        EXPECT_EQ(room.back(), Sentinel);
        EXPECT_THAT(Words(room.begin() + 1, room.end() - 1), ElementsAreArray(packet));
    }
}

} // namespace
