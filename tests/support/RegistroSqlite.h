// The registry store that points the service at a folder of SQLite store databases, for the tests
// of the layers that read it (core/ and above).
#pragma once

#include <filesystem>
#include <string>

#include "core/unWindowsUtils.h"
#include "support/PastaTemporaria.h"

namespace vorn::testes {

// The registry store in `pasta`: central database "matriz", terminal "terminal", cash register
// "caixa", all in `pastaBancos`, opened with `driver`; `mais` adds lines to the server's key.
inline void EscreverRegistroSqlite(const PastaTemporaria& pasta, const std::filesystem::path& pastaBancos,
                                   const std::string& driver, const std::string& mais = "") {
    const std::string bancos = pastaBancos.string();
    const auto arquivo = pasta.Escrever("registry.ini",
                                        "[SOFTWARE\\Vorn\\VornServer05]\n"
                                        "instancia=" +
                                            bancos +
                                            "\n"
                                            "banco=matriz\n"
                                            "instancia_terminal=" +
                                            bancos +
                                            "\n"
                                            "banco_terminal=terminal\n"
                                            "instancia_caixa=" +
                                            bancos +
                                            "\n"
                                            "banco_caixa=caixa\n"
                                            "driver=" +
                                            driver + "\n" + mais);
    DefinirArquivoRegistro(arquivo.string());
}

}  // namespace vorn::testes
