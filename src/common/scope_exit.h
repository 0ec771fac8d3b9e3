// Guards that tidy up on every way out of a scope.
#pragma once

#include <utility>

template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit()
    {
        if (m_armed) m_action();
    }

    void Dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

// Puts a variable back to the value that it had when the guard was made.
template <typename T>
class ScopedRestore {
public:
    explicit ScopedRestore(T& variable) : m_variable(variable), m_saved(variable) {}
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;
    ~ScopedRestore() { m_variable = m_saved; }

private:
    T& m_variable;
    T m_saved;
};
