// The backend's class behind each object of the core, and the one downcast between the two. Every such object was
// made by the backend's factory, so the cast needs no check.
//     const TavView& view = AsTav(zelView);   TavDevice* device = AsTav(zelDevice);
#pragma once

#include <type_traits>

template <typename Core>
struct TavClassTraits;

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are types
#define TAV_CLASS(Key, Core, Tav)                                                                                      \
    Key Core;                                                                                                          \
    Key Tav;                                                                                                           \
    template <>                                                                                                        \
    struct TavClassTraits<Core> {                                                                                      \
        using Object = Tav;                                                                                            \
    }
// NOLINTEND(bugprone-macro-parentheses)

TAV_CLASS(class, ZelCommandBuffer, TavCommandBuffer);
TAV_CLASS(class, ZelDescriptorLayout, TavDescriptorLayout);
TAV_CLASS(class, ZelDescriptorSet, TavDescriptorSet);
TAV_CLASS(class, ZelDevice, TavDevice);
TAV_CLASS(class, ZelFrameBuffer, TavFrameBuffer);
TAV_CLASS(class, ZelGpuScope, TavGpuScope);
TAV_CLASS(class, ZelPipeline, TavPipeline);
TAV_CLASS(class, ZelPipelineLayout, TavPipelineLayout);
TAV_CLASS(class, ZelProgram, TavProgram);
TAV_CLASS(class, ZelQueue, TavQueue);
TAV_CLASS(class, ZelResource, TavResource);
TAV_CLASS(class, ZelSampler, TavSampler);
TAV_CLASS(struct, ZelSettings, TavSettings); // the adapter's record, and so its devices', is always the backend's
TAV_CLASS(class, ZelView, TavView);
TAV_CLASS(class, ZelWorkload, TavWorkload);

#undef TAV_CLASS

// The backend's class of `Core`, as const as `Core`.
template <typename Core>
using TavClassOf =
    std::conditional_t<std::is_const_v<Core>, const typename TavClassTraits<std::remove_const_t<Core>>::Object,
                       typename TavClassTraits<std::remove_const_t<Core>>::Object>;

// Null stays null.
template <typename Core>
TavClassOf<Core>* AsTav(Core* object)
{
    return static_cast<TavClassOf<Core>*>(object);
}

template <typename Core>
TavClassOf<Core>& AsTav(Core& object)
{
    return static_cast<TavClassOf<Core>&>(object);
}
