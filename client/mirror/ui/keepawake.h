#ifndef KEEPAWAKE_H
#define KEEPAWAKE_H

// Keeps the display and the system awake while at least one holder in the
// process holds: on Windows through the thread's execution state, on Linux by
// asking the session's screen saver to inhibit itself over D-Bus (nothing
// happens without a session bus). A holder that goes away gives its hold
// back. GUI thread only.
class KeepAwake
{
public:
    KeepAwake() = default;
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;
    ~KeepAwake();

    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // Holders in the process that hold now.
    static int heldCount();

private:
    bool m_held = false;
};

#endif // KEEPAWAKE_H
