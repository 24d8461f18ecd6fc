// The CUPS printers on a machine without a print system: the listing says so with its own
// exception, so the printing module can tell the absence apart from other failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/print/Printers.h"

namespace vorn::print {
namespace {

TEST(CupsPrinters, ListWithoutASchedulerReportsTheMissingPrintSystem) {
    const char* before = std::getenv("CUPS_SERVER");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    const auto missing = std::filesystem::temp_directory_path() / "vorn-no-cups-here" / "cups.sock";
    ::setenv("CUPS_SERVER", missing.c_str(), 1);
    // libcups keeps the server name per thread: a new thread reads the variable set above.
    std::exception_ptr thrown;
    std::thread([&] {
        try {
            CupsPrinters()->List();
        } catch (...) {
            thrown = std::current_exception();
        }
    }).join();
    if (saved)
        ::setenv("CUPS_SERVER", saved->c_str(), 1);
    else
        ::unsetenv("CUPS_SERVER");

    ASSERT_TRUE(thrown) << "a listing without a scheduler must fail";
    try {
        std::rethrow_exception(thrown);
    } catch (const PrintSystemUnavailable& e) {
        EXPECT_FALSE(e.reason().empty());
        EXPECT_EQ(std::string(e.what()).find(e.reason()), std::string::npos) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
    }
}

}  // namespace
}  // namespace vorn::print
