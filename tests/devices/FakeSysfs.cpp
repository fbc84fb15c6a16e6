#include "FakeSysfs.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs() : m_root(m_folder.Path().string()) {}

void FakeSysfs::Write(const std::string &relative, const std::string &contents)
{
    const fs::path path = fs::path(m_root) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

void FakeSysfs::Link(const std::string &linkRelative, const std::string &targetRelative)
{
    const fs::path link = fs::path(m_root) / linkRelative;
    fs::create_directories(link.parent_path());
    const fs::path target = fs::path(m_root) / targetRelative;
    fs::create_directories(target);
    fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

void FakeSysfs::MakeDir(const std::string &relative) { fs::create_directories(fs::path(m_root) / relative); }

void FakeSysfs::Remove(const std::string &relative) { fs::remove_all(fs::path(m_root) / relative); }

std::string FakeSysfs::AddUsbDevice(const std::string &name, const std::string &manufacturer,
                                    const std::string &product, const std::string &vendorId,
                                    const std::string &productId)
{
    const std::string dir = "devices/pci0000:00/0000:00:14.0/usb1/" + name;
    Write(dir + "/idVendor", vendorId + "\n");
    Write(dir + "/idProduct", productId + "\n");
    if (!manufacturer.empty())
        Write(dir + "/manufacturer", manufacturer + "\n");
    if (!product.empty())
        Write(dir + "/product", product + "\n");
    Write(dir + "/serial", "SN-" + name + "\n");
    Write(dir + "/bcdDevice", "0102\n");
    return dir;
}

void FakeSysfs::AddHidraw(const std::string &usbDevice, const std::string &node, const std::string &hidId,
                          const std::string &hidName)
{
    const std::string parent = usbDevice.empty()
                                   ? "devices/virtual/bt/hci0"
                                   : usbDevice + "/" + usbDevice.substr(usbDevice.rfind('/') + 1) + ":1.0";
    const std::string hidDir = parent + "/" + node + "-hid";
    Write(hidDir + "/uevent",
          "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=" + hidName +
              "\nHID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00000FFFp00000002\n");
    const std::string nodeDir = hidDir + "/hidraw/" + node;
    Write(nodeDir + "/uevent", "MAJOR=241\nMINOR=3\nDEVNAME=" + node + "\n");
    Link(nodeDir + "/device", hidDir);
    Link("class/hidraw/" + node, nodeDir);
}

void FakeSysfs::AddUsbTty(const std::string &usbDevice, const std::string &name, const std::string &devname)
{
    const std::string port = usbDevice + "/" + usbDevice.substr(usbDevice.rfind('/') + 1) + ":1.0/" + name + "-port";
    MakeDir(port);
    const std::string ttyDir = port + "/tty/" + name;
    Write(ttyDir + "/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + devname + "\n");
    Link(ttyDir + "/device", port);
    Link("class/tty/" + name, ttyDir);
}
