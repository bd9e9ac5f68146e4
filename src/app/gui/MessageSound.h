// The sound of a message box. Each kind has its own event sound of the desktop's sound theme,
// played through libcanberra's player where the desktop has it; elsewhere the one bell sounds.
#pragma once

#include "app/UpdateWindow.h"

// The sound theme's event name for the kind ("dialog-error", "dialog-warning" ...).
const char* SoundNameOfKind(MessageKind kind);

// Plays it without waiting; QApplication::beep() when no player is found.
void PlayMessageSound(MessageKind kind);
