/*
 * Builds and reads the number-range voiding request. GerarXML composes ID from the fields and
 * writes inutNFe and infInut through the writer, raising alerts for bad content. It then appends
 * the signature's XML when a URI is set. LerXMLFromString fills the request fields and signature
 * through FLeitor, reads the answer part with a separate TRetInutNFe and copies it into
 * FRetInutNFe.
 */
#include "messages/InutNFe.h"

#include "messages/Texts.h"

namespace fiscal {
namespace {

namespace txt = messages_texts;

constexpr std::string_view kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";
// "ID" plus 2+2+14+2+3+9+9 = 41 digits; a CNPJ with fewer than 14 digits makes ID shorter and
// raises the alert.
constexpr std::size_t kTamanhoID = 43;

}  // namespace

bool TinutNFe::GerarXML() {
  // Padding first makes both year forms work: 2024 gives "2024" and 24 gives "0024", and both keep
  // "24" below.
  const std::string ano4 = IntToZeroPadded(ano, 4);
  // Worked example: cUF 35, ano 2024, a 14-digit CNPJ, mod 55, serie 1, range 10..20 gives
  // "ID3524" + CNPJ + "55" + "001" + "000000010" + "000000020".
  ID = "ID" + IntToZeroPadded(cUF, 2) + ano4.substr(ano4.size() - 2) + KeepDigits(CNPJ) +
       IntToZeroPadded(modelo, 2) + IntToZeroPadded(serie, 3) + IntToZeroPadded(nNFIni, 9) +
       IntToZeroPadded(nNFFin, 9);

  TGerador& g = FGerador;
  g.SetArquivoFormatoXML({});
  g.wGrupo("inutNFe xmlns=\"" + std::string(kNFeNamespace) + "\" versao=\"" + Versao + "\"");
  g.wGrupo("infInut Id=\"" + ID + "\"");
  if (ID.size() < kTamanhoID) g.wAlerta("DP04", "ID", "", txt::kAlertInutIdInvalid);

  g.wCampo(tcStr, "DP05", "tpAmb", 1, 1, 1, EnvironmentToCode(tpAmb), "Identificação do Ambiente");
  g.wCampo(tcStr, "DP06", "xServ", 10, 10, 1, "INUTILIZAR", "Descrição do serviço");
  g.wCampo(tcInt, "DP07", "cUF", 2, 2, 1, cUF, "Código do UF (Unidade da Federação)");
  if (!IsValidUFCode(cUF)) {
    g.wAlerta("DP07", "cUF", "Código do UF (Unidade da Federação)", txt::kAlertInvalidContent);
  }
  // ID already holds the two-digit year, so this only shapes the ano field: 2024 is written as 24.
  if (ano > 2000) ano -= 2000;
  g.wCampo(tcInt, "DP08", "ano", 2, 2, 1, ano, "Ano");
  g.wCampo(tcStr, "DP09", "CNPJ", 14, 14, 1, KeepDigits(CNPJ), "CNPJ(MF)");
  if (!IsValidCNPJ(CNPJ)) g.wAlerta("DP09", "CNPJ", "CNPJ(MF)", txt::kAlertInvalidContent);
  g.wCampo(tcInt, "DP10", "mod", 2, 2, 1, modelo, "Modelo");
  g.wCampo(tcInt, "DP11", "serie", 1, 3, 1, serie, "Série do Documento Fiscal");
  g.wCampo(tcInt, "DP12", "nNFIni", 1, 9, 1, nNFIni, "Numero inicial");
  g.wCampo(tcInt, "DP13", "nNFFin", 1, 9, 1, nNFFin, "Numero final");
  if (nNFFin < nNFIni) {
    g.wAlerta("DP13", "nNFFin", "Numero final", txt::kAlertInutFinalBeforeInitial);
  }
  // Filtered and escaped here, so the writer takes it as it is and every special character is
  // escaped exactly once.
  const TGeradorOpcoes& o = g.Opcoes();
  const std::string justificativa =
      FilterXmlText(o.RetirarEspacos, xJust, o.RetirarAcentos, true, ";");
  // Length range 15..255; the text was escaped above, so the writer must not escape it again.
  g.wCampo(tcStr, "CP14", "xJust", 15, 255, 1, justificativa, "Justificativa", false);
  g.wGrupo("/infInut");

  // The Signature goes after infInut closes and inside inutNFe, only when a URI is set, for
  // example after reading a signed file.
  if (!FSignature.URI.empty()) {
    // The indentation options are copied so the nested signature text matches the surrounding
    // layout.
    FSignature.Gerador().Opcoes().IdentarXML = o.IdentarXML;
    FSignature.Gerador().Opcoes().NivelIdentacao = o.NivelIdentacao;
    FSignature.GerarXML();
    g.wTexto(FSignature.Gerador().ArquivoFormatoXML());
  }
  g.wGrupo("/inutNFe");
  return g.ListaDeAlertas().empty();
}

bool TinutNFe::LerXML(const std::string& caminhoArquivo) {
  TLeitor arquivo;
  arquivo.CarregarArquivo(caminhoArquivo);
  return LerXMLFromString(arquivo.Arquivo());
}

bool TinutNFe::LerXMLFromString(const std::string& axml) {
  const std::string texto = DecodeUtf8OrAnsi(axml);
  FLeitor.SetArquivo(texto);
  // Without infInut every request field keeps its previous value.
  if (!FLeitor.rExtrai(1, "infInut").empty()) {
    FXML = axml;
    // The trailing "=" makes the search match "Id=" exactly.
    ID = FLeitor.rAtributo("Id=");
    Versao = FLeitor.rAtributo("versao");
    bool ok = false;
    tpAmb = CodeToEnvironment(ok, FLeitor.rCampo(tcStr, "tpAmb").AsString());
    cUF = FLeitor.rCampo(tcInt, "cUF").AsInteger();
    ano = FLeitor.rCampo(tcInt, "ano").AsInteger();
    CNPJ = FLeitor.rCampo(tcStr, "CNPJ").AsString();
    modelo = FLeitor.rCampo(tcInt, "mod").AsInteger();
    serie = FLeitor.rCampo(tcInt, "serie").AsInteger();
    nNFIni = FLeitor.rCampo(tcInt, "nNFIni").AsInteger();
    nNFFin = FLeitor.rCampo(tcInt, "nNFFin").AsInteger();
    xJust = FLeitor.rCampo(tcStr, "xJust").AsString();
  }
  if (!FLeitor.rExtrai(1, "Signature").empty()) {
    FSignature.URI = FLeitor.rAtributo("Reference URI=");
    FSignature.DigestValue = FLeitor.rCampo(tcStr, "DigestValue").AsString();
    FSignature.SignatureValue = FLeitor.rCampo(tcStr, "SignatureValue").AsString();
    FSignature.X509Certificate = FLeitor.rCampo(tcStr, "X509Certificate").AsString();
  }

  // A separate reader keeps FLeitor's group and levels untouched.
  TRetInutNFe resposta;
  resposta.Leitor().SetArquivo(texto);
  const bool lido = resposta.LerXml();
  // A text without any request keeps the fields it had; only an identifier found in the answer
  // part stands in for the missing one.
  if (ID.empty() && !resposta.Id.empty()) {
    ID = resposta.Id;
    tpAmb = resposta.tpAmb;
  }
  // Only the listed fields are copied; any other state of FRetInutNFe stays as it was.
  TRetInutNFe& r = FRetInutNFe;
  r.Id = resposta.Id;
  r.tpAmb = resposta.tpAmb;
  r.verAplic = resposta.verAplic;
  r.cStat = resposta.cStat;
  r.xMotivo = resposta.xMotivo;
  r.cUF = resposta.cUF;
  r.xJust = resposta.xJust;
  r.ano = resposta.ano;
  r.CNPJ = resposta.CNPJ;
  r.Modelo = resposta.Modelo;
  r.Serie = resposta.Serie;
  r.nNFIni = resposta.nNFIni;
  r.nNFFin = resposta.nNFFin;
  r.dhRecbto = resposta.dhRecbto;
  r.nProt = resposta.nProt;
  return lido;
}

// An ID of "ID35…" gives "35…-ped-inu.xml"; an empty ID gives just "-ped-inu.xml".
std::string TinutNFe::ObterNomeArquivo() const { return KeepDigits(ID) + "-ped-inu.xml"; }

}  // namespace fiscal
