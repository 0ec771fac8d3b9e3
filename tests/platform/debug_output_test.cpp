/*
 * Checks what the debug helpers write to the log and the trace, and under which conditions. Each
 * test sets the group masks in g_zelDbgInfo, sends messages and takes the captured output from
 * AndroidControl. The masks and the captured output are global, so the fixture resets them around
 * every test.
 */
#include "platform/debug_output.h"

#include "android/control.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DebugOutputTest : public testing::Test {
protected:
    DebugOutputTest() { Reset(); }
    ~DebugOutputTest() override { Reset(); }

    static void Reset()
    {
        AndroidControl::Reset();
        g_zelDbgInfo.DebugGroupMask = 0;
        g_zelDbgInfo.TracingGroupMask = 0;
    }
};

TEST_F(DebugOutputTest, FormatsOnceAndCutsLongTexts)
{
    const std::string text(600, 'x');
    ZelDbgOutputMsg("%s", text.c_str());
    // Text passed as an argument must come out as it is; formatting it a second time would act on
    // its percent signs.
    ZelDbgOutputMsg("%s", "%s%n");
    ZelDbgAdvancedOutputMsg("Fn", "main.cpp", 42, "x=%d", 7);
    EXPECT_THAT(AndroidControl::TakeLog(),
                ElementsAre("Korvia: " + text.substr(0, 511), "Korvia: %s%n", "Korvia: Fn : 42 <main.cpp> x=7"));

    AndroidControl::EnableTracing();
    ZelTraceMessage("%s", text.c_str());
    EXPECT_THAT(AndroidControl::TakeTrace(), ElementsAre("B|" + text.substr(0, 126), "E"));
}

TEST_F(DebugOutputTest, MessagesNeedTheirGroup)
{
    const auto run = [](uint32_t mask) {
        g_zelDbgInfo.DebugGroupMask = mask;
        {
            // The inner block ends this object's life before the log is taken, or the leaving
            // message would be missing.
            const ZelDbgEntryPointAuto scope("vkCreateDevice", ZelDebugGroupError);
            ZEL_PERF_MSG("slow");
        }
        return AndroidControl::TakeLog();
    };
    EXPECT_THAT(run(0), IsEmpty());
    // Each mask lets through one kind of message: 0x400 the performance message, 0x4 the entry and
    // exit.
    EXPECT_THAT(run(0x400), ElementsAre("Korvia: slow"));
    EXPECT_THAT(run(0x4), ElementsAre("Korvia: entering vkCreateDevice(). \n", "Korvia: leaving vkCreateDevice(). \n"));
}

TEST_F(DebugOutputTest, TracesNeedTheirGroupAndTheGraphicsTag)
{
    const auto run = [](uint32_t mask, bool tag) {
        g_zelDbgInfo.TracingGroupMask = mask;
        AndroidControl::EnableTracing(tag);
        {
            const ZelTraceSpan span("Submit", ZelTraceGroupSubmit);
            ZEL_PERF_MSG("slow");
        }
        return AndroidControl::TakeTrace();
    };
    // Both groups are on here, so it is the missing tag alone that silences the trace.
    EXPECT_THAT(run(0x6, false), IsEmpty());
    EXPECT_THAT(run(0x2, true), ElementsAre("B|Submit", "E"));
    EXPECT_THAT(run(0x4, true), ElementsAre("B|slow", "E"));
}

TEST_F(DebugOutputTest, TheMemoryViewIsBoundedAndCleared)
{
    const std::vector<uint32_t> words(2000, 7);
    EXPECT_EQ(ZelDbgViewGraphicsMem(words.data(), 2000)[1023], 7u);
    // The view before this one left a 7 in the second word, so a 0 shows that old contents are
    // cleared.
    EXPECT_EQ(ZelDbgViewGraphicsMem(words.data(), 1)[1], 0u);
}

} // namespace
