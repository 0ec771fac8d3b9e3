#version 450
// Needs 64-bit floats, which the interpreter does not carry out.
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) buffer Results { double results[]; };

void main() { results[0] = results[1] * 3.0; }
