// From a linked program to the records that the client reads.
#pragma once

#include "compiler/result_memory.h"
#include "compiler/shader.h"

// Fills all but the info log and the blob. The first record allocated is `result.program`.
void IrDescribeProgram(const IrProgram& program, ResultMemory& memory, ZELC_LINKPROGRAM_RESULT& result);
