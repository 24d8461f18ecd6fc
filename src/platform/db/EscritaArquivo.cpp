#include "platform/db/EscritaArquivo.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

namespace vorn::db::detail {

// ---------------------------------------------------------------------------------------------
// The queue

FilaEscrita::Entrada FilaEscrita::Entrar(std::chrono::milliseconds limite, EscritaAgrupada* escrita,
                                         bool transacao) {
    std::unique_lock trava(mutex_);
    if (!ocupada_) {
        ocupada_ = true;
        return Entrada::Vez;
    }
    Espera minha;
    minha.escrita = escrita;
    minha.transacao = transacao;
    fila_.push_back(&minha);
    const auto pronta = [&] { return minha.vez || minha.feita; };
    if (!minha.cv.wait_for(trava, limite, pronta)) {
        if (!minha.tomada) {
            std::erase(fila_, &minha);
            return Entrada::Esgotada;
        }
        minha.cv.wait(trava, pronta);  // EscritaAgrupada: a taken statement is waited for
    }
    return minha.vez ? Entrada::Vez : Entrada::Feita;
}

std::vector<FilaEscrita::EscritaAgrupada*> FilaEscrita::Tomar(std::size_t maximo) {
    const std::lock_guard trava(mutex_);
    std::vector<EscritaAgrupada*> tomadas;
    tomadas.reserve(maximo);
    tomados_.reserve(tomados_.size() + maximo);
    while (!fila_.empty() && tomadas.size() < maximo && fila_.front()->escrita) {
        Espera* espera = fila_.front();
        fila_.pop_front();
        espera->tomada = true;
        tomados_.push_back(espera);
        tomadas.push_back(espera->escrita);
    }
    return tomadas;
}

void FilaEscrita::Concluir() {
    const std::lock_guard trava(mutex_);
    for (Espera* espera : tomados_) {
        espera->feita = true;
        espera->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
    }
    tomados_.clear();
}

void FilaEscrita::Sair() {
    const std::lock_guard trava(mutex_);
    if (fila_.empty()) {
        ocupada_ = false;
        return;
    }
    PassarVez();
}

void FilaEscrita::PassarVez() {
    Espera* proxima = fila_.front();
    fila_.pop_front();
    proxima->vez = true;
    proxima->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
}

// ---------------------------------------------------------------------------------------------
// The group

EscritorArquivo* FilaEscrita::GrupoAberto() {
    const std::lock_guard trava(mutex_);
    return grupo_;
}

bool FilaEscrita::GrupoVencido() {
    const std::lock_guard trava(mutex_);
    return grupo_ != nullptr && std::chrono::steady_clock::now() >= fimGrupo_;
}

bool FilaEscrita::PassarComGrupo(EscritorArquivo* sessao, std::chrono::milliseconds prazo, bool esperar,
                                 std::exception_ptr& erro, RegistroTransacao* registro) {
    std::unique_lock trava(mutex_);
    const auto agora = std::chrono::steady_clock::now();
    if (fila_.empty() || !fila_.front()->transacao || membros_ + 1 >= kMaxTransacoesGrupo) return false;
    if (grupo_ != nullptr && agora >= fimGrupo_) return false;  // TempoDoGrupo
    if (grupo_ == nullptr) fimGrupo_ = agora + prazo;
    grupo_ = sessao;
    ++membros_;
    Membro eu;
    if (esperar && registro != nullptr) eu.registro = std::move(*registro);
    if (esperar) esperando_.push_back(&eu);
    PassarVez();
    if (!esperar) return true;
    eu.cv.wait(trava, [&] { return eu.fim; });
    erro = eu.erro;
    return true;
}

void FilaEscrita::FinalizarGrupo() noexcept {
    EscritorArquivo* grupo = GrupoAberto();
    if (grupo == nullptr) return;
    std::exception_ptr erro;
    try {
        grupo->Sessao().commit();
    } catch (...) {
        erro = std::current_exception();
        try {
            grupo->Sessao().rollback();
        } catch (...) {
            grupo->Descartar();
        }
    }
    EncerrarGrupo(erro);
}

void FilaEscrita::EncerrarGrupo(const std::exception_ptr& erro) {
    EncerrarGrupoCada({}, erro);
}

std::vector<const RegistroTransacao*> FilaEscrita::RegistrosDoGrupo() {
    const std::lock_guard trava(mutex_);
    std::vector<const RegistroTransacao*> registros;
    registros.reserve(esperando_.size());
    for (const Membro* membro : esperando_) registros.push_back(&membro->registro);
    return registros;
}

void FilaEscrita::EncerrarGrupoCada(const std::vector<std::exception_ptr>& erros,
                                    const std::exception_ptr& faltando) {
    const std::lock_guard trava(mutex_);
    for (std::size_t i = 0; i < esperando_.size(); ++i) {
        Membro* membro = esperando_[i];
        membro->erro = i < erros.size() ? erros[i] : faltando;
        membro->fim = true;
        membro->cv.notify_one();  // under the lock: the member cannot leave before it is woken
    }
    esperando_.clear();
    membros_ = 0;
    grupo_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// A transaction's record

void RegistroTransacao::Anotar(std::string_view sql, const Params& params, bool lote, std::int64_t linhas) {
    if (!refazivel) return;
    if (escritas.size() >= kMaxEscritasRegistro || bytes + sql.size() > kMaxBytesRegistro) return Perder();
    escritas.push_back(EscritaFeita{std::string(sql), params, lote, linhas});
    bytes += sql.size();
}

void RegistroTransacao::Perder() noexcept {
    refazivel = false;
    escritas.clear();
    bytes = 0;
}

void RegistroTransacao::Limpar() noexcept {
    escritas.clear();
    refazivel = true;
    bytes = 0;
    limite = sys::WorkLimit{};
}

// ---------------------------------------------------------------------------------------------
// The writing session

EscritorArquivo::EscritorArquivo(std::string caminho, ConnectionOptions opcoes)
    : caminho_(std::move(caminho)), opcoes_(std::move(opcoes)) {}

Session& EscritorArquivo::Sessao() {
    if (!sessao_) sessao_ = openSqliteSession(caminho_, opcoes_);
    return *sessao_;
}

Session& EscritorArquivo::SessaoLimpa() {
    if (sessao_) {
        try {
            sessao_->rollbackLeftTransaction();
        } catch (...) {
            sessao_.reset();  // the engine drops what a closed session held
        }
    }
    return Sessao();
}

void EscritorArquivo::Descartar() noexcept {
    sessao_.reset();
}

// ---------------------------------------------------------------------------------------------
// One queue and one session per file

namespace {

// The key of a database file: its canonical path.
std::string ChaveDoArquivo(const std::string& caminho) {
    std::error_code erro;
    std::string chave = std::filesystem::weakly_canonical(caminho, erro).string();
    return erro ? caminho : chave;
}

// The key of the file itself: its path and its inode.
std::string ChaveDoConteudo(const std::string& chave) {
    struct stat estado {};
    if (::stat(chave.c_str(), &estado) != 0) return chave;
    return fmt::format("{}|{}|{}", chave, static_cast<unsigned long long>(estado.st_dev),
                       static_cast<unsigned long long>(estado.st_ino));
}

}  // namespace

std::shared_ptr<FilaEscrita> FilaDoArquivo(const std::string& caminho) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FilaEscrita>> filas;  // guarded by mutex
    const std::string chave = ChaveDoArquivo(caminho);
    const std::lock_guard trava(mutex);
    auto& fila = filas[chave];
    if (!fila) fila = std::make_shared<FilaEscrita>();
    return fila;
}

std::shared_ptr<EscritorArquivo> EscritorDoArquivo(const std::string& caminho,
                                                   const ConnectionOptions& opcoes) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<EscritorArquivo>> escritores;  // guarded by mutex
    const std::string chave = ChaveDoConteudo(ChaveDoArquivo(caminho));
    const std::lock_guard trava(mutex);
    for (auto it = escritores.begin(); it != escritores.end();) {
        it = it->second.expired() ? escritores.erase(it) : std::next(it);
    }
    auto& fraco = escritores[chave];
    auto escritor = fraco.lock();
    if (!escritor) {
        escritor = std::make_shared<EscritorArquivo>(caminho, opcoes);
        fraco = escritor;
    }
    return escritor;
}

}  // namespace vorn::db::detail
