#version 450
#extension GL_ARB_shader_draw_parameters : require
#extension GL_EXT_multiview : require

// As triangle.vert, moved by everything that reaches a shader through the scratch RAM.

layout(push_constant) uniform Push { vec4 shift; } push;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 shade;

void main()
{
    gl_Position = vec4(position, 1.0) + push.shift + vec4(gl_BaseVertexARB, gl_DrawIDARB, gl_ViewIndex, 0);
    shade = color;
}
