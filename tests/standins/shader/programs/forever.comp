#version 450
// Never ends while its input is zero.
layout(local_size_x = 4) in;
layout(std430, set = 0, binding = 0) buffer Values { uint values[]; };

void main()
{
    uint n = 0u;
    while (values[0] != 1u) n++;
    values[1] = n;
}
