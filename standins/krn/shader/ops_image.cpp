// Storage images and texel buffers: reads, writes, size queries and texel pointers, all through the ShaderImage that
// the GPU side gives for the descriptor. The image's value is the root that names it; a texel pointer is five slots:
// the root, the coordinate's x, y and z, and the sample.
#include "exec.h"

using spirv::Op;

namespace shader {
namespace {

constexpr uint32_t SampleOperand = 0x40;
// Operands that change nothing for a texel of four 32-bit words: Nontemporal, SignExtend, ZeroExtend, and the
// memory-model ones with their scope ids (MakeTexelAvailable, MakeTexelVisible, NonPrivateTexel, VolatileTexel).
constexpr uint32_t HarmlessOperands = 0x4000 | 0x1000 | 0x2000 | 0x100 | 0x200 | 0x400 | 0x800;

ShaderImage& ImageOf(Wave& wave, uint32_t root)
{
    Run& run = *wave.run;
    if (root < RootFirstResource || root >= run.roots.size())
        throw Fault{GpuFormat("malformed module: an image with root %u", root)};
    RootMemory& memory = run.roots[root];
    if (!memory.bound) throw Fault{"an access to " + memory.name + ", where nothing is bound"};
    if (memory.image == nullptr) throw Fault{"an image access to " + memory.name + ", which is a buffer"};
    return *memory.image;
}

// The coordinate of a lane: inst.b is its first slot, inst.c its components (the rest are zero).
std::array<int32_t, 3> Coordinate(const Wave& wave, const Inst& inst, uint32_t lane)
{
    std::array<int32_t, 3> at = {0, 0, 0};
    for (uint32_t i = 0; i < inst.c && i < 3; i++)
        at[i] = S(wave.Slot(inst.b + i)[lane]);
    return at;
}

uint32_t SampleOf(const Wave& wave, const Inst& inst, uint32_t lane)
{
    return inst.d == ~0u ? 0 : wave.Slot(inst.d)[lane];
}

// inst.a: the image, inst.b and inst.c: the coordinate, inst.d: the sample's slot or ~0u, inst.n: the components.
void ImageRead(Wave& wave, const Inst& inst)
{
    const uint32_t* image = wave.Slot(inst.a);
    ForLanes(wave.mask, [&](uint32_t lane) {
        uint32_t texel[4] = {0, 0, 0, 0};
        if (!ImageOf(wave, image[lane]).Read(Coordinate(wave, inst, lane), SampleOf(wave, inst, lane), texel))
            std::fill_n(texel, 4, 0u);
        for (uint32_t i = 0; i < inst.n; i++)
            wave.Slot(inst.result + i)[lane] = texel[i];
    });
}

// As a read, with inst.list: the texel's first slot, inst.count: its components. The components it lacks are
// zero, and one for alpha.
void ImageWrite(Wave& wave, const Inst& inst)
{
    const uint32_t* image = wave.Slot(inst.a);
    const bool isFloat = inst.aux != 0;
    ForLanes(wave.mask, [&](uint32_t lane) {
        uint32_t texel[4] = {0, 0, 0, isFloat ? U(1.0f) : 1u};
        for (uint32_t i = 0; i < inst.count && i < 4; i++)
            texel[i] = wave.Slot(inst.list + i)[lane];
        ImageOf(wave, image[lane]).Write(Coordinate(wave, inst, lane), SampleOf(wave, inst, lane), texel);
    });
}

void ImageQuerySize(Wave& wave, const Inst& inst)
{
    const uint32_t* image = wave.Slot(inst.a);
    ForLanes(wave.mask, [&](uint32_t lane) {
        const std::array<uint32_t, 3> size = ImageOf(wave, image[lane]).Size();
        for (uint32_t i = 0; i < inst.n && i < 3; i++)
            wave.Slot(inst.result + i)[lane] = size[i];
    });
}

// The image's root comes from the pointer to it; the image itself is looked at by the atomic.
void ImageTexelPointer(Wave& wave, const Inst& inst)
{
    const uint32_t* root = wave.Slot(inst.a);
    ForLanes(wave.mask, [&](uint32_t lane) {
        const std::array<int32_t, 3> at = Coordinate(wave, inst, lane);
        wave.Slot(inst.result)[lane] = root[lane];
        for (uint32_t i = 0; i < 3; i++)
            wave.Slot(inst.result + 1 + i)[lane] = uint32_t(at[i]);
        wave.Slot(inst.result + 4)[lane] = SampleOf(wave, inst, lane);
    });
}

} // namespace

Handler ImageHandler(ShaderProgram& p, Inst& inst, const std::vector<uint32_t>& words)
{
    const char* name = spirv::OpName(uint32_t(inst.op));
    auto word = [&](size_t i) {
        if (i >= words.size()) throw Fault{std::string("malformed module: ") + name};
        return words[i];
    };
    auto imageType = [&](uint32_t id) -> const Type& {
        const Type& t = p.types[p.typeOf[id]];
        if (t.kind != Kind::Image) throw Fault{std::string("malformed module: ") + name + " of no image"};
        return t;
    };
    auto coordinate = [&](uint32_t id) {
        inst.b = SlotOfId(p, id);
        inst.c = p.types[p.typeOf[id]].slots;
        if (inst.c == 0 || inst.c > 3) throw Fault{std::string("malformed module: ") + name + "'s coordinate"};
    };
    // The image operands from word `at`: a sample, and those that change nothing here.
    auto operands = [&](size_t at) {
        inst.d = ~0u;
        if (at >= words.size()) return;
        const uint32_t mask = words[at];
        if ((mask & ~(SampleOperand | HarmlessOperands)) != 0)
            throw Skip{GpuFormat("image operands 0x%x on %s", mask, name)};
        if ((mask & SampleOperand) != 0) inst.d = SlotOfId(p, word(at + 1));
    };
    switch (inst.op) {
    case Op::ImageRead:
        inst.a = SlotOfId(p, word(2));
        imageType(word(2));
        coordinate(word(3));
        operands(4);
        if (inst.n == 0 || inst.n > 4) throw Fault{"malformed module: OpImageRead's result type"};
        return ImageRead;
    case Op::ImageWrite: {
        inst.a = SlotOfId(p, word(0));
        imageType(word(0));
        coordinate(word(1));
        inst.list = SlotOfId(p, word(2));
        inst.count = p.types[p.typeOf[word(2)]].slots;
        inst.aux = p.Scalar(p.typeOf[word(2)]).kind == Kind::Float;
        operands(3);
        return ImageWrite;
    }
    case Op::ImageQuerySize: {
        inst.a = SlotOfId(p, word(2));
        const Type& image = imageType(word(2));
        if (image.sampled != 2 && image.dim != uint32_t(spirv::Dim::Buffer))
            throw Skip{"OpImageQuerySize of a sampled image"};
        return ImageQuerySize;
    }
    case Op::ImageTexelPointer: {
        inst.a = SlotOfId(p, word(2));
        coordinate(word(3));
        inst.d = SlotOfId(p, word(4));
        if (inst.n != 5) throw Fault{"malformed module: OpImageTexelPointer's result type"};
        return ImageTexelPointer;
    }
    default: return nullptr;
    }
}

} // namespace shader
