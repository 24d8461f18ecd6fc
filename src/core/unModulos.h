// The process's shared modules (connection, REST client, printing, turnstile, menus) and who owns
// them.
//
// TModuloProcesso<T> is the one pattern behind the free accessors of the modules (LerConexao,
// ModuloREST, LerImpressao, ...): one slot per module type, written by the service that owns the
// module and read by every thread. Ler copies the shared pointer under the slot's lock, so a reader
// keeps its module alive while the service replaces or clears it. Tests put their own instance in
// place with TModuloProcesso<T>::TSubstituicao, which restores the previous one at the end of its
// scope.
//
// IModuloServico is a module of the store that the core knows only by this interface (printing,
// turnstile, menus): the service creates it through a factory, in the order of the factories, and
// stops it in the reverse order.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace vorn {

template <class T>
class TModuloProcesso {
  public:
    static std::shared_ptr<T> Ler() {
        const std::lock_guard<std::mutex> trava(Estado().mutex);
        return Estado().atual;
    }

    // Publishes `Modulo` (nullptr clears the slot); gives the one it replaced.
    static std::shared_ptr<T> Definir(std::shared_ptr<T> Modulo) {
        const std::lock_guard<std::mutex> trava(Estado().mutex);
        return std::exchange(Estado().atual, std::move(Modulo));
    }

    // Publishes a module for the lifetime of this object, then puts the previous one back.
    class TSubstituicao {
      public:
        explicit TSubstituicao(std::shared_ptr<T> Modulo) : anterior_(Definir(std::move(Modulo))) {}
        ~TSubstituicao() { Definir(std::move(anterior_)); }
        TSubstituicao(const TSubstituicao&) = delete;
        TSubstituicao& operator=(const TSubstituicao&) = delete;

      private:
        std::shared_ptr<T> anterior_;
    };

  private:
    struct TEstado {
        std::mutex mutex;
        std::shared_ptr<T> atual;  // guarded by mutex
    };
    static TEstado& Estado() {
        static TEstado estado;
        return estado;
    }
};

// A module of the store owned by the service. Parar ends its threads and timers; it is called once,
// at the service's stop or destruction, and must not raise.
class IModuloServico {
  public:
    virtual ~IModuloServico() = default;
    virtual const char* Nome() const = 0;
    virtual void Parar() noexcept {}
};

using TFabricaModuloServico = std::function<std::shared_ptr<IModuloServico>()>;

// The usual factory: makes a T (which derives from IModuloServico), publishes it as the process's T
// and, once stopped, takes it down from the slot again.
template <class T, class... A>
TFabricaModuloServico ModuloPublicado(A... Argumentos) {
    return [=]() -> std::shared_ptr<IModuloServico> {
        struct TPublicado : IModuloServico {
            std::shared_ptr<T> modulo;
            const char* Nome() const override { return modulo->Nome(); }
            void Parar() noexcept override {
                modulo->Parar();
                if (TModuloProcesso<T>::Ler() == modulo) TModuloProcesso<T>::Definir(nullptr);
            }
        };
        auto publicado = std::make_shared<TPublicado>();
        publicado->modulo = std::make_shared<T>(Argumentos...);
        TModuloProcesso<T>::Definir(publicado->modulo);
        return publicado;
    };
}

}  // namespace vorn
