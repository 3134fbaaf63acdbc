/*
 * Runs the voiding of one invoice number. AssinaEEnvia asks for confirmation, clears the results
 * and reads the settings through TConfigCorvane. AnulaNumeracao then converts the texts, calls the
 * engine and copies its answer into the four result texts before deleting the exchange files.
 * MontarPedido follows the same call with a transport hook that stops it right after signing, so
 * the request can be returned without being sent. The constructor wires the engine's status and
 * message callbacks to the dialogs, and any failure becomes an "ERR." text in pMotivo.
 */
#include "app/InutilizacaoWorkflow.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/FuncoesGerais.h"
#include "app/OperatorDialogs.h"
#include "app/Texts.h"
#include "messages/TextFunctions.h"
#include "security/HttpCurl.h"
#include "webservice/NFeInutilizacao.h"
#include "webservice/WebServices.h"

namespace fiscal {

namespace texts = app_texts;
namespace fs = std::filesystem;

namespace {

// The protocol is cut to this many characters after each voiding.
constexpr std::size_t kTamanhoProtocolo = 15;

// The first `n` characters (UTF-8 code points) of `texto`.
std::string Primeiros(const std::string& texto, std::size_t n) {
  std::size_t i = 0;
  // Each turn steps past one lead byte and its 10xxxxxx continuation bytes. For example, "ação"
  // with n 2 stops after "aç", at byte 3.
  for (std::size_t contados = 0; i < texto.size() && contados < n; ++contados) {
    ++i;
    while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
  }
  return texto.substr(0, i);
}

bool NomeDeArquivoDeTroca(const std::string& nome) {
  const std::string upper = AsciiUpper(nome);
  // Substring tests on the upper-cased name. For example, "ped-inu.xml" matches through "-INU",
  // and any name containing "1-" matches as well.
  for (const char* marca : {"SOAP", "-INU", "1-", "-PROC"})
    if (upper.find(marca) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string TextoDoStatus(TStatusFiscalNFe status) {
  switch (status) {
    case stNFeStatusServico:
      return std::string(texts::kStatusServico);
    case stNFeRecepcao:
      return std::string(texts::kStatusRecepcao);
    case stNFeRetRecepcao:
      return std::string(texts::kStatusRetRecepcao);
    case stNFeCancelamento:
      return std::string(texts::kStatusCancelamento);
    case stNFeInutilizacao:
      return std::string(texts::kStatusInutilizacao);
    case stNFeRecibo:
      return std::string(texts::kStatusRecibo);
    case stNFeCadastro:
      return std::string(texts::kStatusCadastro);
    case stNFeEmail:
      return std::string(texts::kStatusEmail);
    case stNFeCCe:
      return std::string(texts::kStatusCCe);
    case stNFeEvento:
      return std::string(texts::kStatusEvento);
    // Empty, so the status callback leaves the status line as it is.
    default:
      return {};
  }
}

std::string MensagemDeFalha(std::string_view mensagem) {
  std::string_view t = Trim(mensagem);
  if (const std::size_t a = t.find(texts::kMarcaRejeicao); a != std::string_view::npos) {
    // For example, "  Rejeicao: X [det]" gives "ERR.Rejeicao: X ". A "[" anywhere before the
    // marker gives just "ERR.", and with no "[" the whole trimmed text is kept.
    if (const std::size_t b = t.find('['); b != std::string_view::npos)
      t = b < a ? std::string_view() : t.substr(a, b - a);
  }
  return std::string(texts::kPrefixoFalha) + std::string(t);
}

std::string FormatarRecebimento(TDateTime dhRecbto) {
  if (dhRecbto.IsZero()) return {};
  std::string texto = DateTimeToDisplay("dd/mm/yyyy", dhRecbto);
  const TDateTime::Fields f = dhRecbto.Decode();
  // The time is appended only when some field below the day is non-zero.
  if (f.hour != 0 || f.minute != 0 || f.second != 0 || f.millisecond != 0)
    texto += " " + DateTimeToDisplay("hh:nn:ss", dhRecbto);
  return texto;
}

TInutilizacaoWorkflow::TInutilizacaoWorkflow(TDialogosOperador& dialogos,
                                             const std::string& pastaBase)
    : FDialogos(dialogos), FFiscalNFe(std::make_unique<TFiscalNFe>()) {
  // FConfig holds a reference to *FFiscalNFe. Because FFiscalNFe is declared earlier, it is built
  // first and destroyed last.
  FConfig = std::make_unique<TConfigCorvane>(*FFiscalNFe, dialogos, pastaBase);
  const std::string& pasta = FConfig->PastaBase();
  FFiscalNFe->Configuracoes().Arquivos().SetIniServicos(
      pasta + FFiscalNFe->Configuracoes().WebServices().ResourceName() + ".ini");
  // Set through the class rather than this instance.
  TDFeHttpCurl::SetPastaCertificadosRaiz(pasta + "CertificadosRaiz");

  FFiscalNFe->SetOnStatusChange([this](TFiscalDFe&) {
    if (std::string texto = TextoDoStatus(FFiscalNFe->Status()); !texto.empty())
      FDialogos.ExibeStatus(texto);
  });
  FFiscalNFe->WebServices().SetOnExibirMensagem(
      [this](const std::string& Msg) { FDialogos.MensagemEngine(Msg); });
}

TInutilizacaoWorkflow::~TInutilizacaoWorkflow() = default;

void TInutilizacaoWorkflow::LimparResultados() {
  FStatus.clear();
  FMotivo.clear();
  FProtocolo.clear();
  FdhRecbto.clear();
  FEngineRetornou = false;
}

TInutilizacaoWorkflow::TResultado TInutilizacaoWorkflow::AssinaEEnvia(const std::string& nota,
                                                                      const std::string& serie,
                                                                      const std::string& ano) {
  // A refusal returns before the results are cleared, so the previous outcome is still shown.
  if (!FDialogos.Confirma(std::string(texts::kConfirmaAnular))) return TResultado::Recusado;
  LimparResultados();

  if (!LerConfiguracoes()) return TResultado::SemConfiguracao;

  // The same number is passed as initial and final, so exactly one number is voided. Protocol,
  // state and CNPJ are passed empty.
  AnulaNumeracao(nota, nota, std::string(texts::kJustificativa), {}, ano, {}, {}, serie);
  FProtocolo = Primeiros(FProtocolo, kTamanhoProtocolo);
  FDialogos.Mensagem(std::string(texts::kPressioneEnter), std::string(texts::kCabInutilizacao));
  return TResultado::Concluido;
}

bool TInutilizacaoWorkflow::LerConfiguracoes() {
  if (FConfig->LeIniFile()) return true;
  const std::string cab(texts::kCabLendoConfiguracoes);
  FDialogos.Mensagem(std::string(texts::kNaoFoiPossivelLer), cab);
  FDialogos.Mensagem(std::string(texts::kTenteNovamente), cab);
  return false;
}

void TInutilizacaoWorkflow::Inutilizar(const std::string& NumeroInicial,
                                       const std::string& NumeroFinal,
                                       const std::string& lDescricao, const std::string& cAno,
                                       const std::string& pSerie) {
  // All texts are converted before the engine is called, so a bad number raises before anything is
  // built or sent.
  const int ano = TextoParaInteiro(cAno);
  const int modelo = TextoParaInteiro(texts::kModeloNFCe);
  const int serie = TextoParaInteiro(pSerie);
  const int inicial = TextoParaInteiro(NumeroInicial);
  const int final = TextoParaInteiro(NumeroFinal);
  FFiscalNFe->WebServices().Inutiliza(FConfig->Publico_CNPJ_Loja(), lDescricao, ano, modelo, serie,
                                      inicial, final);
}

void TInutilizacaoWorkflow::AnulaNumeracao(
    const std::string& NumeroInicial, const std::string& NumeroFinal, const std::string& lDescricao,
    const std::string& /*cProtocolo*/, const std::string& cAno, const std::string& /*cUF*/,
    const std::string& /*lCnpj*/, const std::string& pSerie) {
  // Reset first, so an exception leaves it false.
  FEngineRetornou = false;
  try {
    Inutilizar(NumeroInicial, NumeroFinal, lDescricao, cAno, pSerie);
  } catch (const std::exception& e) {
    FMotivo = MensagemDeFalha(e.what());
    // On failure only pMotivo changes here; the other texts keep whatever they held before the
    // call.
    return;
  }
  const TNFeInutilizacao& inut = FFiscalNFe->WebServices().Inutilizacao();
  FStatus = std::to_string(inut.cStat());
  FMotivo = inut.xMotivo();
  FdhRecbto = FormatarRecebimento(inut.dhRecbto());
  FProtocolo = inut.Protocolo();
  FEngineRetornou = true;
  // Exchange files are deleted only after the engine returned normally.
  ApagarSoap();
}

std::optional<std::string> TInutilizacaoWorkflow::MontarPedido(const std::string& nota,
                                                               const std::string& serie,
                                                               const std::string& ano) {
  LimparResultados();
  // The transport is replaced by one that keeps the envelope and reports a failed exchange, so
  // the call stops right after the request was built and signed; nothing is saved on the way.
  bool montado = false;
  FFiscalNFe->SetOnTransmit([&montado](const std::string&, const std::string&, const std::string&,
                                       const std::string&, std::string&, int&,
                                       int& InternalErrorCode) {
    // Set only when the transport is reached. The catch below uses it to tell a halt after signing
    // apart from a failure while building the request.
    montado = true;
    InternalErrorCode = -1;
  });
  auto& geral = FFiscalNFe->Configuracoes().Geral();
  auto& ws = FFiscalNFe->Configuracoes().WebServices();
  // The current save flags are kept and put back afterwards, so building a request leaves the
  // configuration as the settings made it.
  const bool salvar = geral.Salvar();
  const bool salvarSoap = ws.Salvar();
  geral.SetSalvar(false);
  ws.SetSalvar(false);

  std::optional<std::string> pedido;
  try {
    Inutilizar(nota, nota, std::string(texts::kJustificativa), ano, serie);
  } catch (const std::exception& e) {
    if (montado)
      pedido = FFiscalNFe->WebServices().Inutilizacao().DadosMsg();
    else
      FMotivo = MensagemDeFalha(e.what());
  }

  geral.SetSalvar(salvar);
  ws.SetSalvar(salvarSoap);
  // The hook is removed so the next AnulaNumeracao uses the normal transport.
  FFiscalNFe->SetOnTransmit(nullptr);
  return pedido;
}

void TInutilizacaoWorkflow::ApagarSoap() {
  const std::string& pasta = FConfig->Public_PathSalvar();
  // Empty until TransfereDados has recorded a folder, and then nothing is deleted.
  if (pasta.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(fs::path(pasta), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& caminho = it->path();
    if (!NomeDeArquivoDeTroca(caminho.filename().string())) continue;
    std::error_code ignorado;
    // symlink_status does not follow links, so a link to a folder is removed as a link and its
    // target is left alone, while real sub-folders are skipped.
    if (fs::is_directory(fs::symlink_status(caminho, ignorado))) continue;
    fs::remove(caminho, ignorado);
  }
}

}  // namespace fiscal
