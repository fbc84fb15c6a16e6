// The scale devices of the desktop program, alive for the whole process: the dispatcher that
// hands work to the UI thread, the HID device list and the Kestrel driver, and the udev watch that
// tells them (and the Osprey capture) about arrivals and removals.
//
// `tallywise --demo` puts a simulated bus in place of hidraw and plugs a simulated Kestrel scale
// with a realistic counting a moment after start-up.
#pragma once

#include "devices/KestrelDriver.h"
#include "devices/HidDevices.h"
#include "platform/UiDispatcher.h"

#include <functional>

namespace AppDevices {

// Start-up step 5: creates the list and the driver. demo: the simulated scale instead of hidraw.
void Start(bool demo);
// Shutdown: the driver goes first (it releases a kind-2 scale), then the list and the watch.
void Stop();

// nullptr before Start / after Stop.
platform::IUiDispatcher *Dispatcher();
THIDDevices *Devices();
TBrenmarkKestrel *Kestrel();
// Tests that build their own list and driver make them the program's (nullptr to withdraw).
void SetKestrelForTesting(TBrenmarkKestrel *kestrel);

// Called on the UI thread whenever serial ports come or go (the Osprey capture's port selection).
// Returns an id for RemoveTtyListener.
int AddTtyListener(std::function<void()> listener);
void RemoveTtyListener(int id);

} // namespace AppDevices
