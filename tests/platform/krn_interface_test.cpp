#include "platform/krn_interface.h"

#include <gmock/gmock.h>

#include <array>
#include <bit>

namespace {

TEST(KrnInterfaceTest, MapsEveryStatus)
{
    // From status -15 to 1.
    constexpr ZelResult General = ZelErrorGeneral;
    const int results[] = {-3, 2, General, -3, -3, 2, -3, 1, -3, General, -3, -1, -3, -3, -3, 0, -3};
    for (int status = -15; const int result : results)
        EXPECT_EQ(KrnStatusToZelResult(status++), result);
}

TEST(KrnInterfaceTest, FillsEverySlotOfATableButWantsOne)
{
    EXPECT_EQ(InitZelKrnInterface(nullptr), 1);

    ZelKrnJumpTable table;
    ASSERT_EQ(InitZelKrnInterface(&table), ZelSuccess);
    EXPECT_THAT((std::bit_cast<std::array<uintptr_t, 40>>(table)), testing::Each(testing::Ne(0u)));
}

TEST(KrnInterfaceTest, FailedImportLeavesNoHandle)
{
    int somewhere = 0;
    auto* object = reinterpret_cast<krn_syncobj*>(&somewhere);
    EXPECT_EQ(KrnSyncObjCreateFromFDWrapper(&object, -1), KrnStatusBadParameter);
    EXPECT_EQ(object, nullptr);
}

} // namespace
