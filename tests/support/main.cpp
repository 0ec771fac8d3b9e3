#include "compiler/control.h"
#include "krn/control.h"

#include <gmock/gmock.h>

namespace {

// Resets the stand-ins' controls before each test, and fails a test that leaves a GPU fault behind. A test that expects
// a fault takes it with KrnControl::TakeFaults().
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
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new StandInListener);
    return RUN_ALL_TESTS();
}
