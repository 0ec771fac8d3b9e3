#version 450

// Reads and writes a storage buffer past the range that its descriptor gives.

layout(local_size_x = 8) in;
layout(set = 0, binding = 0) buffer Window { uint values[]; } window;
layout(set = 0, binding = 1) writeonly buffer Seen { uint values[]; } seen;

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    seen.values[i] = window.values[i] + 1u;
    window.values[i] = 100u + i;
}
