#version 450

// Writes each invocation's texel from a buffer into a storage image of any format of its class, and one more 100
// rows below, outside the image.

layout(local_size_x = 4, local_size_y = 4) in;
layout(set = 0, binding = 0) uniform writeonly image2D target;
layout(set = 0, binding = 1) readonly buffer Texels { vec4 texels[]; };

void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(target, p, texels[p.y * 8 + p.x]);
    imageStore(target, p + ivec2(0, 100), vec4(9));
}
