// What tests may ask of, and do to, the stand-in shader compiler. The driver never sees this header.
#pragma once

#include <zelc.h>

#include <functional>
#include <string>
#include <vector>

struct ZelcLinkRequest {
    uint32_t flags = 0;
    std::vector<ZELC_SHADERSTATE> states; // one for each element
    std::vector<ZELC_BIND_GROUP_ELEMENT> bindGroupElements;
    std::vector<ZELC_SPECIALIZATION_ENTRY> specializationEntries;
};

struct CompilerControl {
    // Forgets failures, call counts, the override and the last requests.
    static void Reset();

    // Calls are named as the library exports them: "ZELCLinkProgram". This fails the n-th from now, counted from 0.
    static void FailCall(const std::string& function, size_t n = 0);
    static size_t CallCount(const std::string& function);
    static size_t LiveContexts();

    // Runs on every linked or loaded program before the client sees it. It may change anything, and point into memory
    // of its own: results are not freed through their pointers.
    static void OverrideMetadata(std::function<void(ZELC_LINKPROGRAM_RESULT&)> change);

    // Copies, whose pointers may dangle by now.
    static ZELC_CLIENT_INTERFACE LastClient();
    static ZELC_SRCSHADER LastSource();
    static ZelcLinkRequest LastLink();
};
