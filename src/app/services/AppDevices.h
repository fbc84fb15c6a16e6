// The scale devices of the desktop program, alive for the whole process: the dispatcher that
// hands work to the UI thread, the HID device list and the Kestrel driver, and the udev watch that
// tells them (and the Osprey capture) about arrivals and removals.
//
// `tallywise --demo` puts a simulated bus in place of hidraw and plugs a simulated Kestrel scale
// with a realistic counting a moment after start-up. The demo scale stays plugged until the user
// unplugs it (SetDemoScalePlugged), so the settings screen can program it and download its weights;
// its counting is delivered once, and ReplugDemoScale() has it deliver the next one. While it holds
// no counting, Kestrel() withholds the driver from the counting screen, which would otherwise read
// the same counting again after each finalised one and keep the window on the cash sheet.
// With the Osprey chosen (the Device setting), the demo runs a simulated Osprey instead, which prints
// its counting report a moment after start-up, and again on ReplugDemoScale(), on a pseudo-terminal
// that the counting screen's capture listens on (DemoOspreyPort()).
#pragma once

#include "devices/KestrelDriver.h"
#include "devices/HidDevices.h"
#include "platform/UiDispatcher.h"

#include <functional>
#include <string>

// What the screens ask of the scale devices. The program's are ProgramDevices(); a test hands a
// screen its own through the screen's context.
class IScaleDevices {
public:
    virtual ~IScaleDevices() = default;
    // Hands work to the UI thread; nullptr: no Osprey capture.
    virtual platform::IUiDispatcher *Dispatcher() = 0;
    // The Kestrel driver (status frame, settings screen); nullptr when there is none.
    virtual TBrenmarkKestrel *Scale() = 0;
    // The driver as the counting screen's source of countings (see AppDevices::Kestrel).
    virtual TBrenmarkKestrel *Kestrel() = 0;
    // The simulated Osprey's line; empty unless the Osprey demo runs.
    virtual std::string DemoOspreyPort() = 0;
    // Called on the UI thread whenever serial ports come or go. Returns an id for RemoveTtyListener.
    virtual int AddTtyListener(std::function<void()> listener) = 0;
    virtual void RemoveTtyListener(int id) = 0;
};

namespace AppDevices {

// Start-up step 5: creates the list and the driver. demo: the simulated scale instead of hidraw.
void Start(bool demo);
// Shutdown: the driver goes first (it releases a kind-2 scale), then the list and the watch.
void Stop();

// nullptr before Start / after Stop.
platform::IUiDispatcher *Dispatcher();
THIDDevices *Devices();
// The Kestrel driver (status frame, settings screen).
TBrenmarkKestrel *Scale();
// The driver as the counting screen's source of countings: Scale(), except in the Kestrel demo
// while its scale holds no counting to deliver (then nullptr).
TBrenmarkKestrel *Kestrel();

// Demo mode only: the simulated Kestrel delivers a counting (plugged in again, taken off first when
// it is there, so every screen hears its arrival), or the simulated Osprey prints its report again.
// Returns false outside demo mode.
bool IsDemo();
bool ReplugDemoScale();
// The demo runs the simulated Kestrel (not the Osprey).
bool IsKestrelDemo();
// The Kestrel demo's scale is on the bus; it holds a counting not yet read.
bool DemoScalePlugged();
bool DemoCountingWaiting();
// Plugs the Kestrel demo's scale in (without a counting) or takes it off. Returns false outside the
// Kestrel demo.
bool SetDemoScalePlugged(bool plugged);
// The simulated Osprey's line, for the capture to use in place of an adapter; empty unless the
// Osprey demo runs.
std::string DemoOspreyPort();

// Called on the UI thread whenever serial ports come or go (the Osprey capture's port selection).
// Returns an id for RemoveTtyListener.
int AddTtyListener(std::function<void()> listener);
void RemoveTtyListener(int id);

// The functions above as the screens' interface.
IScaleDevices &ProgramDevices();

} // namespace AppDevices
