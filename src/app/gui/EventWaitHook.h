// Lets the window paint and answer while a protocol wait runs on the GUI thread.
#pragma once

// Installs the delay hook that runs a Qt event loop for the time of every long wait; the core's
// plain sleep is restored by RemoveQtEventWaitHook.
void InstallQtEventWaitHook();
void RemoveQtEventWaitHook();
