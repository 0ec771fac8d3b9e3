#version 450
// Atomics on a buffer and on workgroup memory; the values they give back name each invocation's turn.
layout(local_size_x = 32) in;
layout(std430, set = 0, binding = 0) buffer Counters { uint total; int least; int most; uint swapped; uint bits; };
layout(std430, set = 0, binding = 1) writeonly buffer Turns { uint turns[]; };

shared uint local;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (gl_LocalInvocationIndex == 0u) local = 0u;
    barrier();
    uint turn = atomicAdd(total, 1u);
    uint localTurn = atomicAdd(local, 2u);
    atomicMin(least, int(i) - 40);
    atomicMax(most, int(i * 3u));
    atomicCompSwap(swapped, i, i + 1u);
    atomicOr(bits, 1u << (i % 32u));
    turns[i * 2u] = turn;
    turns[i * 2u + 1u] = localTurn;
}
