#version 450

// Pairs with interface.vert.

precision highp float;
precision highp int;

layout(location = 0) noperspective in vec2 uv;
layout(location = 2) in Block {
    flat int id;
    centroid vec3 normals[2];
} block;

layout(location = 0) out vec4 color;
layout(location = 2) out mediump vec2 velocity;

void main()
{
    if (!gl_FrontFacing) discard;
    color = vec4(block.normals[1], block.id);
    velocity = uv + gl_PointCoord;
    gl_FragDepth = gl_FragCoord.z + gl_SampleID;
}
