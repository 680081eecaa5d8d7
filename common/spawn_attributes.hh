// posix_spawnattr_t owned: initialised once, destroyed at the end of the scope.
#pragma once

#include <csignal>
#include <spawn.h>

namespace daxi {

class SpawnAttributes {
public:
    SpawnAttributes() : m_error(posix_spawnattr_init(&m_attributes)), m_initialised(m_error == 0) {}
    ~SpawnAttributes()
    {
        if (m_initialised)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The signals in `to_default` take their default action in the child.
    SpawnAttributes& default_signals(const sigset_t& to_default)
    {
        if (m_error == 0)
            m_error = posix_spawnattr_setsigdefault(&m_attributes, &to_default);
        m_flags |= POSIX_SPAWN_SETSIGDEF;
        return *this;
    }
    // No signal blocked in the child.
    SpawnAttributes& unblock_all()
    {
        sigset_t none;
        sigemptyset(&none);
        if (m_error == 0)
            m_error = posix_spawnattr_setsigmask(&m_attributes, &none);
        m_flags |= POSIX_SPAWN_SETSIGMASK;
        return *this;
    }

    // 0 when every step so far worked, else the first error number.
    int error()
    {
        if (m_error == 0)
            m_error = posix_spawnattr_setflags(&m_attributes, m_flags);
        return m_error;
    }
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    int m_error;
    bool m_initialised;
    short m_flags = 0;
};

} // namespace daxi
