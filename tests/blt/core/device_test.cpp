/*
 * Checks that creating a device fails with a specific result when a callback is missing, the
 * hardware generation is refused or an allocation fails.
 */
#include "blt/core/lib.h"
#include "support/blt_client.h"

#include <gtest/gtest.h>

namespace {

TEST(BltDevice, CreationNeedsTheCallbacksAndTheTavGeneration)
{
    BltClient client;
    BltCreate create = client.create;
    create.pfnFree = nullptr;
    EXPECT_EQ(BltDevice::Create(create), BltErrorBadArgument);

    create = client.create;
    create.hwGeneration = 5;
    BltLib lib;
    EXPECT_EQ(lib.Init(create), BltErrorNotPossible);
    EXPECT_EQ(create.device, nullptr);
    EXPECT_EQ(lib.ClearDirtyState(), BltErrorInvalidState);
}

TEST(BltDevice, CreationSurvivesEveryFailingAllocation)
{
    BltClient client;
    ForEachFailingAllocation(client.allocator, [&] {
        BltCreate create = client.create;
        BltLib lib;
        const BltResult result = lib.Init(create);
        EXPECT_EQ(result, client.allocator.HasFailed() ? BltErrorOutOfMemory : BltSuccess);
        // The caller's device pointer is set exactly when Init succeeds, so a failed Init leaves
        // nothing to use.
        EXPECT_EQ(create.device != nullptr, result == BltSuccess);
    });
}

} // namespace
