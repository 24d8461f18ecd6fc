// The printers of CUPS. Every call uses CUPS_HTTP_DEFAULT, which libcups keeps per thread.
#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/print/Printers.h"

namespace vorn::print {

namespace {

std::string LastError() {
    // Falls back to a fixed text when libcups has no message for the last failure.
    const char* text = cupsLastErrorString();
    return text ? text : "erro desconhecido";
}

bool Failed(ipp_status_t status) {
    // Statuses up to and including IPP_STATUS_OK_CONFLICTING count as success, so answers with
    // substituted or conflicting attributes still pass.
    return status > IPP_STATUS_OK_CONFLICTING;
}

// The destinations of one cupsGetDests call, freed at the end of the scope.
class Destinations {
  public:
    // dests_ is declared before count_, so its nullptr default is set first, and then count_'s
    // initialiser calls cupsGetDests, which overwrites it. Reversing the member order would let
    // that default erase the list.
    Destinations() : count_(cupsGetDests(&dests_)) {}
    ~Destinations() { cupsFreeDests(count_, dests_); }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;

    int count() const { return count_; }
    const cups_dest_t& operator[](int i) const { return dests_[i]; }
    // With a null name and a null instance, cupsGetDest returns the destination marked as default,
    // or null when there is none.
    const cups_dest_t* Default() const { return cupsGetDest(nullptr, nullptr, count_, dests_); }

  private:
    cups_dest_t* dests_ = nullptr;
    int count_ = 0;
};

void RequireDestination(const std::string& printer) {
    // Runs before any job exists, so an unknown queue raises PrinterNotFound rather than a generic
    // job failure. The copy returned by the look-up is freed at once.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
    if (dest == nullptr) throw PrinterNotFound(printer);
    cupsFreeDests(1, dest);
}

// One job with one document of the given format.
void Submit(const std::string& printer, const std::string& title, const char* format, std::string_view data,
            int copies) {
    RequireDestination(printer);
    int numOptions = 0;
    cups_option_t* options = nullptr;
    // One copy is the default, so the option is sent only for more than one.
    if (copies > 1)
        numOptions = cupsAddOption("copies", std::to_string(copies).c_str(), numOptions, &options);
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), numOptions, options);
    // The options are freed right after cupsCreateJob and before its result is checked, so neither
    // the success path nor the throw leaks them.
    cupsFreeOptions(numOptions, options);
    if (job <= 0) throw std::runtime_error("CUPS recusou o trabalho: " + LastError());
    // The final 1 marks this as the job's only document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, title.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
        const std::string reason = LastError();
        cupsCancelJob(printer.c_str(), job);
        throw std::runtime_error("CUPS recusou o documento: " + reason);
    }
    std::string_view rest = data;
    bool written = true;
    // Data goes out in 64 KiB chunks, and the first refused write ends the loop. The document is
    // still finished afterwards, so the request is closed before the job is cancelled.
    while (!rest.empty() && written) {
        const std::size_t chunk = std::min<std::size_t>(rest.size(), 64 * 1024);
        written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, rest.data(), chunk) == HTTP_STATUS_CONTINUE;
        rest.remove_prefix(chunk);
    }
    const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
    if (!written || Failed(status)) {
        // The reason is read before cupsCancelJob, which makes a request of its own and can
        // replace the last error.
        const std::string reason = LastError();
        cupsCancelJob(printer.c_str(), job);
        throw std::runtime_error("CUPS não concluiu o trabalho: " + reason);
    }
}

class CupsPrintersImpl : public IPrinters {
  public:
    std::vector<std::string> List() override {
        const Destinations dests;
        // An empty list counts as an error only when the last status failed. No printers with a
        // successful status returns an empty vector.
        if (dests.count() == 0 && Failed(cupsLastError())) {
            // libcups answers "service unavailable" when no scheduler can be reached.
            if (cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
                throw PrintSystemUnavailable(LastError());
            throw std::runtime_error("CUPS recusou a lista de impressoras: " + LastError());
        }
        std::vector<std::string> names;
        for (int i = 0; i < dests.count(); ++i) {
            // Instances (name/instance) are option sets of one queue: the queue is listed once.
            if (dests[i].instance == nullptr) names.emplace_back(dests[i].name);
        }
        return names;
    }

    std::string DefaultPrinter() override {
        const Destinations dests;
        const cups_dest_t* dest = dests.Default();
        return dest ? std::string(dest->name) : std::string();
    }

    void PrintText(const std::string& printer, const std::string& title, const TextDocument& document,
                   int copies) override {
        // The PDF is rendered in full before Submit, so a font or cairo error raises before any
        // CUPS job is created.
        Submit(printer, title, CUPS_FORMAT_PDF, RenderPdf(document), copies);
    }

    void PrintRaw(const std::string& printer, const std::string& title, std::string_view data) override {
        // Raw jobs always go as a single copy.
        Submit(printer, title, CUPS_FORMAT_RAW, data, 1);
    }
};

}  // namespace

std::shared_ptr<IPrinters> CupsPrinters() {
    // The implementation holds no state of its own, so instances from separate calls behave alike.
    return std::make_shared<CupsPrintersImpl>();
}

}  // namespace vorn::print
