#version 450

// Uses the second of two sets, and asks for named constants: an array's length and the workgroup count.

layout(local_size_x = 1) in;
layout(set = 1, binding = 0) uniform Uniforms { uint scale; } uniforms;
layout(set = 1, binding = 1) buffer Log { uint count; uvec4 entries[]; } log;
layout(set = 1, binding = 2) uniform sampler2D picture;

void main()
{
    log.count = uniforms.scale * log.entries.length() + gl_NumWorkGroups.y + uint(textureLod(picture, vec2(0), 0).x);
}
