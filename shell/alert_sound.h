// The connection alert: the desktop's sound event "bell", played without
// waiting; where no sound can be played, the display's beep.
#ifndef RORARO_SHELL_ALERT_SOUND_H
#define RORARO_SHELL_ALERT_SOUND_H

#include <functional>

// Plays the alert once. Never blocks and never reports a failure.
void PlayAlertSound();

// Replaces what PlayAlertSound does (for tests); an empty function restores
// the real sound.
void SetAlertSoundPlayer(std::function<void()> player);

#endif  // RORARO_SHELL_ALERT_SOUND_H
