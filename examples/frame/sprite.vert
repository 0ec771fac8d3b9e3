#version 450

layout(push_constant) uniform Sprite { vec3 position; float size; } sprite;
layout(location = 0) in vec2 corner;
layout(location = 0) out vec2 uv;

void main()
{
    uv = corner;
    gl_Position = vec4(sprite.position.xy + corner * sprite.size, sprite.position.z, 1.0);
}
