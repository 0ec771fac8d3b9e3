#version 450

// A texture and an input attachment, and no storage.

layout(set = 1, binding = 1) uniform sampler2D picture;
layout(set = 1, binding = 2, input_attachment_index = 1) uniform subpassInput earlier;

layout(location = 0) out vec4 color;

void main() { color = texture(picture, vec2(0.5)) + subpassLoad(earlier); }
