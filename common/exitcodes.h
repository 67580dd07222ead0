#pragma once

// Exit codes of the DFU tool, in the style of sysexits.h; the program reads
// them from its runs. Header only: the tool links no Qt.
namespace exitcode {
constexpr int success = 0;
constexpr int usage = 64;            // the command line is wrong
constexpr int dataError = 65;        // the image does not fit its memory, or is empty
constexpr int noInput = 66;          // the image file cannot be read
constexpr int noDevice = 69;         // no matching device in DFU mode
constexpr int internalError = 70;    // out of memory, or a fault of the tool itself
constexpr int cannotCreate = 73;     // the upload file cannot be written
constexpr int ioError = 74;          // a USB transfer failed, or the device reported an error
constexpr int severalDevices = 75;   // more than one matching device: nothing was touched
constexpr int protocolError = 76;    // the device does not behave like a DfuSe boot-loader
constexpr int accessDenied = 77;     // the operating system denies access to the device
constexpr int writeProtected = 78;   // a flash sector to be written is write-protected: nothing was touched
} // namespace exitcode
