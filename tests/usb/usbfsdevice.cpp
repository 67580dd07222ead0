#include "usbfsdevice.h"

#include <umockdev.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t setupLength = 8;
constexpr size_t pageSize = 4096;
constexpr uint8_t setConfigurationRequest = 9;
// What a full-speed device behind a usbfs node can do; no bulk streams, no
// zero-copy buffers, and libusb's fallbacks are what the tool would use on
// an older kernel.
constexpr uint32_t capabilities = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM
                                | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

UsbSetupPacket setupFrom(const uint8_t *bytes)
{
    UsbSetupPacket setup;
    setup.requestType = bytes[0];
    setup.request = bytes[1];
    setup.value = uint16_t(bytes[2] | bytes[3] << 8);
    setup.index = uint16_t(bytes[4] | bytes[5] << 8);
    setup.length = uint16_t(bytes[6] | bytes[7] << 8);
    return setup;
}

// The structure the ioctl's argument points to, copied from the client.
UMockdevIoctlData *argument(UMockdevIoctlClient *client, size_t length)
{
    GError *error = nullptr;
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, length, &error);
    if (error != nullptr) {
        std::fprintf(stderr, "usbfs emulation: cannot read the request's argument: %s\n", error->message);
        g_error_free(error);
    }
    return data;
}

std::string decodedString(const std::vector<uint8_t> &descriptor)
{
    std::string text;
    for (size_t i = 2; i + 1 < descriptor.size() && i < descriptor[0]; i += 2)
        text += descriptor[i + 1] == 0 ? char(descriptor[i]) : '?';
    return text;
}

} // namespace

struct UsbfsDevice::Due
{
    std::shared_ptr<Life> life;
    UMockdevIoctlClient *client;
    uint64_t id;
};

UsbfsDevice::UsbfsDevice(const std::string &serial, uint8_t busNumber, uint8_t deviceNumber, uint8_t port,
                         std::mutex &lock, std::function<void(UsbfsDevice &)> departed)
    : model_(serial), busNumber_(busNumber), deviceNumber_(deviceNumber), port_(port), lock_(lock),
      departed_(std::move(departed)), life_(std::make_shared<Life>())
{
    life_->device = this;
    handler_ = umockdev_ioctl_base_new();
    auto connect = [this](const char *signal, GCallback callback) {
        signalConnections_.push_back(g_signal_connect_data(
            handler_, signal, callback, new std::shared_ptr<Life>(life_),
            [](void *life, GClosure *) { delete static_cast<std::shared_ptr<Life> *>(life); }, GConnectFlags(0)));
    };
    connect("handle-ioctl", G_CALLBACK(onIoctl));
    connect("client-connected", G_CALLBACK(onClientConnected));
    connect("client-vanished", G_CALLBACK(onClientVanished));
}

UsbfsDevice::~UsbfsDevice()
{
    {
        // Waits for a callback that is running; later ones find no device.
        std::lock_guard<std::mutex> alive(life_->mutex);
        life_->device = nullptr;
    }
    for (unsigned long connection : signalConnections_)
        g_signal_handler_disconnect(handler_, connection);
    while (!clients_.empty())
        forget(clients_.begin());
    g_object_unref(handler_);
    if (worker_ != nullptr)
        g_main_context_unref(worker_);
    if (fifo_ >= 0)
        close(fifo_);
}

SysfsDeviceRecord UsbfsDevice::record() const
{
    SysfsDeviceRecord record;
    record.busNumber = busNumber_;
    record.deviceNumber = deviceNumber_;
    record.port = port_;
    record.descriptors = model_.deviceDescriptor();
    std::vector<uint8_t> configuration = model_.configurationDescriptor();
    record.descriptors.insert(record.descriptors.end(), configuration.begin(), configuration.end());
    record.manufacturer = decodedString(model_.stringDescriptor(1));
    record.product = decodedString(model_.stringDescriptor(2));
    record.serial = decodedString(model_.stringDescriptor(3));
    return record;
}

std::string UsbfsDevice::connect(const std::string &nodePath)
{
    if (fifo_ >= 0)
        close(fifo_);
    fifo_ = -1;
    fifoReady_ = false;
    nodePath_ = nodePath;
    if (unlink(nodePath.c_str()) != 0 && errno != ENOENT)
        return "cannot remove " + nodePath + ": " + std::strerror(errno);
    if (mkfifo(nodePath.c_str(), 0666) != 0)
        return "cannot make " + nodePath + " a FIFO: " + std::strerror(errno);
    fifo_ = open(nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0)
        return "cannot open " + nodePath + ": " + std::strerror(errno);
    fcntl(fifo_, F_SETPIPE_SZ, int(pageSize)); // one page: one write fills it
    fifoReady_ = true;
    present_ = true;
    setAccessDenied(accessDenied_);
    updateReadiness();
    return {};
}

void UsbfsDevice::disconnect()
{
    present_ = false;
    for (auto &[client, state] : clients_) {
        state.stale = true;
        state.claimed.clear();
        while (!state.onTheWire.empty()) {
            Urb urb = std::move(state.onTheWire.begin()->second);
            state.onTheWire.erase(state.onTheWire.begin());
            urb.status = -ESHUTDOWN;
            urb.actualLength = 0;
            urb.in.clear();
            finish(state, std::move(urb));
        }
    }
    // Whoever still has the node open reaps what is left and then hears
    // ENODEV; the pipe stays ready for them, and the node is gone for others.
    if (fifo_ >= 0) {
        char page[pageSize];
        while (read(fifo_, page, sizeof page) > 0) {
        }
        close(fifo_);
        fifo_ = -1;
    }
    fifoReady_ = true;
}

void UsbfsDevice::setAccessDenied(bool denied)
{
    accessDenied_ = denied;
    if (present_ && !nodePath_.empty())
        chmod(nodePath_.c_str(), denied ? 0000 : 0666);
}

bool UsbfsDevice::holdsUnanswered() const
{
    for (const auto &[client, state] : clients_)
        for (const auto &[id, urb] : state.onTheWire)
            if (urb.timer == nullptr)
                return true;
    return false;
}

size_t UsbfsDevice::reapable() const
{
    size_t count = 0;
    for (const auto &[client, state] : clients_)
        if (!state.stale)
            count += state.done.size();
    return count;
}

void UsbfsDevice::updateReadiness()
{
    if (fifo_ < 0)
        return;
    bool ready = reapable() > 0;
    if (ready == fifoReady_)
        return;
    char page[pageSize] = {};
    if (ready) {
        if (read(fifo_, page, sizeof page) <= 0)
            std::fprintf(stderr, "usbfs emulation: cannot free the node's pipe: %s\n", std::strerror(errno));
    } else {
        while (write(fifo_, page, sizeof page) > 0) {
        }
    }
    fifoReady_ = ready;
}

void UsbfsDevice::release(Urb &urb)
{
    if (urb.timer != nullptr) {
        g_source_destroy(urb.timer);
        g_source_unref(urb.timer);
        urb.timer = nullptr;
    }
    if (urb.data != nullptr)
        g_object_unref(urb.data);
    urb.data = nullptr;
}

void UsbfsDevice::finish(Client &state, Urb urb)
{
    if (urb.timer != nullptr) {
        g_source_destroy(urb.timer);
        g_source_unref(urb.timer);
        urb.timer = nullptr;
    }
    state.done.push_back(std::move(urb));
}

int UsbfsDevice::onTransferEnd(void *data)
{
    auto *due = static_cast<Due *>(data);
    std::lock_guard<std::mutex> alive(due->life->mutex);
    UsbfsDevice *device = due->life->device;
    if (device == nullptr)
        return G_SOURCE_REMOVE;
    std::lock_guard<std::mutex> guard(device->lock_);
    auto client = device->clients_.find(due->client);
    if (client != device->clients_.end()) {
        auto urb = client->second.onTheWire.find(due->id);
        if (urb != client->second.onTheWire.end()) {
            Urb ended = std::move(urb->second);
            client->second.onTheWire.erase(urb);
            g_source_unref(ended.timer); // the source ends with this call
            ended.timer = nullptr;
            client->second.done.push_back(std::move(ended));
            device->updateReadiness();
        }
    }
    return G_SOURCE_REMOVE;
}

void UsbfsDevice::onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    Life &life = **static_cast<std::shared_ptr<Life> *>(data);
    std::lock_guard<std::mutex> alive(life.mutex);
    if (life.device == nullptr)
        return;
    UsbfsDevice &device = *life.device;
    std::lock_guard<std::mutex> guard(device.lock_);
    device.forgetClosedClients();
    if (device.clients_.count(client) != 0)
        return;
    g_object_ref(client);
    device.clients_[client].stale = !device.present_;
}

void UsbfsDevice::onClientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    Life &life = **static_cast<std::shared_ptr<Life> *>(data);
    std::lock_guard<std::mutex> alive(life.mutex);
    if (life.device == nullptr)
        return;
    UsbfsDevice &device = *life.device;
    std::lock_guard<std::mutex> guard(device.lock_);
    auto found = device.clients_.find(client);
    if (found != device.clients_.end())
        device.forget(found);
    device.updateReadiness();
}

void UsbfsDevice::forget(std::map<UMockdevIoctlClient *, Client>::iterator client)
{
    for (Urb &urb : client->second.done)
        release(urb);
    for (auto &[id, urb] : client->second.onTheWire)
        release(urb);
    g_object_unref(client->first);
    clients_.erase(client);
}

void UsbfsDevice::forgetClosedClients()
{
    // A client that closed the node lets go of its claims, as the kernel
    // does on close. umockdev does not always say so, but knows.
    for (auto client = clients_.begin(); client != clients_.end();) {
        auto next = std::next(client);
        if (!umockdev_ioctl_client_get_connected(client->first))
            forget(client);
        client = next;
    }
}

int UsbfsDevice::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    Life &life = **static_cast<std::shared_ptr<Life> *>(data);
    std::lock_guard<std::mutex> alive(life.mutex);
    if (life.device == nullptr) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    UsbfsDevice &device = *life.device;
    Result result;
    bool departed = false;
    {
        std::lock_guard<std::mutex> guard(device.lock_);
        if (device.worker_ == nullptr)
            device.worker_ = g_main_context_ref_thread_default();
        ++device.statistics_.requests;
        device.forgetClosedClients();
        auto found = device.clients_.find(client);
        if (found == device.clients_.end()) { // a client umockdev did not announce
            g_object_ref(client);
            found = device.clients_.emplace(client, Client()).first;
            found->second.stale = !device.present_;
        }
        bool wasPresent = device.present_;
        result = device.handle(client, found->second, umockdev_ioctl_client_get_request(client));
        if (wasPresent && !device.model_.attached() && !device.holdsUnanswered()) {
            device.disconnect();
            departed = true;
        }
        device.updateReadiness();
    }
    umockdev_ioctl_client_complete(client, result.value, result.error);
    if (departed && device.departed_)
        device.departed_(device);
    return TRUE;
}

UsbfsDevice::Result UsbfsDevice::withWord(UMockdevIoctlClient *client, const std::function<Result(uint32_t &)> &use)
{
    UMockdevIoctlData *data = argument(client, sizeof(uint32_t));
    if (data == nullptr)
        return {-1, EFAULT};
    uint32_t word = 0;
    std::memcpy(&word, data->data, sizeof word);
    Result result = use(word);
    std::memcpy(data->data, &word, sizeof word);
    g_object_unref(data);
    return result;
}

UsbfsDevice::Result UsbfsDevice::handle(UMockdevIoctlClient *client, Client &state, unsigned long request)
{
    // Reaping is allowed after the device left, so that nothing is lost.
    switch (request) {
    case USBDEVFS_REAPURBNDELAY:
    case USBDEVFS_REAPURB:
        return reap(client, state);
    default:
        break;
    }
    if (state.stale || !present_)
        return {-1, ENODEV};

    switch (request) {
    case USBDEVFS_SUBMITURB:
        return submit(client, state);
    case USBDEVFS_DISCARDURB:
        return discard(client, state);
    case USBDEVFS_GET_CAPABILITIES:
        return withWord(client, [](uint32_t &word) {
            word = capabilities;
            return Result();
        });
    case USBDEVFS_CLAIMINTERFACE:
        return withWord(client, [&](uint32_t &word) { return claim(state, word); });
    case USBDEVFS_DISCONNECT_CLAIM: {
        UMockdevIoctlData *data = argument(client, sizeof(usbdevfs_disconnect_claim));
        if (data == nullptr)
            return {-1, EFAULT};
        unsigned interfaceNumber = reinterpret_cast<usbdevfs_disconnect_claim *>(data->data)->interface;
        g_object_unref(data);
        return claim(state, interfaceNumber); // no kernel driver is bound to a boot-loader
    }
    case USBDEVFS_RELEASEINTERFACE:
        return withWord(client, [&](uint32_t &word) {
            return state.claimed.erase(word) != 0 ? Result() : Result{-1, EINVAL};
        });
    case USBDEVFS_SETINTERFACE:
        return setInterface(client, state);
    case USBDEVFS_SETCONFIGURATION:
        return withWord(client, [&](uint32_t &word) {
            UsbSetupPacket setup;
            setup.request = setConfigurationRequest;
            setup.value = uint16_t(word);
            ControlReply reply = model_.control(setup, {}, clock_.nowMicroseconds());
            if (reply.outcome == ControlReply::gone)
                return Result{-1, ENODEV};
            if (reply.outcome == ControlReply::failed || reply.outcome == ControlReply::unanswered)
                return Result{-1, reply.outcome == ControlReply::failed ? EPROTO : ETIMEDOUT};
            return reply.outcome == ControlReply::stalled ? Result{-1, EPIPE} : Result();
        });
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData *data = argument(client, sizeof(usbdevfs_connectinfo));
        if (data == nullptr)
            return {-1, EFAULT};
        auto *info = reinterpret_cast<usbdevfs_connectinfo *>(data->data);
        info->devnum = deviceNumber_;
        info->slow = 0;
        g_object_unref(data);
        return {};
    }
    case USBDEVFS_GET_SPEED:
        return {2, 0}; // USB_SPEED_FULL
    case USBDEVFS_RESET:
        model_.reset();
        state.claimed.clear();
        return {};
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        return withWord(client, [](uint32_t &endpoint) {
            return (endpoint & 0x7F) == 0 ? Result() : Result{-1, ENOENT}; // only endpoint 0 exists
        });
    case USBDEVFS_IOCTL:
        return usbfsIoctl(client);
    case USBDEVFS_GETDRIVER:
        return {-1, ENODATA}; // no kernel driver bound
    default:
        statistics_.unknownRequests.insert(request);
        return {-1, ENOTTY};
    }
}

UsbfsDevice::Result UsbfsDevice::claim(Client &state, unsigned interfaceNumber)
{
    if (interfaceNumber != 0)
        return {-1, ENOENT}; // the boot-loader has one interface
    for (const auto &[client, other] : clients_)
        if (&other != &state && !other.stale && other.claimed.count(interfaceNumber) != 0)
            return {-1, EBUSY};
    state.claimed.insert(interfaceNumber);
    return {};
}

UsbfsDevice::Result UsbfsDevice::setInterface(UMockdevIoctlClient *client, Client &state)
{
    UMockdevIoctlData *data = argument(client, sizeof(usbdevfs_setinterface));
    if (data == nullptr)
        return {-1, EFAULT};
    usbdevfs_setinterface choice = *reinterpret_cast<usbdevfs_setinterface *>(data->data);
    g_object_unref(data);
    // The kernel claims the interface on the way and checks the setting
    // against the descriptors before the request goes out.
    Result claimed = claim(state, choice.interface);
    if (claimed.value != 0)
        return claimed;
    if (choice.altsetting >= model_.alternateSettingCount())
        return {-1, EINVAL};
    ControlReply reply = model_.setInterface(uint16_t(choice.interface), uint16_t(choice.altsetting),
                                             clock_.nowMicroseconds());
    if (reply.outcome == ControlReply::gone)
        return {-1, ENODEV};
    if (reply.outcome == ControlReply::stalled)
        return {-1, EPIPE};
    if (reply.outcome == ControlReply::failed || reply.outcome == ControlReply::unanswered)
        return {-1, reply.outcome == ControlReply::failed ? EPROTO : ETIMEDOUT};
    return {};
}

UsbfsDevice::Result UsbfsDevice::usbfsIoctl(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *data = argument(client, sizeof(usbdevfs_ioctl));
    if (data == nullptr)
        return {-1, EFAULT};
    int code = reinterpret_cast<usbdevfs_ioctl *>(data->data)->ioctl_code;
    g_object_unref(data);
    if (code == int(USBDEVFS_DISCONNECT))
        return {-1, ENODATA}; // no driver to detach
    if (code == int(USBDEVFS_CONNECT))
        return {}; // nothing to bind
    return {-1, ENOTTY};
}

UsbfsDevice::Result UsbfsDevice::submit(UMockdevIoctlClient *client, Client &state)
{
    UMockdevIoctlData *urbData = argument(client, sizeof(usbdevfs_urb));
    if (urbData == nullptr)
        return {-1, EFAULT};
    const auto *urb = reinterpret_cast<const usbdevfs_urb *>(urbData->data);
    if (urb->type != USBDEVFS_URB_TYPE_CONTROL || (urb->endpoint & 0x7F) != 0) {
        g_object_unref(urbData);
        return {-1, ENOENT}; // the boot-loader has no endpoint but 0
    }
    if (urb->buffer_length < int(setupLength)) {
        g_object_unref(urbData);
        return {-1, EINVAL};
    }
    // The buffer is resolved now, so that reaping can write into it.
    GError *error = nullptr;
    UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                            size_t(urb->buffer_length), &error);
    if (buffer == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        g_object_unref(urbData);
        return {-1, EFAULT};
    }
    UsbSetupPacket setup = setupFrom(buffer->data);
    if (size_t(urb->buffer_length) < setupLength + setup.length) {
        g_object_unref(buffer);
        g_object_unref(urbData);
        return {-1, EINVAL};
    }
    std::vector<uint8_t> out;
    if (!setup.isDeviceToHost())
        out.assign(buffer->data + setupLength, buffer->data + setupLength + setup.length);
    g_object_unref(buffer); // it lives on below urbData

    ++statistics_.submitted;
    uint64_t now = clock_.nowMicroseconds();
    ControlReply reply = model_.control(setup, out, now);

    Urb submitted;
    submitted.id = nextUrbId_++;
    submitted.data = urbData;
    switch (reply.outcome) {
    case ControlReply::gone:
        submitted.status = -ESHUTDOWN; // the device dropped off with the transfer on the wire
        break;
    case ControlReply::stalled:
        submitted.status = -EPIPE;
        break;
    case ControlReply::failed:
        submitted.status = -EPROTO; // a transfer error: the host reports an I/O error
        break;
    case ControlReply::unanswered: {
        // Never ends on its own: it waits on the wire until the client's
        // time-out discards it, and the departure shows only then.
        uint64_t id = submitted.id;
        state.onTheWire.emplace(id, std::move(submitted));
        return {};
    }
    case ControlReply::completed:
        if (setup.isDeviceToHost()) {
            submitted.in = std::move(reply.data);
            if (submitted.in.size() > setup.length)
                submitted.in.resize(setup.length);
            submitted.actualLength = int(submitted.in.size());
        } else {
            submitted.actualLength = int(setup.length);
        }
        break;
    }
    if (reply.outcome == ControlReply::gone || reply.completionMicroseconds <= now || worker_ == nullptr) {
        state.done.push_back(std::move(submitted));
        return {};
    }
    // Still on the wire: it ends when the model says, unless discarded first.
    guint delay = guint((reply.completionMicroseconds - now + 999) / 1000);
    submitted.timer = g_timeout_source_new(delay);
    g_source_set_callback(submitted.timer, onTransferEnd, new Due{life_, client, submitted.id},
                          [](void *due) { delete static_cast<Due *>(due); });
    g_source_attach(submitted.timer, worker_);
    uint64_t id = submitted.id;
    state.onTheWire.emplace(id, std::move(submitted));
    return {};
}

UsbfsDevice::Result UsbfsDevice::reap(UMockdevIoctlClient *client, Client &state)
{
    if (state.done.empty()) {
        ++statistics_.idleReaps;
        return {-1, state.stale || !present_ ? ENODEV : EAGAIN};
    }
    Urb urb = std::move(state.done.front());
    state.done.pop_front();

    auto *kernelUrb = reinterpret_cast<usbdevfs_urb *>(urb.data->data);
    kernelUrb->status = urb.status;
    kernelUrb->actual_length = urb.actualLength;
    if (!urb.in.empty()) {
        // Resolved at submission: this hands back the same block.
        UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(urb.data, offsetof(usbdevfs_urb, buffer),
                                                                size_t(kernelUrb->buffer_length), nullptr);
        if (buffer != nullptr) {
            std::memcpy(buffer->data + setupLength, urb.in.data(), urb.in.size());
            g_object_unref(buffer);
        }
    }
    // The argument is the client's `struct usbdevfs_urb **`: point it at
    // the client's own URB, which umockdev then writes back with its buffer.
    UMockdevIoctlData *slot = argument(client, sizeof(void *));
    if (slot == nullptr) {
        release(urb);
        return {-1, EFAULT};
    }
    umockdev_ioctl_data_set_ptr(slot, 0, urb.data);
    g_object_unref(slot);
    release(urb);
    ++statistics_.reaped;
    return {};
}

UsbfsDevice::Result UsbfsDevice::discard(UMockdevIoctlClient *client, Client &state)
{
    // The argument is the URB's address itself.
    unsigned long address = 0;
    UMockdevIoctlData *argumentData = umockdev_ioctl_client_get_arg(client);
    std::memcpy(&address, argumentData->data, sizeof address);
    for (auto it = state.onTheWire.begin(); it != state.onTheWire.end(); ++it) {
        if (it->second.data->client_addr != address)
            continue;
        Urb urb = std::move(it->second);
        state.onTheWire.erase(it);
        urb.status = -ENOENT; // reaped as cancelled, as the kernel does
        urb.actualLength = 0;
        urb.in.clear();
        finish(state, std::move(urb));
        ++statistics_.discarded;
        return {};
    }
    return {-1, EINVAL}; // already complete: the client reaps it as it is
}
