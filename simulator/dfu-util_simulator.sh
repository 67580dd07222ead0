#!/bin/bash
# Plays "dfu-util" and the M50's STM32 boot-loader for the upgrade tool's
# simulator mode. The real protocol code runs: the simulator's build of our
# DfuSe tool (dfu-util-sim) talks to emulated boot-loaders whose bus and
# memories live in a state directory between runs.
#
#   dfu-util_simulator.sh --dfu-util-command NAME [--fast-progress] ARGS...
#
# NAME is version, list, upload_OTP, upload_FW or download_FW, with the DFU
# tool's own ARGS ("-S SERIAL" among them makes the run act only on the unit
# with that serial, and fail with the no-device code 69 when it is gone); or
# setup_prepared_config with one configuration name:
#   old_revision     the M50 (serial 3276397A3433) with firmware revision C2
#   same_revision    the M50 with exactly the embedded firmware.bin
#   verify_differs   as same_revision, one byte near the end changed
#   erased_flash     the M50's OTP, an erased flash
#   blank_otp        an erased OTP and an erased flash
#   other_product    OTP and firmware of product type 36
#   unknown_product  an OTP slot with type byte 77
#   otp_read_fails   reading the OTP fails with a device error
#   read_protected   the M50 with its memory read-protected
#   write_protected  the M50 with its first flash sector write-protected (a
#                    download is refused, exit 78, nothing is erased)
#   access_denied    the M50, which the system does not let this user open
#   download_fails   a download fails part-way (sectors erased, blocks written)
#   two_devices      two boot-loaders with different serials
#   invalid_listing  one serial on three boot-loader lines
#   no_device        an empty bus
#   detach, attach   unplug the units, plug them back in (memories kept)
#   /ABSOLUTE/DIR    a unit built from DIR/otp.bin, DIR/flash.bin and an
#                    optional DIR/device.conf ("key = value" lines: serial,
#                    devices, listing_lines, fail, timing, reattach_after,
#                    read_protected, write_protected)
# Without --fast-progress the units take the time a real one takes, and the
# tool's progress lines ("Progress: write DONE/TOTAL bytes") come at their pace.
#
# The state directory is $DFU_SIMULATOR_STATE, else
# ${TMPDIR:-/tmp}/dfu-util-simulator-<uid>; a fresh one starts in
# old_revision. The tools come from $DFU_SIMULATOR_BUILD_DIR (the program
# sets it to its build), else from beside this script (an installed copy:
# dfu-util-sim, firmwaregen, firmware.bin), else from the newest build under
# ../build/.
set -u

usage() {
    printf '%s\n' "usage: dfu-util_simulator.sh --dfu-util-command NAME [--fast-progress] ARGS..."
    exit 64
}

[[ $# -ge 2 && $1 == --dfu-util-command ]] || usage
command=$2
shift 2
fast=()
if [[ ${1-} == --fast-progress ]]; then
    fast=(--fast)
    shift
fi

here=${BASH_SOURCE[0]%/*}
[[ $here == "${BASH_SOURCE[0]}" ]] && here=.
state=${DFU_SIMULATOR_STATE:-${TMPDIR:-/tmp}/dfu-util-simulator-$UID}

# Where the simulator's tool, the image generator and the embedded image are.
find_tools() {
    local build=${DFU_SIMULATOR_BUILD_DIR-} candidate
    if [[ -z $build ]]; then
        if [[ -x $here/dfu-util-sim ]]; then
            tool=$here/dfu-util-sim
            firmwaregen=$here/firmwaregen
            firmware=$here/firmware.bin
            return 0
        fi
        tool=
        for candidate in "$here"/../build/*/emulator/dfu-util-sim; do
            if [[ -x $candidate && ( -z $tool || $candidate -nt $tool ) ]]; then
                tool=$candidate
            fi
        done
        build=${tool%/emulator/dfu-util-sim}
    fi
    tool=$build/emulator/dfu-util-sim
    firmwaregen=$build/tools/firmwaregen
    firmware=$build/resources/firmware.bin
    if [[ ! -x $tool ]]; then
        printf '%s\n' "dfu-util_simulator.sh: the simulator's DFU tool is not built (looked for \"$tool\")"
        return 69
    fi
}

# An OTP area with one slot at offset 0: the marker, then the product word
# (type byte TYPE_HEX, no qualifiers), the rest erased.
write_otp() { # file type_hex
    printf '%b' "\\x11\\x47\\x23\\x01\\x$2\\xff\\xff\\xff" >"$1"
}

generate_firmware() { # file type revision
    "$firmwaregen" --type "$2" --revision "$3" --output "$1" >/dev/null || {
        printf '%s\n' "dfu-util_simulator.sh: cannot generate a firmware image of type $2, revision $3"
        return 70
    }
}

# Flips every bit of one byte near the end of a file.
change_byte_near_end() { # file
    local size offset byte
    size=$(wc -c <"$1")
    offset=$((size > 16 ? size - 16 : 0))
    byte=$(od -An -tu1 -j "$offset" -N1 "$1")
    printf '%b' "\\x$(printf %02x $((255 - byte)))" | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}

# Fills DIRECTORY with otp.bin, flash.bin and device.conf for a prepared
# configuration.
prepare_config() { # name directory
    local name=$1 work=$2
    : >"$work/device.conf"
    case $name in
    old_revision | otp_read_fails | download_fails | two_devices | invalid_listing | read_protected | \
        write_protected | access_denied)
        write_otp "$work/otp.bin" 1e
        generate_firmware "$work/flash.bin" 30 C2 || return
        case $name in
        otp_read_fails) printf 'fail = upload_OTP\n' >"$work/device.conf" ;;
        read_protected) printf 'read_protected = true\n' >"$work/device.conf" ;;
        write_protected) printf 'write_protected = true\n' >"$work/device.conf" ;;
        access_denied) printf 'fail = open\n' >"$work/device.conf" ;;
        download_fails) printf 'fail = download_FW\n' >"$work/device.conf" ;;
        two_devices) printf 'devices = 2\n' >"$work/device.conf" ;;
        invalid_listing) printf 'listing_lines = 3\n' >"$work/device.conf" ;;
        esac
        ;;
    same_revision | verify_differs)
        write_otp "$work/otp.bin" 1e
        if [[ ! -f $firmware ]]; then
            printf '%s\n' "dfu-util_simulator.sh: the embedded firmware image is not built (\"$firmware\")"
            return 69
        fi
        cp -- "$firmware" "$work/flash.bin" || return 74
        [[ $name == verify_differs ]] && change_byte_near_end "$work/flash.bin"
        ;;
    erased_flash)
        write_otp "$work/otp.bin" 1e
        : >"$work/flash.bin"
        ;;
    blank_otp)
        : >"$work/otp.bin"
        : >"$work/flash.bin"
        ;;
    other_product)
        write_otp "$work/otp.bin" 24
        generate_firmware "$work/flash.bin" 36 C2 || return
        ;;
    unknown_product)
        write_otp "$work/otp.bin" 4d
        generate_firmware "$work/flash.bin" 30 C2 || return
        ;;
    esac
    printf 'serial = 3276397A3433\n' >>"$work/device.conf"
}

setup() { # name
    local name=$1 work code
    case $name in
    detach) "$tool" --state "$state" --detach ;;
    attach) "$tool" --state "$state" --attach ;;
    no_device) "$tool" --state "$state" --empty-bus ;;
    /*)
        if [[ ! -d $name ]]; then
            printf '%s\n' "setup_prepared_config: \"$name\" is not a directory"
            return 66
        fi
        "$tool" --state "$state" --setup-device "$name"
        ;;
    old_revision | same_revision | verify_differs | erased_flash | blank_otp | other_product | \
        unknown_product | otp_read_fails | download_fails | two_devices | invalid_listing | read_protected | \
        write_protected | access_denied)
        work=$(mktemp -d "${TMPDIR:-/tmp}/dfu-util-simulator-config.XXXXXX") || return 73
        prepare_config "$name" "$work" && "$tool" --state "$state" --setup-device "$work"
        code=$?
        rm -rf -- "$work"
        return "$code"
        ;;
    *)
        printf '%s\n' "setup_prepared_config: unknown configuration \"$name\"; known: old_revision," \
            "same_revision, verify_differs, erased_flash, blank_otp, other_product, unknown_product," \
            "otp_read_fails, read_protected, write_protected, access_denied, download_fails, two_devices," \
            "invalid_listing, no_device, detach, attach," \
            "or an absolute directory path"
        return 64
        ;;
    esac
}

find_tools || exit

case $command in
version | list | upload_OTP | upload_FW | download_FW)
    if [[ ! -f $state/bus.conf ]]; then
        # A fresh state directory (the tool creates it, mode 0700) starts
        # with the old revision attached.
        setup old_revision >/dev/null || exit
    fi
    exec "$tool" --state "$state" "${fast[@]}" "$@"
    ;;
setup_prepared_config)
    [[ $# -eq 1 ]] || usage
    setup "$1"
    ;;
*)
    printf '%s\n' "dfu-util_simulator.sh: unknown command \"$command\""
    exit 64
    ;;
esac
