#version 450
// Storage images and a texel buffer: reads and writes inside and outside, sizes, and atomics on texels.
layout(local_size_x = 4, local_size_y = 4) in;
layout(set = 0, binding = 0, rgba32f) uniform readonly image2D source;
layout(set = 0, binding = 1, rgba32f) uniform writeonly image2D target;
layout(set = 0, binding = 2, r32ui) uniform uimage2D counters;
layout(set = 1, binding = 0, r32i) uniform iimageBuffer texels;
layout(std430, set = 1, binding = 1) buffer Results { ivec4 sizes; uint turns[16]; int outside[16]; };

void main()
{
    ivec2 p = ivec2(gl_LocalInvocationID.xy);
    uint i = gl_LocalInvocationIndex;
    vec4 v = imageLoad(source, p + ivec2(1, 0)); // the last column reads outside
    imageStore(target, p, v * 2.0 + vec4(p, 0.0, 0.0));
    imageStore(target, p + ivec2(0, 100), vec4(7.0)); // dropped
    turns[i] = imageAtomicAdd(counters, ivec2(p.x % 2, 0), 1u + i);
    imageAtomicMax(counters, ivec2(2, 1), i * 3u);
    outside[i] = int(imageAtomicExchange(counters, ivec2(-1, p.y), 5u)) + imageLoad(texels, int(i) + 16).x;
    imageStore(texels, int(i) + 16, ivec4(-int(i)));
    imageStore(texels, int(i), imageLoad(texels, int(i)) * 3);
    if (i == 0u) sizes = ivec4(imageSize(source), imageSize(texels), 0);
}
