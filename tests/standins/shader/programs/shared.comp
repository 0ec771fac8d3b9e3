#version 450
// Workgroup memory across barriers: a reversal, then a reduction whose every step waits for all waves.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Inputs { uint inputs[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { uint results[]; };

shared uint values[64];
shared uint sums[64];

void main()
{
    uint i = gl_LocalInvocationIndex;
    uint g = gl_WorkGroupID.x;
    values[i] = inputs[g * 64u + i];
    sums[i] = values[i];
    barrier();
    uint reversed = values[63u - i];
    for (uint stride = 32u; stride > 0u; stride /= 2u) {
        uint other = i < stride ? sums[i + stride] : 0u;
        barrier();
        if (i < stride) sums[i] += other;
        barrier();
    }
    results[(g * 64u + i) * 2u] = reversed;
    results[(g * 64u + i) * 2u + 1u] = sums[0];
}
