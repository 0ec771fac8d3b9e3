#version 450

// One resource of each kind, and one that is declared but never used.

layout(push_constant) uniform Push { layout(offset = 32) vec4 tint; vec2 shift; } push;
layout(set = 0, binding = 0) uniform Uniforms { vec4 skipped; vec4 scale; } uniforms;
layout(set = 0, binding = 1) uniform sampler2D picture;
layout(set = 0, binding = 2, input_attachment_index = 1) uniform subpassInput earlier;
layout(set = 1, binding = 0) buffer Log { uint count; vec4 entries[]; } log;
layout(set = 1, binding = 1, r32f) uniform readonly image2D heights;
layout(set = 3, binding = 9) uniform sampler2D unused;

layout(location = 0) out vec4 color;

vec4 Blur(sampler2D source) { return texture(source, push.shift) + texture(source, -push.shift); }

void main()
{
    color = Blur(picture) * push.tint * uniforms.scale + subpassLoad(earlier) + imageLoad(heights, ivec2(0));
    atomicAdd(log.count, log.entries.length());
}
