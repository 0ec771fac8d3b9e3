// Two text files per queue that receive every submitted command word, for offline inspection.
#pragma once

#include "common/result.h"

#include <cstdio>
#include <span>

class ZelChainedIb1Descriptors;
class ZelDevice;
class ZelQueue;

enum class ZelPm4DumpKind : uint32_t {
    Ib2,
    Ib1,
    Ib2WithAddress,
};

class ZelPm4Dump {
public:
    ZelPm4Dump() = default;
    ZelPm4Dump(const ZelPm4Dump&) = delete;
    ZelPm4Dump& operator=(const ZelPm4Dump&) = delete;
    ~ZelPm4Dump() { Close(); }

    // The two addresses go into the file names.
    ZelResult InitPm4Dump(const ZelDevice* device, const ZelQueue* queue);

    // These two do nothing unless the files are open.
    void DumpBuffer(const ZelChainedIb1Descriptors& descriptors);
    void DumpIB2s(const ZelChainedIb1Descriptors& descriptors);

    ZelResult DumpPm4Data(std::span<const uint32_t> words, ZelPm4DumpKind kind, uint64_t gpuAddress);

private:
    void Close();

    FILE* m_ib1File = nullptr;
    FILE* m_ib2File = nullptr;
};
