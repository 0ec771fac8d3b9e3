#version 450
// Float operations and conversions on pairs of operands; each invocation writes one row of results' bits.
layout(local_size_x = 16) in;
layout(std430, set = 0, binding = 0) readonly buffer Operands { vec2 operands[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { uint results[]; };

const int Row = 24;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    float a = operands[i].x, b = operands[i].y;
    uint r[Row];
    r[0] = floatBitsToUint(a + b);
    r[1] = floatBitsToUint(a - b);
    r[2] = floatBitsToUint(a * b);
    r[3] = floatBitsToUint(a / b);
    r[4] = floatBitsToUint(mod(a, b));
    r[5] = floatBitsToUint(min(a, b));
    r[6] = floatBitsToUint(max(a, b));
    r[7] = floatBitsToUint(clamp(a, -1.0, 1.0));
    r[8] = floatBitsToUint(floor(a));
    r[9] = floatBitsToUint(fract(a));
    r[10] = floatBitsToUint(sqrt(a));
    r[11] = floatBitsToUint(-a);
    r[12] = floatBitsToUint(abs(a));
    r[13] = uint(int(a));
    r[14] = uint(a);
    r[15] = floatBitsToUint(float(int(floatBitsToUint(a))));
    r[16] = floatBitsToUint(float(floatBitsToUint(b)));
    r[17] = (isnan(a) ? 1u : 0u) | (isinf(a) ? 2u : 0u) | (a < b ? 4u : 0u) | (a == b ? 8u : 0u) |
            (a != b ? 16u : 0u) | (a >= b ? 32u : 0u);
    r[18] = floatBitsToUint(round(a)) ^ floatBitsToUint(roundEven(b));
    r[19] = floatBitsToUint(trunc(a)) ^ floatBitsToUint(ceil(b));
    r[20] = floatBitsToUint(sign(a));
    r[21] = packHalf2x16(vec2(a, b));
    r[22] = floatBitsToUint(fma(a, b, 1.0));
    r[23] = packUnorm4x8(vec4(a, b, 0.5, -a));
    for (int k = 0; k < Row; k++) results[i * Row + k] = r[k];
}
