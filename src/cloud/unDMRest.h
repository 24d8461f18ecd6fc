// The service's REST module: one instance for the whole process, shared by every thread.
#pragma once

#include <memory>

#include "cloud/unPadraoRest.h"

namespace vorn {

class TDMRest : public TRestPadrao {
  public:
    using TRestPadrao::TRestPadrao;
};

// The process-wide instance (TModuloProcesso<TDMRest>). Created with the module's defaults on first use when
// none was set; the instance also receives the log's cloud messages (GravaLog's web log and error reports).
std::shared_ptr<TDMRest> ModuloREST();

// Replaces the process-wide instance (start-up, tests) and connects it to the log; nullptr
// disconnects the log and lets the next ModuloREST() create a fresh instance.
void DefinirModuloREST(std::shared_ptr<TDMRest> modulo);

}  // namespace vorn
