// VornServer05: the store's application server.
#include <cstring>
#include <iostream>
#include <string>

#include "Version.h"
#include "core/unWindowsUtils.h"

namespace {

void PrintHelp() {
    std::cout << "Usage: vornserver05 [options]\n"
                 "  --version   print the version and exit\n"
                 "  --help      print this text and exit\n";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::cout << "VornServer05 " << VORN_VERSION_STRING << " (" << vorn::RetornaVersaoArquivo() << ")\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        std::cerr << "vornserver05: unknown option " << arg << "\n";
        PrintHelp();
        return 2;
    }
    std::cout << "VornServer05 " << VORN_VERSION_STRING << "\n";
    return 0;
}
