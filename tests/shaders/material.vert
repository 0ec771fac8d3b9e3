#version 450

// With material.frag, an everyday pair: a uniform buffer for one stage and a texture for the other.

layout(set = 0, binding = 0) uniform Object { mat4 transform; } object;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 shade;

void main()
{
    gl_Position = object.transform * vec4(position, 1.0);
    shade = color;
}
