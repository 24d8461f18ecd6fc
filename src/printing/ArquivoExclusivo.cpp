#include "printing/ArquivoExclusivo.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/sys/Descritor.h"

namespace vorn {

namespace {

[[noreturn]] void Falha(const std::string& passo, int erro) {
    throw std::system_error(erro, std::generic_category(), passo);
}

void GravarTudo(int fd, std::string_view bytes, const std::string& nome) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            Falha(nome, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) Falha(nome, errno);
}

std::string PastaDe(const std::string& caminho) {
    const auto barra = caminho.rfind('/');
    if (barra == std::string::npos) return ".";
    return barra == 0 ? "/" : caminho.substr(0, barra);
}

// 0 on success, else the errno of the failure.
int RenomearSemSubstituir(const std::string& de, const std::string& para) {
    if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int erro = errno;
    if (erro != EINVAL && erro != ENOSYS) return erro;
    // A file system without RENAME_NOREPLACE: a hard link also refuses an existing name.
    if (::link(de.c_str(), para.c_str()) != 0) return errno;
    ::unlink(de.c_str());
    return 0;
}

// Errors of an O_TMPFILE open that mean "no unnamed files here" (an old kernel reads the flag as
// O_DIRECTORY and answers EISDIR).
bool SemArquivoAnonimo(int erro) {
    return erro == EOPNOTSUPP || erro == EISDIR || erro == EINVAL;
}

}  // namespace

bool GravarNomeDeTrabalho(const std::string& Trabalho, std::string_view Bytes) {
    const int fd = ::open(Trabalho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        Falha(Trabalho, errno);
    }
    try {
        GravarTudo(fd, Bytes, Trabalho);
    } catch (...) {
        ::close(fd);
        ::unlink(Trabalho.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int erro = errno;
        ::unlink(Trabalho.c_str());
        Falha(Trabalho, erro);
    }
    return true;
}

TGravacaoExclusiva DarNomeFinal(const std::string& Trabalho, const std::string& Final) {
    const int erro = RenomearSemSubstituir(Trabalho, Final);
    if (erro == 0) return TGravacaoExclusiva::Gravado;
    return erro == EEXIST ? TGravacaoExclusiva::FinalExiste : TGravacaoExclusiva::RenomearFalhou;
}

TGravacaoExclusiva GravarComNomeDeTrabalho(const std::string& Trabalho, const std::string& Final,
                                           std::string_view Bytes) {
    if (!GravarNomeDeTrabalho(Trabalho, Bytes)) return TGravacaoExclusiva::TrabalhoExiste;
    const TGravacaoExclusiva resultado = DarNomeFinal(Trabalho, Final);
    if (resultado != TGravacaoExclusiva::Gravado) ::unlink(Trabalho.c_str());
    return resultado;
}

TGravacaoExclusiva GravarArquivoExclusivo(const std::string& Trabalho, const std::string& Final,
                                          std::string_view Bytes) {
    const std::string pasta = PastaDe(Final);
    const sys::Descritor arquivo(::open(pasta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (arquivo.fd() < 0) {
        const int erro = errno;
        if (SemArquivoAnonimo(erro)) return GravarComNomeDeTrabalho(Trabalho, Final, Bytes);
        Falha(erro == ENOENT ? Final : pasta, erro);
    }
    GravarTudo(arquivo.fd(), Bytes, Final);
    const std::string proprio = "/proc/self/fd/" + std::to_string(arquivo.fd());
    if (::linkat(AT_FDCWD, proprio.c_str(), AT_FDCWD, Final.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return TGravacaoExclusiva::Gravado;
    }
    if (errno == EEXIST) return TGravacaoExclusiva::FinalExiste;
    // The unnamed file cannot be given a name here (no /proc, a sandbox that refuses the link):
    // the bytes are written again under the working name.
    return GravarComNomeDeTrabalho(Trabalho, Final, Bytes);
}

}  // namespace vorn
