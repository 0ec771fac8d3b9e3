#include "android/gralloc.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

// Every module but gralloc is a library "<id>.<board>.so" beside this one, and stays loaded.
const hw_module_t* LoadModule(const std::string& id)
{
    Dl_info self = {};
    if (dladdr(&g_grallocModule, &self) == 0) return nullptr;

    const auto path = std::filesystem::path(self.dli_fname).replace_filename(id + ".tlc7402.so");
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (!library) {
        fprintf(stderr, "hw_get_module: %s\n", dlerror());
        return nullptr;
    }

    auto* module = static_cast<hw_module_t*>(dlsym(library, "HMI"));
    if (!module || module->tag != HARDWARE_MODULE_TAG || module->id != id) return nullptr;
    module->dso = library;
    return module;
}

} // namespace

int hw_get_module(const char* id, const hw_module_t** module)
{
    if (std::string_view(id) == GRALLOC_HARDWARE_MODULE_ID) {
        *module = GrallocFails(GrallocCall::GetModule) ? nullptr : &g_grallocModule;
    } else {
        *module = LoadModule(id);
    }
    return *module ? 0 : -ENOENT;
}
