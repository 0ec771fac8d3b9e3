#version 450

layout(set = 0, binding = 1) uniform sampler2D picture;

layout(location = 0) in vec4 shade;
layout(location = 0) out vec4 color;

void main() { color = texture(picture, shade.xy) * shade; }
