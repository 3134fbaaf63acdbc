#pragma once
// The engine configuration: a root with five sections (general, web services, certificates,
// files, technical responsible). Several setters do more than store: they forward the value to
// the owning engine's security facade, normalise it or derive a second value. Writing the value
// already stored does nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages/CodeTables.h"
#include "messages/DateTime.h"
#include "security/SSLTypes.h"

namespace fiscal {

class TFiscalDFe;
class TDFeSSL;
class TConfiguracoes;

enum TpcnVersaoQrCode { veqr000, veqr100, veqr200 };
enum TForcarGeracaoTag { fgtNunca, fgtSempre, fgtSomenteProducao, fgtSomenteHomologacao };
enum TTagOrdenacaoPath { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

// ---------------------------------------------------------------------------------------------
class TGeralConf {
 public:
  explicit TGeralConf(TConfiguracoes& root) : FConfiguracoes(root) {}
  virtual ~TGeralConf() = default;
  TGeralConf(const TGeralConf&) = delete;
  TGeralConf& operator=(const TGeralConf&) = delete;

  // Writing the family writes its three selectors (libCustom and unknown values write none).
  TSSLLib SSLLib() const { return FSSLLib; }
  void SetSSLLib(TSSLLib value);
  // Each selector is forwarded to the facade, stored, and the family recomputed from the three.
  TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
  void SetSSLCryptLib(TSSLCryptLib value);
  TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
  void SetSSLHttpLib(TSSLHttpLib value);
  TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
  void SetSSLXmlSignLib(TSSLXmlSignLib value);

  TpcnTipoEmissao FormaEmissao() const { return FFormaEmissao; }
  void SetFormaEmissao(TpcnTipoEmissao value) { FFormaEmissao = value; }
  // The code of FormaEmissao in the emission-form table; 0 for a value outside it.
  int FormaEmissaoCodigo() const;
  bool Salvar() const { return FSalvar; }
  void SetSalvar(bool value) { FSalvar = value; }
  bool ExibirErroSchema() const { return FExibirErroSchema; }
  void SetExibirErroSchema(bool value) { FExibirErroSchema = value; }
  // The writer's default format when the stored text is empty or has no placeholder.
  std::string FormatoAlerta() const;
  void SetFormatoAlerta(const std::string& value) { FFormatoAlerta = value; }
  bool RetirarAcentos() const { return FRetirarAcentos; }
  void SetRetirarAcentos(bool value) { FRetirarAcentos = value; }
  bool RetirarEspacos() const { return FRetirarEspacos; }
  void SetRetirarEspacos(bool value) { FRetirarEspacos = value; }
  bool IdentarXML() const { return FIdentarXML; }
  void SetIdentarXML(bool value) { FIdentarXML = value; }
  bool ValidarDigest() const { return FValidarDigest; }
  void SetValidarDigest(bool value) { FValidarDigest = value; }

  virtual void Assign(const TGeralConf& source);

 protected:
  TConfiguracoes& FConfiguracoes;

 private:
  void RecalcularSSLLib();

  TSSLLib FSSLLib = libNone;
  TSSLCryptLib FSSLCryptLib = cryNone;
  TSSLHttpLib FSSLHttpLib = httpNone;
  TSSLXmlSignLib FSSLXmlSignLib = xsNone;
  TpcnTipoEmissao FFormaEmissao = teNormal;
  bool FSalvar = true;
  bool FExibirErroSchema = true;
  std::string FFormatoAlerta;
  bool FRetirarAcentos = true;
  bool FRetirarEspacos = true;
  bool FIdentarXML = false;
  bool FValidarDigest = true;
  bool FPodeRecalcularSSLLib = true;
};

class TGeralConfNFe : public TGeralConf {
 public:
  using TGeralConf::TGeralConf;

  TpcnModeloDF ModeloDF() const { return FModeloDF; }
  // Stores the model, then its code (55, 65); a value outside the enumeration has no code and
  // raises after the model is stored.
  void SetModeloDF(TpcnModeloDF value);
  int ModeloDFCodigo() const { return FModeloDFCodigo; }
  TpcnVersaoDF VersaoDF() const { return FVersaoDF; }
  void SetVersaoDF(TpcnVersaoDF value) { FVersaoDF = value; }
  bool AtualizarXMLCancelado() const { return FAtualizarXMLCancelado; }
  void SetAtualizarXMLCancelado(bool value) { FAtualizarXMLCancelado = value; }
  // Stored as the six-digit form of its integer value ("12" gives "000012", no integer "000000").
  const std::string& IdCSC() const { return FIdCSC; }
  void SetIdCSC(const std::string& value);
  // Stored without surrounding blanks.
  const std::string& CSC() const { return FCSC; }
  void SetCSC(const std::string& value);
  TpcnVersaoQrCode VersaoQRCode() const { return FVersaoQRCode; }
  void SetVersaoQRCode(TpcnVersaoQrCode value) { FVersaoQRCode = value; }
  bool CamposFatObrigatorios() const { return FCamposFatObrigatorios; }
  void SetCamposFatObrigatorios(bool value) { FCamposFatObrigatorios = value; }
  TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return FForcarGerarTagRejeicao938; }
  void SetForcarGerarTagRejeicao938(TForcarGeracaoTag value) { FForcarGerarTagRejeicao938 = value; }

  void Assign(const TGeralConf& source) override;

 private:
  TpcnModeloDF FModeloDF = moNFe;
  int FModeloDFCodigo = 55;
  TpcnVersaoDF FVersaoDF = ve400;
  bool FAtualizarXMLCancelado = false;
  std::string FIdCSC;
  std::string FCSC;
  TpcnVersaoQrCode FVersaoQRCode = veqr200;
  bool FCamposFatObrigatorios = true;
  TForcarGeracaoTag FForcarGerarTagRejeicao938 = fgtNunca;
};

// ---------------------------------------------------------------------------------------------
// How the time zone of written date-times is chosen (kept for the writer's options).
struct TTimeZoneConf {
  enum TModo { tzSistema, tzManual };
  TModo Modo = tzSistema;
  std::string TimeZoneStr;  // "-03:00" with tzManual
};

class TWebServicesConf {
 public:
  explicit TWebServicesConf(TConfiguracoes& root) : FConfiguracoes(root) {}
  TWebServicesConf(const TWebServicesConf&) = delete;
  TWebServicesConf& operator=(const TWebServicesConf&) = delete;

  // Accepted only when it equals one of the 27 abbreviations exactly; any other text is ignored.
  const std::string& UF() const { return FUF; }
  void SetUF(const std::string& value);
  int UFCodigo() const { return FUFCodigo; }
  TpcnTipoAmbiente Ambiente() const { return FAmbiente; }
  void SetAmbiente(TpcnTipoAmbiente value) { FAmbiente = value; }
  // 1 for production, 2 for homologation.
  int AmbienteCodigo() const;
  bool Visualizar() const { return FVisualizar; }
  void SetVisualizar(bool value) { FVisualizar = value; }
  // The proxy values are copied to the facade.
  const std::string& ProxyHost() const { return FProxyHost; }
  void SetProxyHost(const std::string& value);
  const std::string& ProxyPort() const { return FProxyPort; }
  void SetProxyPort(const std::string& value);
  const std::string& ProxyUser() const { return FProxyUser; }
  void SetProxyUser(const std::string& value);
  const std::string& ProxyPass() const { return FProxyPass; }
  void SetProxyPass(const std::string& value);
  std::uint32_t AguardarConsultaRet() const { return FAguardarConsultaRet; }
  void SetAguardarConsultaRet(std::uint32_t value) { FAguardarConsultaRet = value; }
  // 0 or less is stored as 5.
  int Tentativas() const { return FTentativas; }
  void SetTentativas(int value) { FTentativas = value <= 0 ? 5 : value; }
  // 1000 or less is stored as 1000.
  std::uint32_t IntervaloTentativas() const { return FIntervaloTentativas; }
  void SetIntervaloTentativas(std::uint32_t value) {
    FIntervaloTentativas = value <= 1000 ? 1000 : value;
  }
  bool AjustaAguardaConsultaRet() const { return FAjustaAguardaConsultaRet; }
  void SetAjustaAguardaConsultaRet(bool value) { FAjustaAguardaConsultaRet = value; }
  bool Salvar() const { return FSalvar; }
  void SetSalvar(bool value) { FSalvar = value; }
  // Milliseconds, copied to the facade.
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int value);
  bool TimeOutPorThread() const { return FTimeOutPorThread; }
  void SetTimeOutPorThread(bool value);
  TSSLType SSLType() const { return FSSLType; }
  void SetSSLType(TSSLType value);
  const std::string& QuebradeLinha() const { return FQuebradeLinha; }
  void SetQuebradeLinha(const std::string& value) { FQuebradeLinha = value; }
  // The lines of the service address table; filled by LerParams when the table is first needed.
  const std::vector<std::string>& Params() const { return FParams; }
  void SetParams(const std::vector<std::string>& value) { FParams = value; }
  TTimeZoneConf& TimeZoneConf() { return FTimeZoneConf; }
  const TTimeZoneConf& TimeZoneConf() const { return FTimeZoneConf; }
  const std::string& ResourceName() const { return FResourceName; }
  void SetResourceName(const std::string& value) { FResourceName = value; }

  // Params := the lines of the file Arquivos.IniServicos when that names an existing file,
  // otherwise the built-in table. A file that exists but cannot be read raises.
  void LerParams();

  void Assign(const TWebServicesConf& source);

 private:
  TConfiguracoes& FConfiguracoes;
  std::string FUF = "SP";
  int FUFCodigo = 35;
  TpcnTipoAmbiente FAmbiente = taHomologacao;
  bool FVisualizar = false;
  std::string FProxyHost;
  std::string FProxyPort;
  std::string FProxyUser;
  std::string FProxyPass;
  std::uint32_t FAguardarConsultaRet = 0;
  int FTentativas = 5;
  std::uint32_t FIntervaloTentativas = 1000;
  bool FAjustaAguardaConsultaRet = false;
  bool FSalvar = false;
  int FTimeOut = 5000;
  bool FTimeOutPorThread = false;
  TSSLType FSSLType = LT_all;
  std::string FQuebradeLinha = "|";
  std::vector<std::string> FParams;
  TTimeZoneConf FTimeZoneConf;
  std::string FResourceName = "FiscalServicos";
};

// ---------------------------------------------------------------------------------------------
class TCertificadosConf {
 public:
  explicit TCertificadosConf(TConfiguracoes& root) : FConfiguracoes(root) {}
  ~TCertificadosConf();
  TCertificadosConf(const TCertificadosConf&) = delete;
  TCertificadosConf& operator=(const TCertificadosConf&) = delete;

  // The certificate sources are written to the facade when they change.
  const std::string& ArquivoPFX() const { return FArquivoPFX; }
  void SetArquivoPFX(const std::string& value);
  // Blanks removed, upper-cased and trimmed.
  const std::string& NumeroSerie() const { return FNumeroSerie; }
  void SetNumeroSerie(const std::string& value);
  // Held scrambled with a key made at the write; the plain value goes to the facade.
  std::string Senha() const;
  void SetSenha(const std::string& value);
  const std::string& DadosPFX() const { return FDadosPFX; }
  void SetDadosPFX(const std::string& value);
  const std::string& URLPFX() const { return FURLPFX; }
  void SetURLPFX(const std::string& value);
  bool VerificarValidade() const { return FVerificarValidade; }
  void SetVerificarValidade(bool value) { FVerificarValidade = value; }

  void Assign(const TCertificadosConf& source);

 private:
  TConfiguracoes& FConfiguracoes;
  std::string FArquivoPFX;
  std::string FNumeroSerie;
  std::string FK;      // scramble key of FSenha
  std::string FSenha;  // scrambled
  std::string FDadosPFX;
  std::string FURLPFX;
  bool FVerificarValidade = true;
};

// ---------------------------------------------------------------------------------------------
struct TDownloadConf {
  std::string PathDownload;
  bool SepararPorNome = false;
};

class TArquivosConf {
 public:
  explicit TArquivosConf(TConfiguracoes& root) : FConfiguracoes(root) {}
  virtual ~TArquivosConf() = default;
  TArquivosConf(const TArquivosConf&) = delete;
  TArquivosConf& operator=(const TArquivosConf&) = delete;

  // Reading: an empty value becomes the executable's folder + "Docs" (with an owning engine);
  // the value is trimmed, given a trailing "/" and kept so.
  std::string PathSalvar();
  void SetPathSalvar(const std::string& value) { FPathSalvar = value; }
  // The same with the executable's folder + "Schemas".
  std::string PathSchemas();
  void SetPathSchemas(const std::string& value) { FPathSchemas = value; }
  // Reading: an empty value gives the executable's folder + WebServices.ResourceName + ".ini"
  // (with an owning engine); not normalised.
  std::string IniServicos() const;
  void SetIniServicos(const std::string& value) { FIniServicos = value; }
  bool Salvar() const { return FSalvar; }
  void SetSalvar(bool value) { FSalvar = value; }
  bool AdicionarLiteral() const { return FAdicionarLiteral; }
  void SetAdicionarLiteral(bool value) { FAdicionarLiteral = value; }
  bool SepararPorCNPJ() const { return FSepararPorCNPJ; }
  void SetSepararPorCNPJ(bool value) { FSepararPorCNPJ = value; }
  bool SepararPorIE() const { return FSepararPorIE; }
  void SetSepararPorIE(bool value) { FSepararPorIE = value; }
  bool SepararPorModelo() const { return FSepararPorModelo; }
  void SetSepararPorModelo(bool value) { FSepararPorModelo = value; }
  bool SepararPorAno() const { return FSepararPorAno; }
  void SetSepararPorAno(bool value) { FSepararPorAno = value; }
  // false also clears SepararPorDia.
  bool SepararPorMes() const { return FSepararPorMes; }
  void SetSepararPorMes(bool value);
  // true also sets SepararPorMes.
  bool SepararPorDia() const { return FSepararPorDia; }
  void SetSepararPorDia(bool value);
  // The order of the sub-folder levels; filled from the flags by the first GetPath when empty.
  std::vector<TTagOrdenacaoPath>& OrdenacaoPath() { return FOrdenacaoPath; }
  const std::vector<TTagOrdenacaoPath>& OrdenacaoPath() const { return FOrdenacaoPath; }
  TDownloadConf& DownloadDFe() { return FDownloadDFe; }
  const TDownloadConf& DownloadDFe() const { return FDownloadDFe; }

  // The save folder for a document: APath (or PathSalvar) followed by the levels of
  // OrdenacaoPath; created with all missing levels. No separator is added at the end.
  std::string GetPath(const std::string& APath, const std::string& ALiteral,
                      const std::string& CNPJ = "", const std::string& IE = "", TDateTime Data = {},
                      const std::string& ModeloDescr = "");

  virtual void Assign(const TArquivosConf& source);

 protected:
  TConfiguracoes& FConfiguracoes;

 private:
  std::string FPathSalvar;
  std::string FPathSchemas;
  std::string FIniServicos;
  bool FSalvar = true;
  bool FAdicionarLiteral = false;
  bool FSepararPorCNPJ = false;
  bool FSepararPorIE = false;
  bool FSepararPorModelo = false;
  bool FSepararPorAno = false;
  bool FSepararPorMes = false;
  bool FSepararPorDia = false;
  std::vector<TTagOrdenacaoPath> FOrdenacaoPath;
  TDownloadConf FDownloadDFe;
};

class TArquivosConfNFe : public TArquivosConf {
 public:
  using TArquivosConf::TArquivosConf;

  bool EmissaoPathNFe() const { return FEmissaoPathNFe; }
  void SetEmissaoPathNFe(bool value) { FEmissaoPathNFe = value; }
  bool SalvarEvento() const { return FSalvarEvento; }
  void SetSalvarEvento(bool value) { FSalvarEvento = value; }
  bool SalvarApenasNFeProcessadas() const { return FSalvarApenasNFeProcessadas; }
  void SetSalvarApenasNFeProcessadas(bool value) { FSalvarApenasNFeProcessadas = value; }
  bool NormatizarMunicipios() const { return FNormatizarMunicipios; }
  void SetNormatizarMunicipios(bool value) { FNormatizarMunicipios = value; }
  const std::string& PathNFe() const { return FPathNFe; }
  void SetPathNFe(const std::string& value) { FPathNFe = value; }
  const std::string& PathInu() const { return FPathInu; }
  void SetPathInu(const std::string& value) { FPathInu = value; }
  const std::string& PathEvento() const { return FPathEvento; }
  void SetPathEvento(const std::string& value) { FPathEvento = value; }
  const std::string& PathArquivoMunicipios() const { return FPathArquivoMunicipios; }
  void SetPathArquivoMunicipios(const std::string& value) { FPathArquivoMunicipios = value; }

  // Folder of voiding files: GetPath(PathInu, "Inu", CNPJ, IE).
  std::string GetPathInu(const std::string& CNPJ = "", const std::string& IE = "");
  // Folder of invoices; Modelo 0 is the engine's model, 55 "NFe", 65 "NFCe", others none.
  std::string GetPathNFe(TDateTime Data = {}, const std::string& CNPJ = "",
                         const std::string& IE = "", int Modelo = 0);
  // Folder of events; with AdicionarLiteral one more level named by the event type's
  // description.
  std::string GetPathEvento(const std::string& DescricaoTipoEvento, const std::string& CNPJ = "",
                            const std::string& IE = "", TDateTime Data = {});

  void Assign(const TArquivosConf& source) override;

 private:
  bool FEmissaoPathNFe = false;
  bool FSalvarEvento = false;
  bool FSalvarApenasNFeProcessadas = false;
  bool FNormatizarMunicipios = false;
  std::string FPathNFe;
  std::string FPathInu;
  std::string FPathEvento;
  std::string FPathArquivoMunicipios;
};

// ---------------------------------------------------------------------------------------------
struct TRespTecConf {
  int IdCSRT = 0;
  std::string CSRT;
};

// ---------------------------------------------------------------------------------------------
// The root. The owning engine (none for a free-standing configuration) is how the setters reach
// the security facade.
class TConfiguracoes {
 public:
  virtual ~TConfiguracoes();
  TConfiguracoes(const TConfiguracoes&) = delete;
  TConfiguracoes& operator=(const TConfiguracoes&) = delete;

  TFiscalDFe* Owner() const { return FOwner; }
  // The owner's facade; null without an owner.
  TDFeSSL* SSL() const;

  TGeralConf& Geral() { return *FGeral; }
  const TGeralConf& Geral() const { return *FGeral; }
  TWebServicesConf& WebServices() { return *FWebServices; }
  const TWebServicesConf& WebServices() const { return *FWebServices; }
  TCertificadosConf& Certificados() { return *FCertificados; }
  const TCertificadosConf& Certificados() const { return *FCertificados; }
  TArquivosConf& Arquivos() { return *FArquivos; }
  const TArquivosConf& Arquivos() const { return *FArquivos; }
  TRespTecConf& RespTec() { return FRespTec; }
  const TRespTecConf& RespTec() const { return FRespTec; }
  const std::string& SessaoIni() const { return FSessaoIni; }
  void SetSessaoIni(const std::string& value) { FSessaoIni = value; }
  const std::string& ChaveCryptINI() const { return FChaveCryptINI; }
  void SetChaveCryptINI(const std::string& value) { FChaveCryptINI = value; }

  // Copies every value of the source through the setters (so the facade receives them).
  void Assign(const TConfiguracoes& source);

 protected:
  explicit TConfiguracoes(TFiscalDFe* owner) : FOwner(owner) {}
  // Creates the sections in their order; a derived root passes its own general and file
  // sections.
  void CriarSecoes(std::unique_ptr<TGeralConf> geral, std::unique_ptr<TArquivosConf> arquivos);

 private:
  TFiscalDFe* FOwner;  // not owned
  std::unique_ptr<TGeralConf> FGeral;
  std::unique_ptr<TWebServicesConf> FWebServices;
  std::unique_ptr<TCertificadosConf> FCertificados;
  std::unique_ptr<TArquivosConf> FArquivos;
  TRespTecConf FRespTec;
  std::string FSessaoIni;
  std::string FChaveCryptINI;
};

class TConfiguracoesNFe : public TConfiguracoes {
 public:
  // owner may be null: a configuration of no engine (no facade, no default folders).
  explicit TConfiguracoesNFe(TFiscalDFe* owner);

  TGeralConfNFe& Geral() { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
  const TGeralConfNFe& Geral() const {
    return static_cast<const TGeralConfNFe&>(TConfiguracoes::Geral());
  }
  TArquivosConfNFe& Arquivos() {
    return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos());
  }
  const TArquivosConfNFe& Arquivos() const {
    return static_cast<const TArquivosConfNFe&>(TConfiguracoes::Arquivos());
  }
};

}  // namespace fiscal
