// vorn_cloud_stub: the local stand-in of the maker's cloud (cloud functions, cloud menu API,
// terminal API), for the tests and for running the server on one machine.
//
//   vorn_cloud_stub [--port N] [--bind ADDRESS] [--data FOLDER] [--threads N] [--exit-on-stdin-eof]
//
// The first line on standard output is "LISTENING <port>" once the port is bound (--port 0 picks
// a free one). The default port is 8095, the default address 127.0.0.1.
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "StubServer.h"
#include "StubService.h"

namespace {

struct Options {
    std::string address = "127.0.0.1";
    unsigned port = 8095;
    std::string data;
    int threads = 4;
    bool exitOnStdinEof = false;
};

bool ParseNumber(std::string_view text, unsigned max, unsigned& out) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return false;
    out = value;
    return true;
}

void Usage() {
    std::cerr << "usage: vorn_cloud_stub [--port N] [--bind ADDRESS] [--data FOLDER] [--threads N] "
                 "[--exit-on-stdin-eof]\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--exit-on-stdin-eof") {
            options.exitOnStdinEof = true;
        } else if (arg == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], 65535, options.port)) return false;
        } else if (arg == "--bind" && hasValue) {
            options.address = argv[++i];
        } else if (arg == "--data" && hasValue) {
            options.data = argv[++i];
        } else if (arg == "--threads" && hasValue) {
            unsigned n = 0;
            if (!ParseNumber(argv[++i], 64, n) || n == 0) return false;
            options.threads = static_cast<int>(n);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    try {
        vorn::stub::StubService service(options.data);
        vorn::stub::StubServer server(service, options.address, static_cast<std::uint16_t>(options.port),
                                      options.threads);
        std::cout << "LISTENING " << server.Port() << std::endl;
        server.Run(options.exitOnStdinEof);
    } catch (const std::exception& e) {
        std::cerr << "vorn_cloud_stub: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
