#include "compiler/control.h"
#include "krn/control.h"
#include "support/gpu.h"

#include <gmock/gmock.h>

namespace {

// Resets the stand-ins' controls before each test, and fails a test that leaves a GPU fault or an operation that the
// stand-in GPU skipped behind. A test that expects either takes it with KrnControl::TakeFaults() or allows a skip with
// a GpuSkipAllowance.
class StandInListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        KrnControl::Reset();
        CompilerControl::Reset();
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        for (const std::string& fault : KrnControl::TakeFaults())
            ADD_FAILURE() << "unexpected GPU fault: " << fault;
        for (const std::string& skip : GpuSkipAllowance::TakeUnexpected())
            ADD_FAILURE() << "the stand-in GPU skipped " << skip;
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new StandInListener);
    return RUN_ALL_TESTS();
}
