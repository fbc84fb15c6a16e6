// A throw-away sysfs tree for enumeration tests: folders, attribute files and the class links the
// kernel makes, under a temporary root.
#pragma once

#include "../support/TempFolder.h"

#include <string>

class FakeSysfs {
public:
    FakeSysfs();
    FakeSysfs(const FakeSysfs &) = delete;
    FakeSysfs &operator=(const FakeSysfs &) = delete;

    const std::string &root() const { return m_root; }
    // Writes root/relative (folders made as needed).
    void Write(const std::string &relative, const std::string &contents);
    // Makes root/linkRelative a symbolic link to root/targetRelative (relative link, as sysfs has).
    void Link(const std::string &linkRelative, const std::string &targetRelative);
    void MakeDir(const std::string &relative);
    void Remove(const std::string &relative);

    // A USB device folder with identity files; returns its relative path.
    std::string AddUsbDevice(const std::string &name, const std::string &manufacturer, const std::string &product,
                             const std::string &vendorId = "0fff", const std::string &productId = "0002");
    // A hidraw node below a USB interface of `usbDevice` (or of no USB device when empty).
    void AddHidraw(const std::string &usbDevice, const std::string &node, const std::string &hidId,
                   const std::string &hidName);
    // A tty with a device folder below `usbDevice` (a USB-serial adapter); devname is the node
    // below the device root ("ttyUSB0", "pts/3").
    void AddUsbTty(const std::string &usbDevice, const std::string &name, const std::string &devname);

private:
    testsupport::TempFolder m_folder{"tw-sysfs"};
    std::string m_root;
};
