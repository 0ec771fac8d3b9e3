#version 450

// Reads an RGBA8 storage image with a neighbour outside, counts into an R32_UINT image with atomics, moves the values
// of a texel buffer, and reports the sizes that the images give.

layout(local_size_x = 4, local_size_y = 4) in;
layout(set = 0, binding = 0, rgba8) uniform readonly image2D source;
layout(set = 0, binding = 1, r32ui) uniform uimage2D counters;
layout(set = 0, binding = 2, r32f) uniform imageBuffer values;
layout(set = 0, binding = 3) writeonly buffer Results { ivec4 sizes; vec4 read[16]; };

void main()
{
    const ivec2 p = ivec2(gl_LocalInvocationID.xy);
    const uint i = gl_LocalInvocationIndex;
    read[i] = imageLoad(source, p + ivec2(1, 0)) + imageLoad(source, p) * 2.0;
    imageAtomicAdd(counters, ivec2(p.x % 2, 1), i + 1u);
    imageAtomicMax(counters, ivec2(2, 0), i * 3u);
    imageAtomicOr(counters, ivec2(-1, 0), 1u);
    imageStore(values, int(i) + 16, vec4(imageLoad(values, int(i)).x * 2.0 + 1.0));
    if (i == 0u) sizes = ivec4(imageSize(source), imageSize(counters).x, imageSize(values));
}
