/*
 * Reads the settings file into an INI document, keeps each value as text in the members and then
 * hands them to the engine. LeIniFile must run first, because ConfigurarEngine reads those member
 * texts. TransfereDados wraps ConfigurarEngine so that any conversion failure becomes a dialog and
 * a false result. It then records the save folder and checks the schema and save folders. Every
 * problem reaches the operator through TDialogosOperador; nothing is written back to the file.
 */
#include "app/ConfigCorvane.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "app/FuncoesGerais.h"
#include "app/OperatorDialogs.h"
#include "app/Texts.h"
#include "engine/FiscalNFe.h"
#include "engine/IniDocument.h"
#include "messages/CodeTables.h"
#include "messages/TextFunctions.h"

namespace fiscal {

namespace texts = app_texts;
namespace fs = std::filesystem;

namespace {

// Checked against the size the filesystem reports, so a larger file is refused before any byte is
// loaded into memory.
constexpr std::uintmax_t kTamanhoMaximo = 1024 * 1024;

std::string Texto(std::string_view v) { return std::string(v); }

// A settings value shorter than 3 characters stands for the folder beside the program.
std::string OuPastaPadrao(const std::string& valor, const std::string& padrao) {
  // For example, "" or "C:" gives `padrao`, while a three-character value such as "C:/" is kept as
  // it is.
  return valor.size() < 3 ? padrao : valor;
}

// The ordinal of a settings key, refused when outside its enumeration `0..maximo`, so that no
// value without a meaning reaches the engine.
int Ordinal(const std::string& chave, const std::string& valor, int maximo) {
  // TextoParaInteiro already raises EConversaoInvalida on a non-number, so both kinds of bad text
  // leave this function by exception. For example, with `maximo` 2 the text "3" is refused, and so
  // is "-1".
  const std::int32_t n = TextoParaInteiro(valor);
  if (n < 0 || n > maximo)
    throw EConversaoInvalida(Texto(texts::kValorInvalido) + chave + ": " + std::to_string(n));
  return n;
}

// Reads the settings file into `ini`. A missing file leaves `ini` empty (every key takes its
// default); a file that exists but is no settings text gives the reason to show.
std::optional<std::string> LerArquivo(const std::string& caminho, TIniDocument& ini) {
  // Emptied first, so no return path leaves earlier content in `ini`.
  ini.Clear();
  std::error_code ec;
  const fs::path arquivo(caminho);
  // The error_code overload returns false when the check itself fails, so an unreachable file is
  // treated like a missing one and every default applies.
  if (!fs::exists(arquivo, ec)) return std::nullopt;
  const std::string invalido = Texto(texts::kArquivoConfiguracaoInvalido) + caminho;
  const std::uintmax_t tamanho = fs::file_size(arquivo, ec);
  if (ec) return invalido + Texto(texts::kMotivoIlegivel);
  if (tamanho > kTamanhoMaximo) return invalido + Texto(texts::kMotivoGrande);
  std::ifstream in(arquivo, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(tamanho), '\0');
  // The buffer holds exactly the reported size, so a short read fails the read and is reported as
  // unreadable.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return invalido + Texto(texts::kMotivoIlegivel);
  // UTF-16 text carries NUL bytes; any other text never does.
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  // Only a file that starts with a UTF-16 byte-order mark may contain NUL bytes; any other file
  // with a NUL is refused as binary.
  if (!utf16 && bytes.find('\0') != std::string::npos)
    return invalido + Texto(texts::kMotivoBinario);
  ini.SetStrings(SplitTextLines(bytes));
  return std::nullopt;
}

}  // namespace

TConfigCorvane::TConfigCorvane(TFiscalNFe& FiscalNFe1, TDialogosOperador& dialogos,
                               std::string pastaBase)
    : FFiscalNFe(FiscalNFe1), FDialogos(dialogos), FPastaBase(std::move(pastaBase)) {
  // With the slash added, concatenations such as FPastaBase + "Certificados" form paths. An empty
  // base stays empty, so those paths are relative to the working directory.
  if (!FPastaBase.empty() && FPastaBase.back() != '/') FPastaBase += '/';
}

bool TConfigCorvane::LeIniFile(const std::string& /*TipoGravacao*/,
                               const std::string& /*lTipoArquivo*/) {
  // No settings key fills FSenha, so the password handed on to TransfereDados is empty.
  FSenha.clear();

  const std::string caminho = FPastaBase + Texto(texts::kArquivoConfiguracao);
  TIniDocument ini;
  // On a read error the method returns before any folder is made or member changed, so the members
  // keep the values of the previous reading.
  if (const auto erro = LerArquivo(caminho, ini)) {
    FDialogos.Mensagem(Texto(texts::kPrefixoErro) + *erro, Texto(texts::kCabParametrizacao));
    return false;
  }
  // Every key except the two issuer keys is read from the "NFCe" section.
  const auto nfce = [&ini](std::string_view chave, std::string_view padrao = {}) {
    return ini.ReadString("NFCe", chave, padrao);
  };

  // The default folder is made even when the settings name another certificate location.
  GarantePasta(FPastaBase + "Certificados");
  FCertificado = OuPastaPadrao(nfce("Certificado"), FPastaBase + "Certificados");

  // Keys are looked up exactly as spelled here ("TipoAbiente", and later "XmlSignLig"). The file
  // must use the same spelling, or the default is taken.
  FTipoAmbiente = nfce("TipoAbiente", "1");
  FProxyHost = nfce("Proxy_Host");
  FProxyPorta = nfce("Proxy_Porta");
  FProxyUsuario = nfce("Proxy_Usuario");
  FProxySenha = nfce("Proxy_Senha");

  GarantePasta(FPastaBase + "Schemas");
  FPastaSchemas = OuPastaPadrao(nfce("Pasta_Schemas"), FPastaBase + "Schemas");

  GarantePasta(FPastaBase + "XML");
  GarantePasta(FPastaBase + "XML/Contingencia");
  // The default save folder "XML/Cancelados" is not made here; TransfereDados creates it through
  // GarantePasta.
  FSalvaCancel = OuPastaPadrao(nfce("Salva_Cancel"), FPastaBase + "XML/Cancelados");

  FTimeOut = nfce("TimeOut", "3500");
  FAguardar = nfce("Aguardar", "2000");
  FTentativas = nfce("Tentativas", "3");
  FIntervalo = nfce("Intervalo", "2500");
  FFormaEmissao = nfce("FormaEmissao", "0");
  FModeloDF = nfce("ModeloDF", "1");
  FVersaoDF = nfce("VersaoDF", "3");
  // Compared as text, character by character: "10" and "2" both sort below "3".
  if (FVersaoDF < "3") FVersaoDF = "3";
  FSSLLib = nfce("SSLLib", "2");
  FCryptLib = nfce("CryptLib", "2");
  FHttpLib = nfce("HttpLib", "1");
  FXmlSignLib = nfce("XmlSignLig", "3");
  FSSLType = nfce("SSLType", "0");

  FCnpjLoja = ini.ReadString("EMITENTE", "Emit_Cnpj");
  FUFLoja = ini.ReadString("EMITENTE", "Emit_Estado");
  FNumSerieCertificado = nfce("NumSerieCertificado");

  return TransfereDados(FCertificado, FSenha, FNumSerieCertificado, FUFLoja, FFiscalNFe);
}

bool TConfigCorvane::TransfereDados(const std::string& lpathnfe, const std::string& lSenha,
                                    const std::string& lNumSerie, const std::string& lUF,
                                    TFiscalNFe& FiscalNFe1) {
  bool resultado = true;
  try {
    // Any std::exception stops the configuration at the first value that cannot be used. Values
    // already set stay in the engine, and the folder checks below still run.
    ConfigurarEngine(lpathnfe, lSenha, lNumSerie, lUF, FiscalNFe1);
  } catch (const std::exception& e) {
    resultado = false;
    FDialogos.Mensagem(Texto(texts::kPrefixoErro) + std::string(Trim(e.what())),
                       Texto(texts::kCabParametrizacao));
  }

  // Recorded even after a failed configuration, so ApagarSoap still knows which folder to clean.
  FPathSalvar = FSalvaCancel;

  const std::string cab(texts::kCabDadosParametrizacao);
  // Both checks run whatever happened before, so the operator sees every problem in one pass. Each
  // failing check adds two dialogs.
  if (!PastaExiste(FPastaSchemas)) {
    resultado = false;
    FDialogos.Mensagem(Texto(texts::kSchemasNaoEncontrada) + FPastaSchemas, cab);
    FDialogos.Mensagem(Texto(texts::kCrieSchemas), cab);
  }
  if (!GarantePasta(FSalvaCancel)) {
    resultado = false;
    FDialogos.Mensagem(Texto(texts::kPastaSalvar) + FSalvaCancel, cab);
    FDialogos.Mensagem(Texto(texts::kCriePastaSalvar), cab);
  }
  return resultado;
}

void TConfigCorvane::ConfigurarEngine(const std::string& lpathnfe, const std::string& lSenha,
                                      const std::string& lNumSerie, const std::string& lUF,
                                      TFiscalNFe& FiscalNFe1) {
  TConfiguracoesNFe& cfg = FiscalNFe1.Configuracoes();

  auto& certificados = cfg.Certificados();
  certificados.SetArquivoPFX(lpathnfe);
  certificados.SetSenha(lSenha);
  certificados.SetNumeroSerie(lNumSerie);
  FiscalNFe1.SSL().DescarregarCertificado();

  // The family first; the three selectors then decide.
  auto& geral = cfg.Geral();
  // Each upper bound is the last enumerator the engine accepts. The checked ordinal is then cast
  // straight to the enumeration.
  geral.SetSSLLib(static_cast<TSSLLib>(Ordinal("SSLLib", FSSLLib, libCustom)));
  geral.SetSSLCryptLib(static_cast<TSSLCryptLib>(Ordinal("CryptLib", FCryptLib, cryWinCrypt)));
  geral.SetSSLHttpLib(static_cast<TSSLHttpLib>(Ordinal("HttpLib", FHttpLib, httpIndy)));
  geral.SetSSLXmlSignLib(
      static_cast<TSSLXmlSignLib>(Ordinal("XmlSignLig", FXmlSignLib, xsLibXml2)));

  geral.SetAtualizarXMLCancelado(ValorLogico(true));
  geral.SetExibirErroSchema(ValorLogico(true));
  geral.SetRetirarAcentos(ValorLogico(true));
  geral.SetSalvar(ValorLogico(true));
  geral.SetFormaEmissao(
      static_cast<TpcnTipoEmissao>(Ordinal("FormaEmissao", FFormaEmissao, teOffLine)));
  geral.SetModeloDF(static_cast<TpcnModeloDF>(Ordinal("ModeloDF", FModeloDF, moNFCe)));
  geral.SetVersaoDF(static_cast<TpcnVersaoDF>(Ordinal("VersaoDF", FVersaoDF, ve400)));
  geral.SetIdCSC("");
  geral.SetCSC("");
  geral.SetSalvar(ValorLogico(true));

  auto& ws = cfg.WebServices();
  ws.SetUF(lUF);
  // 0 selects production, 1 homologation: the value plus one is the environment's code.
  bool ambienteOk = false;
  // Widened to 64 bits so that adding one cannot overflow. For example, "1" becomes code "2". A
  // non-numeric text raises; a code CodeToEnvironment does not recognise leaves ambienteOk false,
  // and production is chosen.
  const TpcnTipoAmbiente ambiente = CodeToEnvironment(
      ambienteOk, std::to_string(std::int64_t{TextoParaInteiro(FTipoAmbiente)} + 1));
  ws.SetAmbiente(ambienteOk ? ambiente : taProducao);
  ws.SetVisualizar(ValorLogico(true));
  ws.SetSalvar(ValorLogico(false));
  ws.SetAjustaAguardaConsultaRet(ValorLogico(false));

  std::int32_t timeOut = TextoParaInteiro(FTimeOut);
  // With the default "3500", the floor raises the timeout to 5000, so a value below 5000 never
  // reaches the engine.
  if (timeOut < 5000) timeOut = 5000;
  ws.SetTimeOut(timeOut);
  std::int32_t aguardar = TextoParaInteiro(FAguardar);
  // A value below 1000 is replaced by 2000, not raised to 1000; for example, "500" gives 2000.
  if (aguardar < 1000) aguardar = 2000;
  ws.SetAguardarConsultaRet(static_cast<std::uint32_t>(aguardar));
  std::int32_t tentativas = TextoParaInteiro(FTentativas);
  // Zero or a negative count is replaced by 5, although the key's default is "3".
  if (tentativas <= 0) tentativas = 5;
  ws.SetTentativas(tentativas);
  std::int32_t intervalo = TextoParaInteiro(FIntervalo);
  // Below 1000 becomes 3000; the default "2500" passes unchanged.
  if (intervalo < 1000) intervalo = 3000;
  ws.SetIntervaloTentativas(static_cast<std::uint32_t>(intervalo));
  ws.SetProxyHost(FProxyHost);
  ws.SetProxyPort(FProxyPorta);
  ws.SetProxyUser(FProxyUsuario);
  ws.SetProxyPass(FProxySenha);

  // Straight to the facade: the TLS version is not kept by the configuration.
  FiscalNFe1.SSL().SetSSLType(static_cast<TSSLType>(Ordinal("SSLType", FSSLType, LT_SSHv2)));

  auto& arquivos = cfg.Arquivos();
  arquivos.SetSalvar(ValorLogico(true));
  arquivos.SetEmissaoPathNFe(ValorLogico(true));
  arquivos.SetSalvarEvento(ValorLogico(true));
  arquivos.SetSepararPorMes(ValorLogico(false));
  arquivos.SetAdicionarLiteral(ValorLogico(false));
  arquivos.SetSepararPorCNPJ(ValorLogico(false));
  arquivos.SetSepararPorModelo(ValorLogico(false));
  // The save, NFe, voiding and event paths all point at the same folder as the one ApagarSoap
  // cleans.
  arquivos.SetPathSalvar(FSalvaCancel);
  arquivos.SetPathSchemas(FPastaSchemas);
  arquivos.SetPathNFe(FSalvaCancel);
  arquivos.SetPathInu(FSalvaCancel);
  arquivos.SetPathEvento(FSalvaCancel);
}

}  // namespace fiscal
