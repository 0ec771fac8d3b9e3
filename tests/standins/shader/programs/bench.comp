#version 450
// About a hundred instructions of mixed arithmetic for each invocation, for timing.
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 0, binding = 0) buffer Results { vec4 results[]; };

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    vec2 uv = vec2(id) / 64.0;
    vec4 c = vec4(uv, 0.5, 1.0);
    for (int k = 0; k < 4; k++) {
        c.xy = c.xy * 1.5 + vec2(c.z, -c.w) * 0.25;
        c.z = fract(c.x * c.y + float(k));
        c.w = clamp(c.w - c.z * 0.1, 0.0, 1.0);
        c = abs(c) + min(c, vec4(0.25));
    }
    results[id.y * 64u + id.x] = c;
}
