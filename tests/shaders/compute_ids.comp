#version 450

// Writes where each invocation is, in a record of its own: its global, local and workgroup ids and the count.

layout(local_size_x = 4, local_size_y = 2, local_size_z = 2) in;
layout(set = 0, binding = 0) buffer Records { uvec4 records[]; } records;
layout(push_constant) uniform Push { uvec3 extent; } push;

void main()
{
    const uvec3 g = gl_GlobalInvocationID;
    const uint at = 4u * (g.x + push.extent.x * (g.y + push.extent.y * g.z));
    records.records[at] = uvec4(g, gl_LocalInvocationIndex);
    records.records[at + 1u] = uvec4(gl_LocalInvocationID, 1u);
    records.records[at + 2u] = uvec4(gl_WorkGroupID, 2u);
    records.records[at + 3u] = uvec4(gl_NumWorkGroups, 3u);
}
