#version 450
#extension GL_ARB_shader_draw_parameters : require
#extension GL_EXT_multiview : require

// Every way of taking up locations, and every built-in of the stage.

layout(location = 0) in vec3 position;
layout(location = 2) in mat2 twist;
layout(location = 7) in vec4 unused;

layout(location = 0) out vec2 uv;
layout(location = 0, component = 3) out float fog;
layout(location = 2) out Block {
    flat int id;
    vec3 normals[2];
} block;

out gl_PerVertex {
    vec4 gl_Position;
    float gl_PointSize;
    float gl_ClipDistance[3];
    float gl_CullDistance[2];
};

void main()
{
    uv = twist * position.xy;
    fog = gl_ViewIndex;
    block.id = gl_VertexIndex + gl_InstanceIndex + gl_BaseVertexARB;
    block.normals[1] = position;
    gl_Position = vec4(position, 1.0);
    gl_PointSize = 2.0;
    gl_ClipDistance[2] = position.x;
    gl_CullDistance[1] = position.y;
}
