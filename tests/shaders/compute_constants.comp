#version 450

// Push constants, a specialization constant, and uniform and storage buffers in three sets, the uniform and the
// second storage buffer at dynamic offsets.

layout(local_size_x = 8) in;
layout(constant_id = 3) const uint factor = 1u;
layout(push_constant) uniform Push { uint add; uint pad; uvec2 shift; } push;
layout(set = 0, binding = 2) writeonly buffer Outputs { uvec4 values[]; } outputs;
layout(set = 1, binding = 0) uniform Table { uvec4 rows[4]; } table;
layout(set = 2, binding = 1) readonly buffer Extra { uint values[]; } extra;

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    outputs.values[i] = uvec4(i * factor + push.add, table.rows[i % 4u].x + push.shift.y, extra.values[i], push.shift.x);
}
