#pragma once
// What the workflow tests share: dialogs that record what the operator would see, and a program
// folder laid out as a shop's (settings file, schemas, trusted roots, certificate, address table).
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/OperatorDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fiscal::apptest {

// (caption, text) of one dialog.
using TDialogo = std::pair<std::string, std::string>;

class TDialogosGravados : public TDialogosOperador {
 public:
  void Mensagem(const std::string& Msg, const std::string& Cab) override {
    Dialogos.emplace_back(Cab, Msg);
  }
  bool Confirma(const std::string& Msg) override {
    Perguntas.push_back(Msg);
    return Resposta;
  }
  void MensagemEngine(const std::string& Msg) override { MensagensEngine.push_back(Msg); }
  void ExibeStatus(const std::string& lMensagem) override { Status.push_back(lMensagem); }

  bool Resposta = true;
  std::vector<TDialogo> Dialogos;
  std::vector<std::string> Perguntas;
  std::vector<std::string> MensagensEngine;
  std::vector<std::string> Status;
};

inline const std::string kCnpjTeste = "11222333000181";

// The settings of a working set-up: São Paulo, homologation, OpenSSL and libxml2 back-ends, the
// test PKI's certificate without password.
inline std::string ConfiguracaoValida(const std::filesystem::path& pasta) {
  return "[NFCe]\nCertificado=" + (pasta / "Certificados" / "client.pfx").string() +
         "\nTipoAbiente=1\nSSLLib=1\nCryptLib=1\nHttpLib=3\nXmlSignLig=4\nTimeOut=10000\n"
         "[EMITENTE]\nEmit_Cnpj=" +
         kCnpjTeste + "\nEmit_Estado=SP\n";
}

// Lays out `pasta` as the program's folder, with the voiding service of SP homologation at
// `urlInutilizacao`.
inline void PrepararPasta(const testsupport::TempDir& pasta, const std::string& urlInutilizacao) {
  namespace fs = std::filesystem;
  fs::copy(INUT_SOURCE_DIR "/data/Schemas", pasta / "Schemas", fs::copy_options::recursive);
  fs::create_directories(pasta / "CertificadosRaiz");
  fs::copy_file(testsupport::TestPkiFile("ca.pem"), pasta / "CertificadosRaiz" / "ca.pem");
  fs::create_directories(pasta / "Certificados");
  fs::copy_file(testsupport::TestPkiFile("client-nopass.pfx"),
                pasta / "Certificados" / "client.pfx");
  pasta.Write("FiscalNFeServicos.ini",
              "[NFCe_SP_H]\r\nNFeInutilizacao_4.00=" + urlInutilizacao + "\r\n");
  pasta.Write("Config_Corvane.Ini", ConfiguracaoValida(pasta.Path()));
}

}  // namespace fiscal::apptest
