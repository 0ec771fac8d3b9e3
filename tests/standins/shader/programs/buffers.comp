#version 450
// Explicit layouts: std140 uniforms with a row-major matrix and a strided array, std430 storage with a runtime
// array, push constants; reads outside a storage buffer go through robust access.
layout(local_size_x = 8) in;
layout(std140, set = 0, binding = 0) uniform Uniforms {
    vec3 offset;
    float scale;
    layout(row_major) mat3 rotate;
    float weights[3];
};
layout(std430, set = 1, binding = 2) readonly buffer Points { vec4 points[]; };
layout(std430, set = 1, binding = 3) writeonly buffer Results { vec4 results[]; };
layout(push_constant) uniform Push { uint reach; int shift; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    vec3 p = rotate * points[i].xyz * scale + offset;
    float w = weights[i % 3u];
    float far = points[i + reach].w;
    results[i] = vec4(p, w + far + float(points.length()) * 100.0 + float(shift));
}
