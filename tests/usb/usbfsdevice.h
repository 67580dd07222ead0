#pragma once

// One emulated boot-loader behind its device node, as libusb's Linux back
// end sees it: the usbfs requests on the node (claiming the interface,
// selecting the alternate setting, submitting, reaping and discarding URBs)
// are answered from a BootloaderModel. Control URBs run on the model when
// they are submitted and become reapable at the time the model says the
// transfer ends, which keeps a slow device slow and lets a client's
// time-out and its discard happen for real.
//
// The node is a FIFO, not umockdev's plain file: a plain file is always
// ready for poll(), so libusb would spin on REAPURBNDELAY. The FIFO is kept
// full and one page is freed only while a URB waits to be reaped, which is
// when a real usbfs node reports POLLOUT.
//
// The ioctl handlers run on umockdev's own thread; every member is guarded
// by the bus's lock, which the handlers take.

#include "bootloadermodel.h"
#include "sysfsdevicerecord.h"
#include "systemclock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;
typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

class UsbfsDevice
{
public:
    struct Statistics
    {
        uint32_t requests = 0;   // every ioctl on the node
        uint32_t submitted = 0;  // URBs
        uint32_t reaped = 0;
        uint32_t idleReaps = 0;  // REAPURBNDELAY with nothing to reap
        uint32_t discarded = 0;
        std::set<unsigned long> unknownRequests;
    };

    // `lock` is the bus's; `departed` is called on umockdev's thread, without
    // the lock, when the model left the bus while serving a request.
    UsbfsDevice(const std::string &serial, uint8_t busNumber, uint8_t deviceNumber, uint8_t port, std::mutex &lock,
                std::function<void(UsbfsDevice &)> departed);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice &) = delete;
    UsbfsDevice &operator=(const UsbfsDevice &) = delete;

    // Everything below needs the bus's lock held.
    BootloaderModel &model() { return model_; }
    // The sysfs entry as the model describes itself right now.
    SysfsDeviceRecord record() const;
    uint8_t port() const { return port_; }
    bool present() const { return present_; }
    const Statistics &statistics() const { return statistics_; }

    // The testbed holds the record: turn its node into the FIFO and serve it.
    // Returns an error text, empty on success.
    std::string connect(const std::string &nodePath);
    // The device left the bus: URBs in flight end with ESHUTDOWN, every
    // later request of the clients that had it open with ENODEV.
    void disconnect();
    // Denies opening the node (mode 0000), as without the udev rule.
    void setAccessDenied(bool denied);
    bool accessDenied() const { return accessDenied_; }

    // The handler umockdev calls; created once, attached by the bus.
    UMockdevIoctlBase *handler() const { return handler_; }

private:
    struct Urb
    {
        uint64_t id = 0;
        UMockdevIoctlData *data = nullptr; // the client's usbdevfs_urb, its buffer resolved below it
        int status = 0;
        int actualLength = 0;
        std::vector<uint8_t> in;           // data stage of a device-to-host transfer
        GSource *timer = nullptr;          // while the transfer is still on the wire
    };
    struct Client
    {
        bool stale = false;                // it opened a device that has left since
        std::deque<Urb> done;              // reapable, in completion order
        std::map<uint64_t, Urb> onTheWire; // by id
        std::set<unsigned> claimed;
    };
    struct Result
    {
        long value = 0;
        int error = 0;
    };
    // What umockdev's thread holds on to: its callbacks reach the device
    // through it, and reach none once the device is being destroyed.
    struct Life
    {
        std::mutex mutex; // held for the whole of each callback
        UsbfsDevice *device = nullptr;
    };
    struct Due;

    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *life);
    static void onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *life);
    static void onClientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *life);
    static int onTransferEnd(void *due);

    Result handle(UMockdevIoctlClient *client, Client &state, unsigned long request);
    Result submit(UMockdevIoctlClient *client, Client &state);
    Result reap(UMockdevIoctlClient *client, Client &state);
    Result discard(UMockdevIoctlClient *client, Client &state);
    Result claim(Client &state, unsigned interfaceNumber);
    Result setInterface(UMockdevIoctlClient *client, Client &state);
    Result usbfsIoctl(UMockdevIoctlClient *client);
    Result withWord(UMockdevIoctlClient *client, const std::function<Result(uint32_t &)> &use);
    void finish(Client &state, Urb urb);
    void forget(std::map<UMockdevIoctlClient *, Client>::iterator client);
    void forgetClosedClients();
    void release(Urb &urb);
    void updateReadiness();
    size_t reapable() const;
    // Whether a request the unit will never answer waits for the host's
    // time-out: the system notices a departure only after it.
    bool holdsUnanswered() const;

    BootloaderModel model_;
    uint8_t busNumber_;
    uint8_t deviceNumber_;
    uint8_t port_;
    std::mutex &lock_;
    std::function<void(UsbfsDevice &)> departed_;
    SystemClock clock_;
    std::shared_ptr<Life> life_;
    UMockdevIoctlBase *handler_ = nullptr;
    std::vector<unsigned long> signalConnections_;
    GMainContext *worker_ = nullptr; // umockdev's thread, for transfer-end timers
    std::map<UMockdevIoctlClient *, Client> clients_;
    std::string nodePath_;
    int fifo_ = -1;          // our end of the node
    bool fifoReady_ = false; // one page free: POLLOUT
    bool present_ = false;
    bool accessDenied_ = false;
    uint64_t nextUrbId_ = 1;
    Statistics statistics_;
};
