#version 450

// Integer and float arithmetic, conversions, loops, branches and a function, one value of each kind an invocation.

layout(local_size_x = 16) in;
layout(set = 0, binding = 0) readonly buffer Inputs { int values[]; } inputs;
layout(set = 0, binding = 1) writeonly buffer Outputs { uvec4 values[]; } outputs;

uint Collatz(uint n)
{
    uint steps = 0;
    while (n > 1u && steps < 100u) {
        n = (n % 2u == 0u) ? n / 2u : 3u * n + 1u;
        steps++;
    }
    return steps;
}

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    const int v = inputs.values[i];
    const float f = float(v) * 0.25 - 3.0;
    int branchy = 0;
    if (v < 0)
        branchy = -v * 3;
    else if (v % 3 == 0)
        branchy = v / 3;
    else
        branchy = v ^ 0x55;
    outputs.values[i] = uvec4(Collatz(uint(abs(v)) + 1u), uint(branchy), floatBitsToUint(f * f - 1.5),
                              uint(int(f)) + (uint(v) << 3) + (uint(v) >> 28));
}
