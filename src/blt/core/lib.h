// The base of a client of the blit library: it owns one device.
#pragma once

#include "blt/core/device.h"

class BltLib {
public:
    BltLib() = default;
    BltLib(const BltLib&) = delete;
    BltLib& operator=(const BltLib&) = delete;
    virtual ~BltLib() { DestroyDevice(); }

    BltResult Init(BltCreate& create)
    {
        const BltResult result = BltDevice::Create(create);
        if (result == BltSuccess) m_bltDevice = create.device;
        return result;
    }

    // Null before a successful Init.
    BltDevice* Blitter() const { return m_bltDevice; }

    BltResult GetDirtyState(BltDirtyState& state) const
    {
        if (!m_bltDevice) return BltErrorInvalidState;
        m_bltDevice->GetDirtyState(state);
        return BltSuccess;
    }

    BltResult ClearDirtyState() { return m_bltDevice ? m_bltDevice->ClearDirtyState() : BltErrorInvalidState; }

protected:
    // For the destructor of a client whose callbacks use its own members, which are gone when ours runs.
    void DestroyDevice()
    {
        if (m_bltDevice) std::exchange(m_bltDevice, nullptr)->Destroy();
    }

private:
    BltDevice* m_bltDevice = nullptr;
};
