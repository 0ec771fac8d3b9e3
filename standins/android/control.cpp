#include "android/control.h"

void AndroidControl::Reset()
{
    TakeLog();
    TakeTrace();
    EnableTracing(false);
    FailGralloc(GrallocCall::None);
    ResetProperties();
}
