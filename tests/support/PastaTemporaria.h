// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorn::testes {

// Makes a fresh folder under the system temporary directory with mkdtemp and deletes it, with
// everything inside, when the object is destroyed; Escrever and Ler write and read files byte for
// byte. Copying is deleted, so only one object removes the folder.
class PastaTemporaria {
  public:
    PastaTemporaria() {
        std::string modelo = (std::filesystem::temp_directory_path() / "vorn_core_XXXXXX").string();
        // mkdtemp replaces the six X's in place, so modelo then holds the created path; a failure
        // throws rather than leaving an empty path.
        if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp");
        caminho_ = modelo;
    }
    ~PastaTemporaria() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(caminho_, ec);
    }
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    // The folder, ending with "/".
    std::string Texto() const { return caminho_.string() + "/"; }
    const std::filesystem::path& Caminho() const { return caminho_; }

    std::filesystem::path Escrever(const std::string& nome, const std::string& conteudo) const {
        const auto p = caminho_ / nome;
        // Makes the intermediate folders, so a nome such as "a/b.txt" works.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << conteudo;
        return p;
    }

    static std::string Ler(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path caminho_;
};

}  // namespace vorn::testes
