#version 450

// Pairs with triangle.frag, as triangle.vert does, but reads fewer attributes and has two constants.

layout(constant_id = 1) const int shift = 5;
layout(constant_id = 2) const int tint = 6;

layout(location = 1) in vec2 position;
layout(location = 0) out vec4 shade;

void main()
{
    gl_Position = vec4(position, shift, 1.0);
    shade = vec4(tint);
}
