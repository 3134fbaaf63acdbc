// One whole voiding (Inutiliza: request written, signed, posted over TLS with the client
// certificate, answer read, five files saved) against the local authority simulator, with a warm
// engine (certificate loaded once), next to the same exchange done by the curl command with the
// same client certificate and an envelope already signed. The simulator runs without its own
// schema check so that both sides pay the same, small, server time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FiscalNFe.h"
#include "messages/DateTime.h"
#include "security/HttpCurl.h"
#include "webservice/NFeInutilizacao.h"
#include "webservice/WebServices.h"

// Declared here because POSIX requires it, so that posix_spawn passes the benchmark's own
// environment to its children, including the no_proxy variables that Ambiente sets.
extern char** environ;

namespace fiscal {
namespace {

namespace fs = std::filesystem;

// INUT_TEST_PKI_DIR comes from the build. It names the folder holding the test CA, the server and
// client PEM files, client.pfx and its password file.
const std::string kPki = INUT_TEST_PKI_DIR;
const std::string kCNPJ = "11222333000181";
const std::string kJustificativa = "Numeracao pulada por falha no sistema";

// Reads the whole file as bytes. A missing or unreadable file gives an empty string, not an error.
std::string Ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates the file and writes it. A failed write is not reported.
void Gravar(const fs::path& arquivo, const std::string& conteudo) {
  std::ofstream(arquivo, std::ios::binary) << conteudo;
}

// The pointers point into the strings of `args`, so `args` must outlive the result and must not be
// changed meanwhile. The trailing nullptr ends the list, as the exec family requires.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program to its end with its output thrown away; its exit status.
int Executar(std::vector<std::string> args) {
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // stdout and stderr go to /dev/null so the child's output does not mix with the benchmark
  // report.
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  auto argv = Argv(args);
  // posix_spawnp searches PATH for argv[0] (for example "curl") and returns an error number rather
  // than setting errno. A failed spawn and a child killed by a signal both give -1.
  const int erro = posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  if (erro != 0) return -1;
  int estado = 0;
  waitpid(pid, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// The simulator as a child process for the life of the object.
class Simulador {
 public:
  // Spawns the simulator with its stdout on a pipe, then reads its first line to learn the port it
  // listens on.
  Simulador() {
    int fds[2];
    // Both ends are close-on-exec so they do not leak into later children such as curl. The
    // adddup2 below puts the write end on the child's fd 1, which is not close-on-exec.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, fds[1], 1);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"/usr/bin/python3",
                                     INUT_SOURCE_DIR "/tools/sefaz-sim/sefaz_sim.py",
                                     "--cert",
                                     kPki + "/server.pem",
                                     "--key",
                                     kPki + "/server.key",
                                     "--ca",
                                     kPki + "/ca.pem",
                                     "--no-schema"};
    auto argv = Argv(args);
    const int erro = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    // The parent closes its copy of the write end so that read returns 0 when the child exits,
    // instead of blocking.
    close(fds[1]);
    saida_ = fds[0];
    // pid_ goes back to -1 so that Encerrar only closes the pipe, with no kill or wait on a child
    // that does not exist.
    if (erro != 0) {
      pid_ = -1;
      Encerrar();
      throw std::runtime_error("the simulator could not be started");
    }

    // "PORT <n>" once it listens; at most 20 s.
    std::string linha;
    pollfd p{saida_, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error, and either ends the loop. A read of 0 (the child
    // closed stdout) also ends it.
    while (linha.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
      char buf[256];
      const auto n = read(saida_, buf, sizeof buf);
      if (n <= 0) break;
      linha.append(buf, static_cast<std::size_t>(n));
    }
    // rfind at position 0 is a prefix test. For "PORT 43211\n", substr(5) is "43211\n" and stoi
    // stops at the newline, giving 43211.
    if (linha.rfind("PORT ", 0) != 0) {
      Encerrar();
      throw std::runtime_error("the simulator did not start");
    }
    porta_ = std::stoi(linha.substr(5));
  }
  ~Simulador() { Encerrar(); }
  Simulador(const Simulador&) = delete;
  Simulador& operator=(const Simulador&) = delete;

  // The path is the same one written into the service INI, so the engine and curl post to the same
  // endpoint.
  std::string Url() const {
    return "https://127.0.0.1:" + std::to_string(porta_) + "/ws/NFeInutilizacao4";
  }

 private:
  // SIGTERM, then waitpid reaps the child so that no zombie remains.
  void Encerrar() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(saida_);
  }

  pid_t pid_ = -1;
  int saida_ = -1;
  int porta_ = 0;
};

// A fresh folder under /tmp, removed with its content.
struct PastaTemporaria {
  PastaTemporaria() {
    // mkdtemp replaces the XXXXXX in place, so the array must be writable. The folder is created
    // with owner-only access.
    char modelo[] = "/tmp/inut-bench-XXXXXX";
    if (!mkdtemp(modelo)) throw std::runtime_error("no temporary folder");
    caminho = modelo;
  }
  ~PastaTemporaria() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(caminho, ec);
  }
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
  fs::path caminho;
};

// Everything both benchmarks share, made once.
struct Ambiente {
  // Members are built in declaration order: folder, simulator, engine. So the folder exists before
  // anything is written into it, and the simulator's URL exists before the INI is written.
  // Destruction runs in the reverse order.
  Ambiente() {
    // A proxy from the environment would otherwise be used for the loopback address by curl-based
    // HTTP.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    fs::create_directories(pasta / "raizes");
    // Only the test CA is in the root folder, so the engine trusts the simulator's server
    // certificate.
    fs::copy_file(kPki + "/ca.pem", pasta / "raizes" / "ca.pem");
    TDFeHttpCurl::SetPastaCertificadosRaiz((pasta / "raizes").string());
    // Maps the voiding service to the simulator. The section name is written to match the NFCe
    // model, SP state and homologation environment set below.
    Gravar(pasta / "FiscalNFeServicos.ini",
           "[NFCe_SP_H]\nNfeInutilizacao_4.00=" + sim.Url() + "\n");

    auto& conf = nfe.Configuracoes();
    conf.Geral().SetModeloDF(moNFCe);
    conf.Geral().SetSSLCryptLib(cryOpenSSL);
    conf.Geral().SetSSLHttpLib(httpOpenSSL);
    conf.Geral().SetSSLXmlSignLib(xsLibXml2);
    conf.Certificados().SetArquivoPFX(kPki + "/client.pfx");
    conf.Certificados().SetSenha(Ler(kPki + "/pfx-password.txt"));
    conf.WebServices().SetUF("SP");
    conf.WebServices().SetAmbiente(taHomologacao);
    conf.WebServices().SetSalvar(true);
    conf.WebServices().SetTimeOut(10000);
    conf.Arquivos().SetPathSalvar((pasta / "Docs").string());
    conf.Arquivos().SetPathSchemas(INUT_SOURCE_DIR "/data/Schemas");
    conf.Arquivos().SetIniServicos((pasta / "FiscalNFeServicos.ini").string());

    // Warm-up: loads the certificate and the address table, and gives curl its signed envelope.
    Inutilizar();
    Gravar(pasta / "envelope.xml", nfe.WebServices().Inutilizacao().EnvelopeSoap());
  }
  ~Ambiente() { TDFeHttpCurl::SetPastaCertificadosRaiz(""); }

  // numero is incremented before the call, so each call voids a new single-number range [n, n] for
  // model 65, series 1, in the current year.
  void Inutilizar() {
    ++numero;
    nfe.WebServices().Inutiliza(kCNPJ, kJustificativa, TDateTime::Now().Decode().year, 65, 1,
                                numero, numero);
  }

  PastaTemporaria temporaria;
  // A reference into `temporaria`. It is valid because `temporaria` is declared, and so built,
  // first.
  const fs::path& pasta = temporaria.caminho;
  Simulador sim;
  TFiscalNFe nfe;
  int numero = 0;
};

// Made at the first benchmark; null, with the reason reported, when it cannot be.
Ambiente* Compartilhado(benchmark::State& state) {
  // Function-local statics: one Ambiente is shared by every benchmark in the run. The error text
  // is kept so that a failed setup is not retried, and each benchmark is skipped with the same
  // reason.
  static std::unique_ptr<Ambiente> ambiente;
  static std::string erro;
  if (!ambiente && erro.empty()) {
    try {
      if (!fs::exists(kPki + "/client.pfx"))
        throw std::runtime_error("test PKI missing in " + kPki +
                                 ": build the test_pki target or run tests/pki/make-test-pki.sh");
      ambiente = std::make_unique<Ambiente>();
    } catch (const std::exception& e) {
      erro = e.what();
    }
  }
  if (!ambiente) state.SkipWithError(erro.c_str());
  return ambiente.get();
}

void BM_InutilizaMotor(benchmark::State& state) {
  Ambiente* a = Compartilhado(state);
  if (!a) return;
  // Each iteration is one full exchange: sign, post over TLS, read the answer and save the files.
  for (auto _ : state) a->Inutilizar();
}
BENCHMARK(BM_InutilizaMotor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same call with the authority's answer handed back by the OnTransmit hook: the engine's own
// share (request, signature, files, answer reading) without TLS and network.
void BM_InutilizaSemRede(benchmark::State& state) {
  Ambiente* a = Compartilhado(state);
  if (!a) return;
  // Copies the answer of the last real exchange, which comes from the warm-up or an earlier
  // benchmark, to replay it.
  const std::string resposta = a->nfe.WebServices().Inutilizacao().RetornoWS();
  // The hook captures `resposta` by reference. It is cleared before `resposta` goes out of scope.
  a->nfe.SetOnTransmit([&](const std::string&, const std::string&, const std::string&,
                           const std::string&, std::string& r, int& http, int& interno) {
    r = resposta;
    http = 200;
    interno = 0;
  });
  for (auto _ : state) a->Inutilizar();
  // Restoring the null hook sends later calls back over the network.
  a->nfe.SetOnTransmit(nullptr);
}
BENCHMARK(BM_InutilizaSemRede)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InutilizaCurl(benchmark::State& state) {
  Ambiente* a = Compartilhado(state);
  if (!a) return;
  const std::string action =
      "http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4/nfeInutilizacaoNF";
  // Uses the same client key pair in PEM form and the same CA as the engine. --fail turns an HTTP
  // error into a nonzero exit.
  const std::vector<std::string> args = {"curl",
                                         "--silent",
                                         "--show-error",
                                         "--fail",
                                         "--http1.1",
                                         "--cert",
                                         kPki + "/client.pem",
                                         "--key",
                                         kPki + "/client.key",
                                         "--cacert",
                                         kPki + "/ca.pem",
                                         "-H",
                                         "Content-Type: application/soap+xml; charset=utf-8",
                                         "-H",
                                         "SOAPAction: \"" + action + "\"",
                                         "--data-binary",
                                         "@" + (a->pasta / "envelope.xml").string(),
                                         "-o",
                                         "/dev/null",
                                         a->sim.Url()};
  for (auto _ : state) {
    // Each iteration spawns a new curl, so process start-up is part of the measured time.
    if (Executar(args) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_InutilizaCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace fiscal

BENCHMARK_MAIN();
