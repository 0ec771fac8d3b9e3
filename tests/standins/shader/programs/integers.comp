#version 450
// Integer operations on pairs of operands; each invocation writes one row of results.
layout(local_size_x = 16) in;
layout(std430, set = 0, binding = 0) readonly buffer Operands { ivec2 operands[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Results { int results[]; };

const int Row = 24;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    int a = operands[i].x, b = operands[i].y;
    uint ua = uint(a), ub = uint(b);
    int r[Row];
    r[0] = a + b;
    r[1] = a - b;
    r[2] = a * b;
    r[3] = a / b;
    r[4] = a % b;
    r[5] = int(ua / ub);
    r[6] = int(ua % ub);
    r[7] = a << b;
    r[8] = a >> b;
    r[9] = int(ua >> ub);
    r[10] = a & b | (a ^ b) << 1;
    r[11] = ~a;
    r[12] = -a;
    r[13] = abs(a);
    r[14] = sign(a);
    r[15] = min(a, b) + 3 * max(a, b);
    r[16] = int(min(ua, ub));
    r[17] = clamp(a, -100, b);
    r[18] = findMSB(a) + 64 * findLSB(b);
    r[19] = bitCount(a) + 64 * findMSB(ub);
    r[20] = bitfieldExtract(a, 4, 8) + bitfieldInsert(a, b, 8, 4);
    r[21] = int(bitfieldExtract(ua, 28, 4)) + bitfieldReverse(b);
    r[22] = (a < b ? 1 : 0) | (ua < ub ? 2 : 0) | (a == b ? 4 : 0) | (a >= b ? 8 : 0);
    uint high, low;
    umulExtended(ua, ub, high, low);
    r[23] = int(high ^ low);
    for (int k = 0; k < Row; k++) results[i * Row + k] = r[k];
}
