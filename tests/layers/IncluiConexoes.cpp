// Not part of the build: the layer tests of tests/CMakeLists.txt compile this file once for cloud/,
// which sees connections/ (it builds), and once for core/, the layer below connections/, which must
// not see it (the build refuses it). The include is spaced as a hand may space it.
// clang-format off
#  include "connections/CodigoBanco.h"
// clang-format on

namespace vorn {

bool SondaCamadas() {
    return CNPJValido("11222333000181");
}

}  // namespace vorn
