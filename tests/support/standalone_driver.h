// The tests' fixtures as an ordinary object, for programs that are not tests: fuzz targets and benchmarks.
#pragma once

#include "support/pipeline_fixture.h"

// Begin with Open, as in any DriverTest.
class StandaloneDriver : public PipelineDriverTest {
public:
    ~StandaloneDriver() override { Close(); }

private:
    void TestBody() override {}
};
