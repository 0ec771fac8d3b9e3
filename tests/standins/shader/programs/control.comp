#version 450
// Divergent control flow: each invocation takes its own path through loops, breaks, a switch and calls.
layout(local_size_x = 32) in;
layout(std430, set = 0, binding = 0) writeonly buffer Results { uint results[]; };

const uint Row = 7;

// A loop that leaves early for some lanes, from inside a selection.
uint CollatzSteps(uint n)
{
    uint steps = 0;
    while (n != 1u) {
        if (steps == 20u) break;
        if ((n & 1u) == 0u) {
            n /= 2u;
            continue;
        }
        n = 3u * n + 1u;
        steps++;
    }
    return steps * 1000u + n;
}

uint Classify(uint x)
{
    uint r = 0;
    switch (x % 6u) {
    case 0: r += 1u;
    case 1: r += 10u; break;
    case 3:
    case 4: r += 100u; break;
    default: r += 1000u;
    }
    return r;
}

uint FirstDivisor(uint x)
{
    for (uint d = 2u; d < x; d++)
        if (x % d == 0u) return d;
    return x;
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    results[i * Row + 0] = CollatzSteps(i + 1u);
    results[i * Row + 1] = Classify(i);
    results[i * Row + 2] = FirstDivisor(i + 2u);
    // A swap carried around a loop.
    uint a = i, b = 1u;
    for (uint k = 0u; k < (i & 7u); k++) {
        uint t = a;
        a = b;
        b = t + b;
    }
    results[i * Row + 3] = a * 65536u + b;
    // Nested loops with a break of the inner one.
    uint sum = 0u;
    for (uint x = 0u; x < 4u; x++)
        for (uint y = 0u; y < 8u; y++) {
            if (y > x + (i & 3u)) break;
            sum += x * 8u + y;
        }
    results[i * Row + 4] = sum;
    uint v = i;
    if (i % 3u == 0u) v = v * 7u;
    else if (i % 3u == 1u) v = v + 1000u;
    results[i * Row + 5] = v;
    // A value from inside a loop, read after it by lanes that left on earlier passes.
    uint k = 0u, t;
    while (true) {
        t = (i + 1u) * k;
        if (t > 50u) break;
        k++;
    }
    results[i * Row + 6] = t;
}
