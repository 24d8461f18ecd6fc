// The request pipeline of the container: what runs around every call the transport hands to a
// server class. The hooks themselves are members of TServerPadrao (defined in
// PipelineRequisicao.cpp); this header holds the rules they apply.
//
//   login    HTTP Basic against the user list (UsuariosServidor.h), counted by the failed-login
//            throttle when credentials were sent; a throttled login is answered 429 with
//            Retry-After, unchecked
//   parse    administrative addresses ("DSADMIN", "DSMETADATA") refused to non-administrators
//            before anything runs; the method name normalised (NormalizarNomeMetodo); the
//            session's "ServerStarttime" set; while paused every method but PauseServer is
//            emptied (the transport then answers that it does not exist); the request and its
//            query parameters logged at level 1 (secret values as "***")
//   call     each method runs with its session as the thread's current session
//            (SessaoDaChamadaAtual)
//   trace    a session without roles is answered "Invalid login."; an administrative address
//            without the admin role 403; a command left in the session ("@command") goes to the
//            command queue; with closing after each call on, a session marked "@close" (or whose
//            call never reached its method, in single mode only a duplicate one) is terminated
//
// Errors: each hook logs its failure at level 0 ("DSUserAuthenticate Error: ", "ParseRequest
// Error: ", "HTTP Trace Error: " + message) and raises that text to the transport.
// Threads: the hooks run on the transport's request threads, many at once.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/ServerClass.h"
#include "platform/http/Session.h"

namespace vorn {

// The method name as the server classes know it ("Class.Method"): verb prefix removed, the
// administrative class prefixes removed, "T" put in front, and the standard class's other
// spellings (any case of TFacadePadrao, TPadrao) rewritten in the class part.
std::string NormalizarNomeMetodo(std::string_view Verbo, std::string NomeMetodo);

// The class with each of its methods running with the call's session as the current session of
// the thread.
http::ClassDef ComSessaoAtual(http::ClassDef Classe);
// The session of the method running on this thread; nullptr outside a method.
const http::Session* SessaoDaChamadaAtual();

}  // namespace vorn
