#version 450

// Specialised, with a function to inline, a branch that specialization decides, and a stored result.
layout(local_size_x = 4) in;
layout(constant_id = 3) const uint scale = 5;
layout(constant_id = 4) const bool offsetByOne = false;
layout(set = 1, binding = 2) buffer Results { uint values[]; };

uint Twice(uint x) { return 2 * x; }

void main()
{
    uint value = Twice(gl_GlobalInvocationID.x) * scale;
    if (offsetByOne) value += 1;
    values[gl_GlobalInvocationID.x] = value;
}
