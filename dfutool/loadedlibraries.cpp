// Links the libraries the DFU tool loads when it first needs them, so that
// dpkg-shlibdeps finds them for the package's Depends. Never run, never
// shipped.
#include <libusb.h>

int main()
{
    return libusb_get_version() == nullptr ? 1 : 0;
}
