#include "support/gpu.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new GpuFaultListener);
    return RUN_ALL_TESTS();
}
