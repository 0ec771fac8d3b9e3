#version 450

// Each workgroup sums its inputs through workgroup memory, in halving steps between barriers; every invocation counts
// itself into a buffer atomic, and the last step's winner adds the sum into a second one.

layout(local_size_x = 64) in;
layout(set = 0, binding = 0) readonly buffer Inputs { uint values[]; } inputs;
layout(set = 0, binding = 1) buffer Sums { uint total; uint invocations; uint maximum; uint sums[]; } sums;

shared uint partial[64];

void main()
{
    const uint local = gl_LocalInvocationID.x;
    partial[local] = inputs.values[gl_GlobalInvocationID.x];
    barrier();
    for (uint width = 32u; width > 0u; width /= 2u) {
        if (local < width) partial[local] += partial[local + width];
        barrier();
    }
    atomicAdd(sums.invocations, 1u);
    atomicMax(sums.maximum, inputs.values[gl_GlobalInvocationID.x]);
    if (local == 0u) {
        sums.sums[gl_WorkGroupID.x] = partial[0];
        atomicAdd(sums.total, partial[0]);
    }
}
