#pragma once
// The settings file "Config_Corvane.Ini" and the set-up of the engine from it. The file is read
// anew on every voiding attempt and never written; its values go into the engine configuration
// and the security facade, with the program's defaults, floors and fixed values, and the schema
// and save folders are checked. The outcome reaches the operator through the dialogs.
#include <string>

namespace fiscal {

class TFiscalNFe;
class TDialogosOperador;

class TConfigCorvane {
 public:
  // `pastaBase` (with trailing "/") holds the settings file and the folders made beside it: the
  // executable's folder, unless a front end names another. Neither reference is owned.
  TConfigCorvane(TFiscalNFe& FiscalNFe1, TDialogosOperador& dialogos, std::string pastaBase);

  // Reads the settings file, makes the default folders and returns TransfereDados: true when the
  // engine is ready for a request. Both parameters are ignored.
  bool LeIniFile(const std::string& TipoGravacao = {}, const std::string& lTipoArquivo = {});
  // Writes the values read by LeIniFile into the engine; `lpathnfe` is the certificate file,
  // `lSenha` its password, `lNumSerie` the certificate's serial number, `lUF` the issuer state.
  bool TransfereDados(const std::string& lpathnfe, const std::string& lSenha,
                      const std::string& lNumSerie, const std::string& lUF, TFiscalNFe& FiscalNFe1);

  // Issuer CNPJ and state as read from the settings file.
  const std::string& Publico_CNPJ_Loja() const { return FCnpjLoja; }
  const std::string& Public_UF_Loja() const { return FUFLoja; }
  // The folder that the clean-up of exchange files works on; empty until a set-up recorded it.
  const std::string& Public_PathSalvar() const { return FPathSalvar; }
  const std::string& PastaBase() const { return FPastaBase; }

 private:
  // The guarded part of TransfereDados (configuration and facade); raises on the first value
  // it cannot use.
  void ConfigurarEngine(const std::string& lpathnfe, const std::string& lSenha,
                        const std::string& lNumSerie, const std::string& lUF,
                        TFiscalNFe& FiscalNFe1);

  TFiscalNFe& FFiscalNFe;
  TDialogosOperador& FDialogos;
  std::string FPastaBase;
  std::string FPathSalvar;

  // The values of the last reading, as texts.
  std::string FSenha;
  std::string FCertificado;
  std::string FNumSerieCertificado;
  std::string FTipoAmbiente;
  std::string FProxyHost;
  std::string FProxyPorta;
  std::string FProxyUsuario;
  std::string FProxySenha;
  std::string FPastaSchemas;
  std::string FSalvaCancel;
  std::string FTimeOut;
  std::string FAguardar;
  std::string FTentativas;
  std::string FIntervalo;
  std::string FFormaEmissao;
  std::string FModeloDF;
  std::string FVersaoDF;
  std::string FSSLLib;
  std::string FCryptLib;
  std::string FHttpLib;
  std::string FXmlSignLib;
  std::string FSSLType;
  std::string FCnpjLoja;
  std::string FUFLoja;
};

}  // namespace fiscal
