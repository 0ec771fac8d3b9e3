#version 450

// Needs no descriptors. Constant 7 is the local size in x, and constant 8 only changes the code.

layout(local_size_x = 8, local_size_x_id = 7, local_size_y = 2) in;
layout(constant_id = 8) const uint bias = 0;

shared uvec4 totals[16];

void main()
{
    uint history[64];
    history[gl_LocalInvocationIndex] = gl_NumWorkGroups.x + bias;
    totals[gl_LocalInvocationID.y].x = history[gl_WorkGroupID.x];
}
