// A stand-in DFU tool for the worker's tests. It plays one boot-loader whose
// state lives in the directory named by FAKE_DFU_DIR, so a test can plug,
// unplug and swap units between two polls by writing files:
//   listing.txt   what "-l" prints (absent: an empty bus)
//   list.fail     present: "-l" prints its content and fails with code 77
//   otp.bin       the OTP area an OTP upload returns
//   otp.fail      present: the OTP upload fails with its content as output
//   flash.bin     the flash; uploads read it, a download replaces it and
//                 removes listing.txt (the unit leaves boot-loader mode)
//   calls.log     every command line but "-l", one per line, appended
//   progress.txt  what a flash upload or a download prints before its end
//   transfer.fail present: that upload or download then fails (code 74)
// "-S SERIAL" makes a run act only on the unit with that serial: when the
// listing does not show it, the run fails with the no-device code 69.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string directory;

std::string path(const std::string &name)
{
    return directory + "/" + name;
}

bool readFile(const std::string &name, std::string &content)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const std::string &name, const std::string &content)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    return bool(out);
}

std::string valueAfter(const std::vector<std::string> &arguments, const std::string &option)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == option)
            return arguments[i + 1];
    return std::string();
}

} // namespace

int main(int argc, char **argv)
{
    const char *environment = std::getenv("FAKE_DFU_DIR");
    if (!environment)
        return 64;
    directory = environment;
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    std::string listing;
    const bool attached = readFile(path("listing.txt"), listing);
    if (valueAfter(arguments, "-d") == "0483" && arguments.back() == "-l") {
        std::string failure;
        if (readFile(path("list.fail"), failure)) {
            std::fputs(failure.c_str(), stdout);
            return 77;
        }
        std::fputs(attached ? listing.c_str() : "", stdout);
        return 0;
    }

    std::string line;
    for (const std::string &argument : arguments)
        line += argument + " ";
    std::ofstream(path("calls.log"), std::ios::app) << line << "\n";

    if (!attached) {
        std::puts("No DFU capable USB device available");
        return 74;
    }
    const std::string serial = valueAfter(arguments, "-S");
    if (!serial.empty() && listing.find("serial=\"" + serial + "\"") == std::string::npos) {
        std::printf("No DFU device with serial %s\n", serial.c_str());
        return 69;
    }
    const std::string alternate = valueAfter(arguments, "-a");
    const std::string address = valueAfter(arguments, "-s");
    const std::string upload = valueAfter(arguments, "-U");
    const std::string download = valueAfter(arguments, "-D");
    std::string content;
    if ((!upload.empty() && alternate == "0") || !download.empty()) {
        std::string progress;
        if (readFile(path("progress.txt"), progress)) {
            std::fputs(progress.c_str(), stdout);
            std::fflush(stdout);
        }
        if (readFile(path("transfer.fail"), content))
            return 74;
    }
    if (!upload.empty() && alternate == "2") {
        if (readFile(path("otp.fail"), content)) {
            std::fputs(content.c_str(), stdout);
            return 74;
        }
        readFile(path("otp.bin"), content);
        return writeFile(upload, content) ? 0 : 74;
    }
    if (!upload.empty() && alternate == "0") {
        const size_t length = std::strtoul(address.substr(address.find(':') + 1).c_str(), nullptr, 10);
        readFile(path("flash.bin"), content);
        content.resize(length, '\xff');
        return writeFile(upload, content) ? 0 : 74;
    }
    if (!download.empty()) {
        if (!readFile(download, content))
            return 66;
        writeFile(path("flash.bin"), content);
        std::remove(path("listing.txt").c_str());
        return 0;
    }
    return 64;
}
