// The kinds of command and data stream.
#pragma once

#include <cstdint>

enum ZelBufferManagedType : uint32_t {
    ZelBufferManagedTypeBinning,     // the draws of the visibility pass
    ZelBufferManagedTypeRender,      // the draws that are replayed for every bin
    ZelBufferManagedTypeAsync,       // work outside bins: copies, clears, resolves, dispatches, events
    ZelBufferManagedTypeStateData,   // register blocks, descriptors, constants
    ZelBufferManagedTypeIb1,         // the top-level stream, which is submitted
    ZelBufferManagedTypeFrameBuffer, // a framebuffer's prebuilt loads, stores and resolves
    ZelBufferManagedTypeQuery,       // per-bin query commands
    ZelBufferManagedTypeDevice,      // the device's static state
    ZelBufferManagedTypeAux,
    ZelBufferManagedTypeCount,
};
