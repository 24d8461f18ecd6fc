// TConexaoPadrao: the temporary connection pool of the request threads, the connections kept for
// the cart contexts, and the pool lease.

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "connections/unPadraoConexao.h"
#include "core/unArquivos.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Temporary connection pool

TConexaoPadrao::ConexTemp* TConexaoPadrao::Slot(int id) const {
    // Range check only; every caller shown holds mutexPool_ while calling it. A negative id or one
    // at or past the pool size gives nullptr, and each caller decides whether that is an error.
    if (id < 0 || static_cast<std::size_t>(id) >= ConexTempArray.size()) {
        return nullptr;
    }
    return ConexTempArray[static_cast<std::size_t>(id)].get();
}

std::size_t TConexaoPadrao::TamanhoPool() const {
    const std::lock_guard<std::mutex> trava(mutexPool_);
    return ConexTempArray.size();
}

TEstadoConexTemp TConexaoPadrao::EstadoConexTemp(int id) const {
    // The four fields are read under one lock, so they are consistent with each other; an unknown
    // id gives the default state.
    const std::lock_guard<std::mutex> trava(mutexPool_);
    const ConexTemp* slot = Slot(id);
    if (slot == nullptr) {
        return {};
    }
    return {slot->Conexao != nullptr, slot->Chave, slot->EmUso.load(), slot->FecharAoLiberar};
}

std::shared_ptr<TConexaoBanco> TConexaoPadrao::ConexaoTemp(int id) const {
    // Both an id outside the pool and a slot with no connection throw; the returned shared_ptr
    // keeps the connection alive even if the slot is cleared afterwards.
    const std::lock_guard<std::mutex> trava(mutexPool_);
    const ConexTemp* slot = Slot(id);
    if (slot == nullptr || !slot->Conexao) {
        throw std::out_of_range(fmt::format("Conexão temporária [{}] inexistente.", id));
    }
    return slot->Conexao;
}

// Keyed reuse: the index of the slot of `key`, once it is free; -1 when no slot has the key;
// -2 when the wait for it ran out.
int TConexaoPadrao::ReusarChave(const std::string& key) {
    const auto inicio = std::chrono::steady_clock::now();
    bool avisado = false;
    // Each pass rescans under the lock, since the slot may have been closed, reset or re-keyed
    // during the wait; slots marked FecharAoLiberar never match, so a reset slot is never handed
    // out again.
    for (int passo = 0;; ++passo) {
        int indice = -1;
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            for (std::size_t i = 0; i < ConexTempArray.size(); ++i) {
                const ConexTemp& slot = *ConexTempArray[i];
                if (slot.Conexao && !slot.FecharAoLiberar && slot.Chave == key) {
                    indice = static_cast<int>(i);
                    break;
                }
            }
            if (indice < 0) {
                return -1;
            }
            // exchange(true) claims the slot atomically: only the caller that reads false gets it,
            // and every other caller waits and rescans.
            if (!ConexTempArray[static_cast<std::size_t>(indice)]->EmUso.exchange(true)) {
                return indice;
            }
        }
        // Steps: whole seconds waited (real clock), or calls of the caller's sleeper.
        const int passos = esperaPorLiberacao_
                               ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                      std::chrono::steady_clock::now() - inicio)
                                                      .count())
                               : passo;
        // kPassosEsperaChave counts seconds under the real clock and sleeper calls otherwise; -2
        // tells CreateConexao to give up instead of opening a second slot for the same key.
        if (passos >= kPassosEsperaChave) {
            GravaLog(
                fmt::format("Erro ao criar conexão temporária: Timeout ao aguardar a conexão [{}] em uso.",
                            indice),
                0);
            return -2;
        }
        // The first wait is logged at level 1, and a single level-0 warning follows once
        // kPassosAvisoChave is reached, guarded by avisado.
        if (passo == 0) {
            GravaLog(fmt::format("A conexão temporária requisitada [{}] está em uso. Aguardando...", indice),
                     1);
        } else if (passos >= kPassosAvisoChave && !avisado) {
            avisado = true;
            GravaLog(fmt::format("A conexão temporária requisitada [{}] ainda está em uso após {} s.", indice,
                                 passos),
                     0);
        }
        EsperarLiberacao(indice);
    }
}

void TConexaoPadrao::EsperarLiberacao(int indice) {
    // Without esperaPorLiberacao_ the caller's sleeper runs for one kPasso. Otherwise it waits on
    // liberado_, which FreeConexao notifies, for at most kPasso; the predicate ends the wait early
    // only when the slot is gone, free or closed.
    if (!esperaPorLiberacao_) {
        opcoes_.Esperar(kPasso);
        return;
    }
    std::unique_lock<std::mutex> trava(mutexPool_);
    liberado_.wait_for(trava, kPasso, [&] {
        const ConexTemp* slot = Slot(indice);
        return slot == nullptr || !slot->EmUso || !slot->Conexao;
    });
}

bool TConexaoPadrao::ExisteChave(const std::string& key) const {
    const std::lock_guard<std::mutex> trava(mutexPool_);
    // The match rule of ReusarChave (open, not marked, same key), but with EmUso ignored.
    return std::any_of(ConexTempArray.begin(), ConexTempArray.end(),
                       [&](const std::unique_ptr<ConexTemp>& slot) {
                           return slot->Conexao && !slot->FecharAoLiberar && slot->Chave == key;
                       });
}

bool TConexaoPadrao::TomarTravaCriacao() {
    // WaitConexTemp is a flag that lets one creation run at a time; the caller that takes it must
    // set it back to false on every path, as CreateConexao does.
    if (!WaitConexTemp.exchange(true)) {
        return true;
    }
    GravaLog("Múltiplas requisições de conexão. Formando fila...", 1);
    // A retry follows each sleep but the last. With kPassosEsperaCriacao = 3, retries come after
    // sleeps 1 and 2, and the call fails after sleep 3.
    for (int passo = 1; passo <= kPassosEsperaCriacao; ++passo) {
        opcoes_.Esperar(kPasso);
        if (passo < kPassosEsperaCriacao && !WaitConexTemp.exchange(true)) {
            return true;
        }
    }
    GravaLog("Erro ao criar conexão temporária: Timeout ao criar conexão.", 0);
    return false;
}

// Called with no lock held, so a slow Fechar does not block other requests on mutexPool_.
void TConexaoPadrao::LiberarConexoes(std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> conexoes) {
    for (auto& [indice, conexao] : conexoes) {
        conexao->Fechar();
        conexao.reset();
        GravaLog(fmt::format("Conexão temporária liberada [{}].", indice), 1);
    }
}

// Closes the slots that no request holds; gives how many were closed.
int TConexaoPadrao::ReiniciarLivres() {
    std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> fechar;
    {
        const std::lock_guard<std::mutex> trava(mutexPool_);
        for (std::size_t i = 0; i < ConexTempArray.size(); ++i) {
            ConexTemp& slot = *ConexTempArray[i];
            // Only unclaimed slots are closed; a slot in use is left as it is, not even marked.
            if (slot.Conexao && !slot.EmUso.load()) {
                fechar.emplace_back(static_cast<int>(i), std::move(slot.Conexao));
                slot.Conexao.reset();
                slot.Chave.clear();
                slot.FecharAoLiberar = false;
            }
        }
    }
    const int quantos = static_cast<int>(fechar.size());
    LiberarConexoes(std::move(fechar));
    return quantos;
}

// Creates the connection of the first free slot; -1 when every slot holds one.
int TConexaoPadrao::CriarSlot(const std::string& key) {
    // The new connection is made before the pool's lock is taken: only the creation lock covers it.
    std::shared_ptr<TConexaoBanco> nova = opcoes_.FabricaConexao();
    // When every slot is taken, criado stays -1 and nothing is logged.
    int criado = -1;
    {
        const std::lock_guard<std::mutex> trava(mutexPool_);
        for (std::size_t i = 0; i < ConexTempArray.size() && criado < 0; ++i) {
            ConexTemp& slot = *ConexTempArray[i];
            if (slot.Conexao) {
                continue;
            }
            slot.Conexao = std::move(nova);
            slot.Chave = key;
            slot.FecharAoLiberar = false;
            // EmUso is set at creation, so ReusarChave, ReiniciarLivres and Resetar_ConexTemp
            // treat the slot as held until FreeConexao.
            slot.EmUso = true;
            criado = static_cast<int>(i);
        }
    }
    if (criado >= 0) {
        GravaLog(key.empty() ? fmt::format("Conexão temporária criada [{}].", criado)
                             : fmt::format("Conexão temporária criada [{}] para \"{}\".", criado, key),
                 1);
    }
    return criado;
}

int TConexaoPadrao::CreateConexao(const std::string& key) {
    // A restart frees at least one slot, and a key's slot may appear while this request queues;
    // another request may be quicker each time, so a few rounds.
    constexpr int kRodadas = 4;
    for (int rodada = 0; rodada < kRodadas; ++rodada) {
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            // The pool is filled with kTamanhoPool empty slots on the first call only, under the
            // lock; the shown code never shrinks it.
            if (ConexTempArray.empty()) {
                for (int i = 0; i < kTamanhoPool; ++i) {
                    ConexTempArray.push_back(std::make_unique<ConexTemp>());
                }
            }
        }
        if (!key.empty()) {
            try {
                // -1 (no slot has the key) goes on to creation, -2 (the wait ran out) ends the
                // call, and any exception from the scan also goes on to creation.
                const int reusado = ReusarChave(key);
                if (reusado >= 0) {
                    return reusado;
                }
                if (reusado == -2) {
                    return -1;
                }
            } catch (...) {
                // a failure of the keyed scan leads to creation
            }
        }
        // A failed queue returns without clearing WaitConexTemp, since this request never took it.
        if (!TomarTravaCriacao()) {
            return -1;
        }
        // Checked again after the creation lock is taken, because a request ahead in the queue may
        // have just created this key's slot.
        if (!key.empty() && ExisteChave(key)) {
            // Another request created the key's slot while this one queued: use that one.
            WaitConexTemp = false;
            continue;
        }
        try {
            const int criado = CriarSlot(key);
            if (criado >= 0) {
                WaitConexTemp = false;
                return criado;
            }
            // The pool is full: free slots are closed and the next round tries to create again.
            GravaLog("Limite de conexões temporárias atingido. Forçando reinício das conexões.", 0);
            const int reiniciados = ReiniciarLivres();
            WaitConexTemp = false;
            // Nothing closed means every slot is held by a request.
            if (reiniciados == 0) {
                GravaLog("Erro ao criar conexão temporária: Todas as conexões temporárias estão em uso.", 0);
                return -1;
            }
        } catch (const std::exception& e) {
            // Covers a throw from FabricaConexao too; the flag is cleared so later requests do not
            // queue until their timeout.
            GravaLog(std::string("Erro ao criar conexão temporária: ") + e.what(), 0);
            WaitConexTemp = false;
            return -1;
        }
    }
    // Reached after kRodadas rounds in which other requests took each freed slot or the key's slot
    // appeared.
    GravaLog("Erro ao criar conexão temporária: Todas as conexões temporárias estão em uso.", 0);
    return -1;
}

bool TConexaoPadrao::ConectaBanco_ConexTemp(const std::string& pBanco, int id_conex) {
    // The connection is copied out under the lock and checked or connected outside it, so a slow
    // connect does not block the pool.
    std::shared_ptr<TConexaoBanco> conexao;
    {
        const std::lock_guard<std::mutex> trava(mutexPool_);
        const ConexTemp* slot = Slot(id_conex);
        if (slot != nullptr) {
            conexao = slot->Conexao;
        }
    }
    if (!conexao) {
        GravaLog(fmt::format("Erro ao conectar conexão temporária: a conexão [{}] não existe.", id_conex), 0);
        return false;
    }
    // Connected but not answering is logged and reconnected; not connected at all is connected
    // without a log.
    if (conexao->Conectado()) {
        if (conexao->Ativa()) {
            return true;
        }
        GravaLog(fmt::format("Conexão temporária [{}] sem resposta. Reconectando.", id_conex), 0);
    }
    return ConectaCodigoBanco(pBanco, *conexao);
}

// An out-of-range id throws and is caught, giving false with a log; a slot with no connection
// gives true, so a second release is harmless. Only whether key is empty is checked, not whether
// it equals the slot's key.
bool TConexaoPadrao::FreeConexao(int id, const std::string& key) {
    try {
        std::shared_ptr<TConexaoBanco> fechar;
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            ConexTemp* slot = Slot(id);
            if (slot == nullptr) {
                throw std::out_of_range(fmt::format("índice {} fora do limite.", id));
            }
            if (!slot->Conexao) {
                return true;
            }
            // A keyed slot stays open for the next request with its key, unless a reset or
            // restart marked it, or the slot has no key of its own.
            if (!key.empty() && !slot->Chave.empty() && !slot->FecharAoLiberar) {
                // The slot stays open with its key; clearing EmUso and notifying wakes ReusarChave
                // waiters in EsperarLiberacao.
                slot->EmUso = false;
                liberado_.notify_all();
                return true;
            }
            fechar = std::move(slot->Conexao);
            slot->Conexao.reset();
            slot->Chave.clear();
            slot->FecharAoLiberar = false;
            slot->EmUso = false;
            liberado_.notify_all();
        }
        // Closed after the lock is released.
        LiberarConexoes({{id, std::move(fechar)}});
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao liberar conexão temporária: ") + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::Resetar_ConexTemp() {
    // The idle cart connections are closed first. Every open slot then loses its key, so
    // ReusarChave and ExisteChave stop matching it; slots in use are marked for FreeConexao to
    // close, and free ones are closed now.
    DescartarOciosas();
    try {
        std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> fechar;
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            for (std::size_t i = 0; i < ConexTempArray.size(); ++i) {
                ConexTemp& slot = *ConexTempArray[i];
                if (!slot.Conexao) {
                    continue;
                }
                slot.Chave.clear();
                if (slot.EmUso.load()) {
                    slot.FecharAoLiberar = true;  // closed when its request releases it
                } else {
                    fechar.emplace_back(static_cast<int>(i), std::move(slot.Conexao));
                    slot.Conexao.reset();
                }
            }
        }
        LiberarConexoes(std::move(fechar));
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao resetar conexões temporárias: ") + e.what(), 0);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Connections kept for the cart contexts

TConexaoPadrao::TConexaoTomada TConexaoPadrao::TomarConexao(const std::string& Banco) {
    const TDestinoBanco destino = ResolverCodigoBanco(Banco, opcoes_.Relogio());
    TConexaoTomada tomada;
    // Type number, "/" and database name, so one name under two types stays separate: type 1 and
    // "loja" give "1/loja".
    tomada.Chave = std::to_string(static_cast<int>(destino.Tipo)) + "/" + destino.Banco;
    for (;;) {
        {
            const std::lock_guard<std::mutex> trava(mutexOciosas_);
            // The generation at take time lets DevolverConexao tell whether DescartarOciosas ran
            // while the connection was out.
            tomada.Geracao = geracaoOciosas_;
            auto it = ociosas_.find(tomada.Chave);
            if (it == ociosas_.end() || it->second.empty()) break;
            // Last in, first out: the most recently returned connection is tried first.
            tomada.Conexao = std::move(it->second.back());
            it->second.pop_back();
        }
        // Checked outside the lock; a dead connection is closed and the loop takes the next one of
        // the same key.
        if (tomada.Conexao->Conectado() && tomada.Conexao->Ativa()) return tomada;
        tomada.Conexao->Fechar();  // gone stale while kept: try the next one
        tomada.Conexao.reset();
    }
    auto nova = opcoes_.FabricaConexao();
    // When the connect fails, the result has Chave and Geracao but no Conexao, and callers must
    // check it; the new connection is dropped.
    if (!ConectaCodigoBanco(Banco, *nova)) return tomada;
    tomada.Conexao = std::move(nova);
    return tomada;
}

void TConexaoPadrao::DevolverConexao(TConexaoTomada Tomada) noexcept {
    if (!Tomada.Conexao) return;
    try {
        // Kept only if connected, out of a transaction, of the current generation and with the
        // key's list below kConexoesOciosasPorBanco; otherwise, or on any exception from these
        // checks, it is closed.
        bool manter = Tomada.Conexao->Conectado() && !Tomada.Conexao->Banco()->inTransaction();
        if (manter) {
            const std::lock_guard<std::mutex> trava(mutexOciosas_);
            // operator[] creates the key's empty list on its first return.
            auto& lista = ociosas_[Tomada.Chave];
            manter = Tomada.Geracao == geracaoOciosas_ && lista.size() < kConexoesOciosasPorBanco;
            if (manter) {
                lista.push_back(std::move(Tomada.Conexao));
                return;
            }
        }
    } catch (...) {
        // closed below
    }
    Tomada.Conexao->Fechar();
}

std::size_t TConexaoPadrao::ConexoesOciosas() const {
    const std::lock_guard<std::mutex> trava(mutexOciosas_);
    std::size_t total = 0;
    for (const auto& [chave, lista] : ociosas_) total += lista.size();
    return total;
}

void TConexaoPadrao::DescartarOciosas() {
    std::map<std::string, std::vector<std::shared_ptr<TConexaoBanco>>> fechar;
    {
        const std::lock_guard<std::mutex> trava(mutexOciosas_);
        // The map is swapped out so closing happens without the lock; the new generation makes
        // connections still taken be closed on return instead of going into the fresh map.
        fechar.swap(ociosas_);
        ++geracaoOciosas_;
    }
    for (auto& [chave, lista] : fechar) {
        for (auto& conexao : lista) conexao->Fechar();
    }
}

// ---------------------------------------------------------------------------------------------
// Pool lease

TConexaoPool::TConexaoPool(TConexaoPadrao& Modulo, std::string Chave, const std::string& Banco)
    : modulo_(Modulo), chave_(std::move(Chave)) {
    // A failed CreateConexao leaves slot_ at -1 and conexao_ null. A failed connect keeps slot_,
    // which the destructor releases, but leaves conexao_ null.
    slot_ = modulo_.CreateConexao(chave_);
    if (slot_ < 0) return;
    try {
        if (modulo_.ConectaBanco_ConexTemp(Banco, slot_)) conexao_ = modulo_.ConexaoTemp(slot_);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao conectar conexão temporária: ") + e.what(), 0);
        conexao_.reset();
    }
}

TConexaoPool::~TConexaoPool() {
    // The lease drops its reference first; FreeConexao then keeps the slot open or closes it,
    // depending on chave_.
    conexao_.reset();
    if (slot_ >= 0) modulo_.FreeConexao(slot_, chave_);
}

TConexaoBanco& TConexaoPool::operator*() const {
    // Throws whenever creation or the connect failed in the constructor.
    if (!conexao_) throw std::logic_error("Conexão temporária não conectada.");
    return *conexao_;
}

}  // namespace vorn
