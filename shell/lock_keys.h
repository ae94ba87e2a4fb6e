// The states of the Caps Lock, Num Lock and Scroll Lock keys, for the
// status bar's indicators.
#ifndef RORARO_SHELL_LOCK_KEYS_H
#define RORARO_SHELL_LOCK_KEYS_H

// Fills the three flags; false (all off) where the display cannot tell,
// such as on Wayland or the offscreen platform.
bool LockKeyStates(bool* caps, bool* num, bool* scroll);

#endif  // RORARO_SHELL_LOCK_KEYS_H
