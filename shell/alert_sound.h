// The connection alert: the desktop's sound event "bell", played without
// waiting. On a machine with no sound server and no sound device nothing
// is played and nothing is printed.
#ifndef RORARO_SHELL_ALERT_SOUND_H
#define RORARO_SHELL_ALERT_SOUND_H

#include <functional>

// Plays the alert once. Never blocks and never reports a failure.
void PlayAlertSound();

// Whether this machine can play a sound: a sound server's socket (PulseAudio
// or PipeWire, in $XDG_RUNTIME_DIR or named by $PULSE_SERVER) or a playback
// device under `devices` (normally /dev/snd).
bool SoundOutputAvailable(const char* devices = "/dev/snd");

// Replaces what PlayAlertSound does (for tests); an empty function restores
// the real sound.
void SetAlertSoundPlayer(std::function<void()> player);

#endif  // RORARO_SHELL_ALERT_SOUND_H
