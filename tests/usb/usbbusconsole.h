#pragma once

// The emulator's command language, one line in, one line out, so that a
// test or a person can drive a bus served by another process:
//
//   plug SERIAL                    -> "ok PORT"; the serial is the rest of
//                                  the line as it stands (printable ASCII)
//   plug-other VID:PID [SERIAL]    -> "ok PORT"; a device that is not a DFU
//                                  boot-loader (0483:5740 a CDC serial port,
//                                  others an ST-LINK-like probe)
//   plug-runtime VID:PID [SERIAL]  -> "ok PORT"; an application with a DFU
//                                  interface in run-time mode
//   unplug PORT | replug PORT      pull the cable / plug in again, boot-loader mode
//   deny PORT on|off               opening the node is refused
//   timing PORT fast|realistic|rom how long erasing and writing take; rom:
//                                  the datasheet's maximum erase times at x8
//   fault PORT SWITCH VALUE|off    a broken or hostile unit:
//     poll MS                        bwPollTimeout of every busy answer
//     busy-forever on                DfuSe commands and blocks never finish
//     busy-stall on                  a GETSTATUS while busy is stalled
//     leave-ignored on               the leave request leaves it in dfuIDLE
//     state N                        the state byte it reports
//     reply-length DELTA             GETSTATUS and UPLOAD answers longer/shorter
//     transfer-size N, dfu-version N, attributes N   its DFU functional descriptor
//     alternates N                   N alternate settings
//     name TEXT                      every alternate setting's name, the rest
//                                    of the line with \n \r \t \0 \xHH escapes
//     odd-strings on                 string descriptors of odd length
//     slow-descriptors MICROSECONDS  GET_DESCRIPTOR answers this much later
//     junk-names on                  the alternate settings' names claim a
//                                    longer bLength and carry junk after the text
//     cold-error on                  it starts in dfuERROR (errFIRMWARE): now,
//                                    and at every power-on (replug)
//     reset-report io|timeout        its own resets (new option bytes, leave,
//                                    read unprotect) end the request in flight
//                                    with an I/O error, or let it time out
//     write-protect MASK             nWRP: bit n set write-protects flash
//                                    sector n (erase and write answer OK and
//                                    change nothing there)
//     slow-upload MICROSECONDS       UPLOAD answers this much later
//   stall PORT REQUEST [N [ALT]]   stall DFU request REQUEST (its N-th time,
//   stall PORT off                 every time when N is 0; on ALT only)
//   fail-block PORT N STATUS       the N-th data block written fails with STATUS
//   fail-erase PORT ADDRESS STATUS erasing the sector at ADDRESS fails
//   vanish PORT N                  the unit drops off after N control transfers
//   slow PORT MICROSECONDS         DFU answers come this much later
//   protect PORT on|off            read protection
//   alternates PORT N              how many alternate settings it shows
//   load PORT flash|otp|options FILE   memory from a file, from its start
//   save PORT flash|otp|options FILE   memory into a file
//   state PORT                     -> "ok present=1 attached=1 firmware=0 state=2 status=0 transfers=N"
//   problems                       -> "ok" and the problems met, separated by "; "
//
// Numbers may be decimal or "0x" hexadecimal. Answers are "ok ..." or
// "error: ...".

#include "usbbusemulator.h"

#include <string>

class UsbBusConsole
{
public:
    explicit UsbBusConsole(UsbBusEmulator &bus) : bus_(bus) {}

    std::string execute(const std::string &line);

private:
    UsbBusEmulator &bus_;
};
