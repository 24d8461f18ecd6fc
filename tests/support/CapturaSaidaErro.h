// What the program writes to standard error (std::cerr) while an instance lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace vorn::testing {

class CapturaSaidaErro {
  public:
    CapturaSaidaErro() : anterior_(std::cerr.rdbuf(texto_.rdbuf())) {}
    ~CapturaSaidaErro() { std::cerr.rdbuf(anterior_); }
    CapturaSaidaErro(const CapturaSaidaErro&) = delete;
    CapturaSaidaErro& operator=(const CapturaSaidaErro&) = delete;
    std::string Texto() const { return texto_.str(); }

  private:
    std::ostringstream texto_;
    std::streambuf* anterior_;
};

}  // namespace vorn::testing
