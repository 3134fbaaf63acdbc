/*
 * Implements the number-range voiding call on top of the NF-e web service frame. Clear fixes the
 * layout, status and file names and resets the answer, while the setters hold the request until
 * Executar runs. DefinirURL and DefinirServicoEAction choose the address and action from the
 * model, state and version. DefinirDadosMsg writes and signs the inutNFe message and keeps its ID,
 * which then names the saved files. TratarResposta reads the answer element, copies its fields
 * and, for status 102 or 563, builds and may save the processed document.
 */
#include "webservice/NFeInutilizacao.h"

#include <algorithm>

#include "engine/XmlText.h"
#include "messages/Exceptions.h"
#include "messages/InutNFe.h"
#include "messages/RetInutNFe.h"
#include "messages/TextFunctions.h"
#include "webservice/Texts.h"

namespace fiscal {

namespace texts = webservice_texts;

namespace {
constexpr const char* kCRLF = "\r\n";

// Names under which the authorities return the voiding answer, in the order they are tried.
const std::vector<std::string> kNomesResultado = {"nfeInutilizacaoNF2Result",
                                                  "nfeInutilizacaoNFResult", "nfeResultMsg"};

// Characters as the operator counts them: UTF-8 code points, not bytes.
std::size_t Caracteres(std::string_view texto) {
  return static_cast<std::size_t>(std::count_if(texto.begin(), texto.end(), [](char c) {
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx); "ação" is 6 bytes but 4
    // characters.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Builds "label: value " followed by CR LF; an empty value still yields its line.
std::string LinhaResumo(std::string_view label, const std::string& value) {
  std::string linha(label);
  linha += ": ";
  linha += value;
  linha += " ";
  linha += kCRLF;
  return linha;
}
}  // namespace

// Clear runs here, so a new object already carries the voiding layout, status, file names,
// environment and state.
TNFeInutilizacao::TNFeInutilizacao(TFiscalNFe& AOwner) : TNFeWebService(AOwner) { Clear(); }

void TNFeInutilizacao::Clear() {
  TNFeWebService::Clear();
  FPStatus = stNFeInutilizacao;
  FPLayout = LayNfeInutilizacao;
  FPArqEnv = "ped-inu";
  FPArqResp = "inu";
  FverAplic.clear();
  FxMotivo.clear();
  Fversao.clear();
  FProtocolo.clear();
  FXML_ProcInutNFe.clear();
  FcStat = 0;
  FdhRecbto = TDateTime();
  // Environment and state start from the configuration and are replaced by the answer's values
  // after a call.
  FTpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
  FcUF = FPConfiguracoesNFe.WebServices().UFCodigo();
}

void TNFeInutilizacao::SetJustificativa(const std::string& AValue) {
  const std::string trimmed(Trim(AValue));
  if (trimmed.empty()) Owner().GerarException(std::string(texts::kJustificativaVazia));
  // The length is counted in code points after trimming, so accented text is not over-counted.
  if (Caracteres(trimmed) < 15) Owner().GerarException(std::string(texts::kJustificativaCurta));
  FJustificativa = trimmed;
}

void TNFeInutilizacao::DefinirURL() {
  FPVersaoServico.clear();
  FPURL.clear();

  const std::string codigo = std::to_string(FModelo);
  bool ok = false;
  // An unknown model code raises with the code appended.
  const TpcnModeloDF modelo = CodeToModel(ok, codigo);
  if (!ok) throw EFiscalNFeException(std::string(texts::kModeloInvalido) + codigo);

  // The version comes from the configured document version rather than from a per-layout lookup.
  double versao = VersionToNumber(FPConfiguracoesNFe.Geral().VersaoDF());
  // The configured state always holds: contingency emission does not redirect the voiding.
  OwnerNFe().LerServicoDeParams(ModelToServicePrefix(modelo), FPConfiguracoesNFe.WebServices().UF(),
                                FPConfiguracoesNFe.WebServices().Ambiente(), "NfeInutilizacao",
                                versao, FPURL, FPServico, FPSoapAction);
  FPVersaoServico = FormatDecimal('.', "0.00", versao);
}

void TNFeInutilizacao::DefinirServicoEAction() {
  const std::string w = BaseWsdl();
  const auto& geral = FPConfiguracoesNFe.Geral();
  // For 4.00, table entries win for both service and action. In the one-state branch only the
  // service may come from the table and the action is always rebuilt. Every other case overwrites
  // both with NfeInutilizacao2, using the service as the action.
  if (geral.VersaoDF() == ve400) {
    if (FPServico.empty()) FPServico = w + "NFeInutilizacao4";
    if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeInutilizacaoNF";
  } else if (FPConfiguracoesNFe.WebServices().UFCodigo() == 29 && FModelo == 55 &&
             geral.VersaoDF() == ve310 && geral.FormaEmissao() == teNormal) {
    if (FPServico.empty()) FPServico = w + "NfeInutilizacao";
    FPSoapAction = FPServico + "/NfeInutilizacao";
  } else {
    FPServico = w + "NfeInutilizacao2";
    FPSoapAction = FPServico;
  }
}

void TNFeInutilizacao::DefinirDadosMsg() {
  TinutNFe inut;
  CopiarOpcoesGerador(inut.Gerador().Opcoes());
  inut.tpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
  inut.cUF = FPConfiguracoesNFe.WebServices().UFCodigo();
  inut.ano = FAno;
  inut.CNPJ = FCNPJ;
  inut.modelo = FModelo;
  inut.serie = FSerie;
  inut.nNFIni = FNumeroInicial;
  inut.nNFFin = FNumeroFinal;
  inut.xJust = FJustificativa;
  inut.Versao = FPVersaoServico;
  // Alerts of the writer are information only: the authority judges the request.
  inut.GerarXML();
  // The signed XML lands in FPDadosMsg. The ID is read after GerarXML, so GravarEnvio, which runs
  // next, already names the request file after it.
  AssinarDados(inut.Gerador().ArquivoFormatoXML(), "inutNFe", "infInut",
               std::string(texts::kFalhaAssinarInutilizacao));
  FID = inut.ID;
}

bool TNFeInutilizacao::TratarResposta() {
  // The result names are tried in the order of kNomesResultado against the raw reply.
  FPRetWS = ExtractFirstElementContent(kNomesResultado, FPRetornoWS, false, true);
  VerificarRetWS();

  TRetInutNFe ret;
  ret.Leitor().SetArquivo(ConvertXmlEntities(FPRetWS, true, true));
  // Without a status code there is no decision of the authority to report, and the operator
  // would see an error without words. A status read before a malformed later field still
  // counts: the answer element is kept whole in the files.
  if (!ret.LerXml() && ret.cStat == 0)
    throw EFiscalDFeException(std::string(texts::kRespostaIlegivel) + kCRLF + FPRetWS);

  Fversao = ret.versao;
  FTpAmb = ret.tpAmb;
  FverAplic = ret.verAplic;
  FcStat = ret.cStat;
  FxMotivo = ret.xMotivo;
  FcUF = ret.cUF;
  FdhRecbto = ret.dhRecbto;
  FProtocolo = ret.nProt;
  // The authority's reason doubles as the call's message.
  FPMsg = ret.xMotivo;

  if (FcStat == 102 || FcStat == 563) {
    // The signed request exactly as sent and the answer element as received, side by side.
    FXML_ProcInutNFe = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"" +
                       FPVersaoServico + "\" xmlns=\"" + Owner().GetNameSpaceURI() + "\">" +
                       FPDadosMsg + FPRetWS + "</ProcInutNFe>";
    auto& arquivos = FPConfiguracoesNFe.Arquivos();
    // The folder is split by CNPJ only when configured; FNomeArquivo is set even when saving is
    // off.
    const std::string pasta =
        arquivos.GetPathInu(arquivos.SepararPorCNPJ() ? FCNPJ : std::string(), "");
    const std::string nome = NomeBaseArquivos() + "-procInutNFe.xml";
    FNomeArquivo = PathWithDelimiter(pasta) + nome;
    if (arquivos.Salvar()) Owner().Gravar(nome, FXML_ProcInutNFe, pasta, true);
  }
  // Only 102 counts as success; 563 still gets its processed document but returns false.
  return FcStat == 102;
}

std::string TNFeInutilizacao::ResumoResposta() {
  return LinhaResumo(texts::kResumoVersaoLayout, Fversao) +
         LinhaResumo(texts::kResumoAmbiente, EnvironmentToCode(FTpAmb)) +
         LinhaResumo(texts::kResumoVersaoAplicativo, FverAplic) +
         LinhaResumo(texts::kResumoStatusCodigo, std::to_string(FcStat)) +
         LinhaResumo(texts::kResumoStatusDescricao, FxMotivo) +
         LinhaResumo(texts::kResumoUF, UFCodeToSigla(FcUF)) +
         LinhaResumo(texts::kResumoRecebimento,
                     FdhRecbto.IsZero() ? std::string() : DateTimeToDisplay("", FdhRecbto));
}

// The stem is the digits of the ID, so the request, answer and processed document files share it.
std::string TNFeInutilizacao::NomeBaseArquivos() { return std::string(Trim(KeepDigits(FID))); }

}  // namespace fiscal
