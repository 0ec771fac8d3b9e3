#include "platform/linked_list.h"

#include "platform/bit_field.h"
#include "platform/iterator.h"
#include "support/strict_allocator.h"

#include <gmock/gmock.h>

#include <list>
#include <random>

namespace {

using testing::ElementsAre;
using Node = ZelLinkedList::Node;

void* Data(uintptr_t value) { return reinterpret_cast<void*>(value); }

int Ascending(const void* first, const void* second) { return std::less<>()(first, second); }

class LinkedListTest : public testing::Test {
protected:
    void Fill(std::initializer_list<uintptr_t> values)
    {
        for (const uintptr_t value : values)
            ASSERT_TRUE(list.Append(Data(value)));
    }

    // Checks the backward links, the tail and the count on the way.
    std::list<uintptr_t> Contents() const
    {
        std::list<uintptr_t> values;
        const Node* previous = nullptr;
        for (const Node* node = list.Head(); node; node = list.NextEntry(node)) {
            EXPECT_EQ(list.PrevEntry(node), std::exchange(previous, node));
            values.push_back(reinterpret_cast<uintptr_t>(node->data));
        }
        EXPECT_EQ(list.Tail(), previous);
        EXPECT_EQ(list.Count(), values.size());
        return values;
    }

    StrictAllocator allocator;
    ZelLinkedList list{allocator.Stack(), ZelScopeObject};
};

TEST_F(LinkedListTest, AgreesWithAStandardListUnderRandomOperations)
{
    std::mt19937 random(1);
    std::list<uintptr_t> model;
    for (int step = 0; step < 3000; step++) {
        const uintptr_t value = 1 + random() % 60;
        const auto position = std::find(model.begin(), model.end(), value);
        const bool growing = step / 500 % 2 == 0;
        if (random() % 50 == 0) {
            list.Sort(Ascending);
            model.sort();
        } else if (growing == (random() % 3 != 0)) {
            const uintptr_t inserted = 1 + random() % 60;
            ASSERT_TRUE(list.InsertEntryAfterNode(list.Search(Data(value)), Data(inserted)));
            model.insert(position == model.end() ? model.begin() : std::next(position), inserted);
        } else {
            ASSERT_EQ(list.SearchAndRemove(Data(value)), position != model.end());
            if (position != model.end()) model.erase(position);
        }
        ASSERT_EQ(Contents(), model) << "step " << step;
    }
}

TEST_F(LinkedListTest, AllocatesOncePerGroupAndKeepsTheLastFreeOne)
{
    for (int i = 0; i < 32; i++)
        Fill({1});
    EXPECT_EQ(allocator.CallCount(), 1u);

    for (int i = 0; i < 10; i++)
        list.DeleteEntry(list.Append(Data(2)));
    EXPECT_EQ(allocator.CallCount(), 2u);

    Node* head = list.Head();
    list.DeleteEntry(head);
    EXPECT_EQ(list.Append(Data(3)), head) << "a group that was full is the first to be used again";

    list.Clear();
    EXPECT_EQ(allocator.LiveCount(), 1u);
    list.Destroy();
    EXPECT_EQ(allocator.LiveCount(), 0u);

    allocator.FailCall(0);
    EXPECT_EQ(list.Append(Data(4)), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(LinkedListTest, SortsARunWhereItIs)
{
    Fill({9, 3, 1, 2, 0});
    Node* first = list.Search(Data(3));
    Node* last = list.Search(Data(2));
    list.SortSublist(first, last, 3, Ascending);
    EXPECT_THAT(Contents(), ElementsAre(9, 1, 2, 3, 0));
    EXPECT_EQ(first->data, Data(1));
    EXPECT_EQ(last->data, Data(3));

    // Only an answer of exactly 1 keeps the order.
    list.Sort([](const void*, const void*) { return 2; });
    EXPECT_THAT(Contents(), ElementsAre(0, 3, 2, 1, 9));
}

TEST_F(LinkedListTest, ALoopMayDeleteTheEntryItIsAt)
{
    Fill({1, 2, 3});
    for (void* data : list.Items<void>())
        EXPECT_TRUE(list.SearchAndRemove(data));
    EXPECT_TRUE(list.IsEmpty());
}

std::vector<void*> Take(ZelIterator& iterator, size_t count)
{
    std::vector<void*> values(count);
    std::generate(values.begin(), values.end(), [&] { return iterator.INext(); });
    return values;
}

TEST_F(LinkedListTest, AnIteratorStopsAtItsLastNode)
{
    Fill({1, 2, 3, 4});
    ZelLinkedListIterator* iterator = nullptr;
    ASSERT_EQ(ZelCreate(iterator, {.allocator = allocator.Stack(),
                                   .list = &list,
                                   .first = list.Search(Data(2)),
                                   .last = list.Search(Data(3))}),
              ZelSuccess);
    EXPECT_THAT(Take(*iterator, 4), ElementsAre(Data(2), Data(3), nullptr, nullptr));
    iterator->IReset();
    EXPECT_EQ(iterator->INext(), Data(2));

    ASSERT_EQ(iterator->Init({.list = &list, .count = 4}), ZelSuccess);
    EXPECT_EQ(iterator->Count(), 4u);
    EXPECT_EQ(iterator->INext(), Data(1));
    ZelDrop(iterator);
}

TEST(LightweightListTest, AnIteratorCoversTheWholeListByDefault)
{
    ZelLightweightNode nodes[] = {{Data(1)}, {Data(2)}, {Data(3)}};
    ZelLightweightLinkedList list;
    list.Append(&nodes[0]);
    EXPECT_EQ(list.RemoveHead(), &nodes[0]);
    list.Prepend(&nodes[1]);
    list.Append(&nodes[2]);
    list.Prepend(&nodes[0]);

    ZelLightweightLinkedListIterator* iterator = nullptr;
    ASSERT_EQ(ZelCreate(iterator, {.list = &list, .count = list.Count()}), ZelSuccess);
    EXPECT_THAT(Take(*iterator, iterator->Count() + 1), ElementsAre(Data(1), Data(2), Data(3), nullptr));
    ZelDrop(iterator);
}

TEST(BitFieldTest, BitsRunThroughTheWordsFromTheLowest)
{
    StrictAllocator allocator;
    ZelBitField64* owned = nullptr;
    ASSERT_EQ(ZelCreate(owned, {.allocator = allocator.Stack()}), ZelSuccess);
    owned->SetRange(30, 3);

    ZelBitField64 embedded;
    embedded.Set(37);
    embedded |= *owned;
    embedded.Clear(30);
    EXPECT_EQ(embedded.Words()[0], 0x80000000u);
    EXPECT_EQ(embedded.Words()[1], 0x21u);

    ZelDrop(owned);
    embedded.DecrementRefCount(nullptr, ZelTagMode::DeferIfInUse);
    EXPECT_TRUE(embedded.Test(37));
}

} // namespace
