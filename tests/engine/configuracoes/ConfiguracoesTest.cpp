/*
 * Tests the engine's settings tree, reached through TFiscalNFe::Configuracoes or built on its own
 * with a null engine. The tests cover defaults, the normalising and flooring done by setters, and
 * how setters forward values to the engine's SSL() facade. They also cover the choice of
 * cryptography, HTTP and XML-signing libraries as families, folder composition by GetPath with its
 * ordering, and copying by Assign. Without an engine the folder getters give empty text instead of
 * folders beside the executable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ConfiguracoesNFe.h"
#include "engine/FiscalNFe.h"
#include "messages/Exceptions.h"
#include "messages/ExecutableFolder.h"
#include "tests/engine/EngineTestSupport.h"

namespace fiscal {
namespace {

using testing::TempDir;

// These values are the baseline the other tests change; the UF code 35 and the ambiente code 2 go
// with SP and homologação.
TEST(Configuracoes, DefaultsOfAFreshEngine) {
  TFiscalNFe nfe;
  const TConfiguracoesNFe& c = nfe.Configuracoes();
  EXPECT_EQ(c.WebServices().UF(), "SP");
  EXPECT_EQ(c.WebServices().UFCodigo(), 35);
  EXPECT_EQ(c.WebServices().Ambiente(), taHomologacao);
  EXPECT_EQ(c.WebServices().AmbienteCodigo(), 2);
  EXPECT_EQ(c.WebServices().Tentativas(), 5);
  EXPECT_EQ(c.WebServices().IntervaloTentativas(), 1000u);
  EXPECT_EQ(c.WebServices().TimeOut(), 5000);
  EXPECT_EQ(c.WebServices().QuebradeLinha(), "|");
  EXPECT_EQ(c.WebServices().ResourceName(), "FiscalNFeServicos");
  EXPECT_EQ(c.Geral().ModeloDF(), moNFe);
  EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
  EXPECT_EQ(c.Geral().VersaoDF(), ve400);
  EXPECT_EQ(c.Geral().SSLLib(), libNone);
  EXPECT_EQ(c.Geral().FormaEmissaoCodigo(), 1);
  EXPECT_EQ(c.Geral().FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  EXPECT_TRUE(c.Geral().Salvar());
  EXPECT_FALSE(c.WebServices().Salvar());
  EXPECT_TRUE(c.Certificados().VerificarValidade());
  EXPECT_EQ(c.SessaoIni(), "NFe");
  EXPECT_EQ(nfe.SSL().NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFe");
}

TEST(Configuracoes, FloorsOfAttemptsIntervalAndNoFloorOfTimeOut) {
  TFiscalNFe nfe;
  TWebServicesConf& ws = nfe.Configuracoes().WebServices();
  // Attempts at or below zero fall back to 5, while any positive count is kept; intervals below
  // 1000 rise to 1000.
  const struct { int in, out; } tentativas[] = {{0, 5}, {-3, 5}, {1, 1}, {7, 7}};
  for (const auto& t : tentativas) {
    ws.SetTentativas(t.in);
    EXPECT_EQ(ws.Tentativas(), t.out) << t.in;
  }
  const struct {
    std::uint32_t in, out;
  } intervalos[] = {{0, 1000}, {500, 1000}, {1000, 1000}, {1001, 1001}};
  for (const auto& t : intervalos) {
    ws.SetIntervaloTentativas(t.in);
    EXPECT_EQ(ws.IntervaloTentativas(), t.out) << t.in;
  }
  // TimeOut has no floor: 100 is kept and passed on to the facade.
  ws.SetTimeOut(100);
  EXPECT_EQ(ws.TimeOut(), 100);
  EXPECT_EQ(nfe.SSL().TimeOut(), 100);
}

TEST(Configuracoes, StateAcceptsOnlyExactAbbreviations) {
  TFiscalNFe nfe;
  TWebServicesConf& ws = nfe.Configuracoes().WebServices();
  // Only exact upper-case abbreviations are taken; lower case, spaces, unknown or longer text
  // leave both the state and its code unchanged.
  for (const char* ignored : {"mg", "XX", "", " MG", "MGX"}) {
    ws.SetUF(ignored);
    EXPECT_EQ(ws.UF(), "SP") << ignored;
    EXPECT_EQ(ws.UFCodigo(), 35) << ignored;
  }
  ws.SetUF("MG");
  EXPECT_EQ(ws.UF(), "MG");
  // The numeric code follows the abbreviation, 31 for MG.
  EXPECT_EQ(ws.UFCodigo(), 31);
  ws.SetAmbiente(taProducao);
  EXPECT_EQ(ws.AmbienteCodigo(), 1);
}

TEST(Configuracoes, ModelCodeAndConversionError) {
  TFiscalNFe nfe;
  TGeralConfNFe& g = nfe.Configuracoes().Geral();
  g.SetModeloDF(moNFCe);
  EXPECT_EQ(g.ModeloDFCodigo(), 65);
  EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFCe");
  // An ordinal outside the enumeration is stored, has no code, and the write raises.
  EXPECT_THROW(g.SetModeloDF(static_cast<TpcnModeloDF>(7)), EFiscalDFeException);
  EXPECT_EQ(static_cast<int>(g.ModeloDF()), 7);
  // The code keeps 65, the value from the last valid model.
  EXPECT_EQ(g.ModeloDFCodigo(), 65);
}

TEST(Configuracoes, IdCSCAndCSCNormalisation) {
  TConfiguracoesNFe c(nullptr);
  const struct {
    const char* in;
    const char* out;
  } ids[] = {{"12", "000012"},       {"abc", "000000"}, {" 7 ", "000007"},
             {"1234567", "1234567"}, {"-5", "-000005"}, {"", "000000"}};
  for (const auto& t : ids) {
    c.Geral().SetIdCSC(t.in);
    EXPECT_EQ(c.Geral().IdCSC(), t.out) << t.in;
  }
  // CSC only loses surrounding spaces and tabs.
  c.Geral().SetCSC("  ABC-123 \t");
  EXPECT_EQ(c.Geral().CSC(), "ABC-123");
}

TEST(Configuracoes, CertificateSettingsReachTheFacade) {
  TFiscalNFe nfe;
  TCertificadosConf& cert = nfe.Configuracoes().Certificados();
  // Spaces are removed and letters upper-cased before the serial reaches the facade: " 0a 1B  c2 "
  // becomes "0A1BC2".
  cert.SetNumeroSerie(" 0a 1B  c2 ");
  EXPECT_EQ(cert.NumeroSerie(), "0A1BC2");
  EXPECT_EQ(nfe.SSL().NumeroSerie(), "0A1BC2");

  cert.SetSenha("s3nh@-secreta");
  EXPECT_EQ(cert.Senha(), "s3nh@-secreta");
  EXPECT_EQ(nfe.SSL().Senha(), "s3nh@-secreta");
  // Writing the same password again keeps it, and an empty one clears it in the facade too.
  cert.SetSenha("s3nh@-secreta");
  EXPECT_EQ(cert.Senha(), "s3nh@-secreta");
  cert.SetSenha("");
  EXPECT_EQ(cert.Senha(), "");
  EXPECT_EQ(nfe.SSL().Senha(), "");

  cert.SetArquivoPFX("/certs/loja.pfx");
  EXPECT_EQ(nfe.SSL().ArquivoPFX(), "/certs/loja.pfx");
}

TEST(Configuracoes, ConnectionSettingsReachTheFacade) {
  TFiscalNFe nfe;
  TWebServicesConf& ws = nfe.Configuracoes().WebServices();
  // Each proxy, thread and TLS setting is forwarded to the facade as written.
  ws.SetProxyHost("proxy.local");
  ws.SetProxyPort("3128");
  ws.SetProxyUser("usuario");
  ws.SetProxyPass("senha-proxy");
  ws.SetTimeOutPorThread(true);
  ws.SetSSLType(LT_TLSv1_2);
  EXPECT_EQ(nfe.SSL().ProxyHost(), "proxy.local");
  EXPECT_EQ(nfe.SSL().ProxyPort(), "3128");
  EXPECT_EQ(nfe.SSL().ProxyUser(), "usuario");
  EXPECT_EQ(nfe.SSL().ProxyPass(), "senha-proxy");
  EXPECT_TRUE(nfe.SSL().TimeOutPorThread());
  EXPECT_EQ(nfe.SSL().SSLType(), LT_TLSv1_2);
}

TEST(Configuracoes, LibraryFamiliesAndRecalculation) {
  TFiscalNFe nfe;
  TGeralConf& g = nfe.Configuracoes().Geral();
  // Choosing a family writes all three selectors, both to the settings and to the facade, and the
  // family is read back from the triple.
  g.SetSSLLib(libOpenSSL);
  EXPECT_EQ(g.SSLCryptLib(), cryOpenSSL);
  EXPECT_EQ(g.SSLHttpLib(), httpOpenSSL);
  EXPECT_EQ(g.SSLXmlSignLib(), xsLibXml2);
  EXPECT_EQ(nfe.SSL().SSLCryptLib(), cryOpenSSL);
  EXPECT_EQ(nfe.SSL().SSLHttpLib(), httpOpenSSL);
  EXPECT_EQ(nfe.SSL().SSLXmlSignLib(), xsLibXml2);
  EXPECT_EQ(g.SSLLib(), libOpenSSL);

  // A triple of no family reads back as libCustom; libCustom itself writes no selector.
  g.SetSSLHttpLib(httpWinINet);
  EXPECT_EQ(g.SSLLib(), libCustom);
  g.SetSSLLib(libCustom);
  // Only the HTTP selector was changed earlier, so the crypt selector still holds the OpenSSL
  // value.
  EXPECT_EQ(g.SSLHttpLib(), httpWinINet);
  EXPECT_EQ(g.SSLCryptLib(), cryOpenSSL);

  // The program's defaults written one by one make up the libCapicom row.
  g.SetSSLLib(libOpenSSL);
  g.SetSSLCryptLib(cryCapicom);
  g.SetSSLHttpLib(httpWinINet);
  g.SetSSLXmlSignLib(xsMsXmlCapicom);
  EXPECT_EQ(g.SSLLib(), libCapicom);

  // A selector the facade refuses is not stored.
  EXPECT_THROW(g.SetSSLXmlSignLib(xsXmlSec), EFiscalDFeException);
  EXPECT_EQ(g.SSLXmlSignLib(), xsMsXmlCapicom);
  // The derived family stays libCapicom as well.
  EXPECT_EQ(g.SSLLib(), libCapicom);
}

TEST(Configuracoes, MonthAndDayFlagsFollowEachOther) {
  TConfiguracoesNFe c(nullptr);
  TArquivosConf& a = c.Arquivos();
  // Setting the day flag turns the month flag on, and clearing the month clears the day. Setting
  // the month again does not bring the day back.
  a.SetSepararPorDia(true);
  EXPECT_TRUE(a.SepararPorMes());
  a.SetSepararPorMes(false);
  EXPECT_FALSE(a.SepararPorDia());
  a.SetSepararPorMes(true);
  EXPECT_FALSE(a.SepararPorDia());
}

TEST(Configuracoes, AlertFormatFallsBackWithoutPlaceholder) {
  TConfiguracoesNFe c(nullptr);
  // A format with no placeholder falls back to the default, while one with %MSG% is kept.
  c.Geral().SetFormatoAlerta("sem marcadores");
  EXPECT_EQ(c.Geral().FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  c.Geral().SetFormatoAlerta("%MSG%!");
  EXPECT_EQ(c.Geral().FormatoAlerta(), "%MSG%!");
}

TEST(Configuracoes, FolderGettersUseTheExecutableFolderOnlyWithAnEngine) {
  TFiscalNFe nfe;
  TArquivosConf& a = nfe.Configuracoes().Arquivos();
  // With an engine, unset folders fall back to the executable's folder; a set one is trimmed and
  // given a trailing slash.
  EXPECT_EQ(a.PathSalvar(), ExecutableFolder() + "Docs/");
  EXPECT_EQ(a.PathSchemas(), ExecutableFolder() + "Schemas/");
  EXPECT_EQ(a.IniServicos(), ExecutableFolder() + "FiscalNFeServicos.ini");
  a.SetPathSalvar("  /dados/xml ");
  EXPECT_EQ(a.PathSalvar(), "/dados/xml/");

  // With no engine the same getters give empty text.
  TConfiguracoesNFe free(nullptr);
  EXPECT_EQ(free.Arquivos().PathSalvar(), "");
  EXPECT_EQ(free.Arquivos().PathSchemas(), "");
  EXPECT_EQ(free.Arquivos().IniServicos(), "");
}

// A fixed date so the year, month and day levels are known: 2021, 07 and 15.
TDateTime July15() { return *TDateTime::TryEncode(2021, 7, 15, 10, 30); }

TEST(Configuracoes, GetPathComposesAndCreatesTheLevels) {
  struct Case {
    const char* name;
    bool ano, mes, dia, literal, cnpj, ie;
    std::string base;  // relative to the temporary folder
    std::string expected;
  };
  // Month without year makes one level yyyymm (202107), while with year it splits into 2021/07,
  // and the day adds 15. The literal is added only if the base does not already end with it, and
  // the CNPJ and IE keep only their digits.
  const Case cases[] = {
      {"month_without_year", false, true, false, false, false, false, "X", "X/202107"},
      {"year_and_month", true, true, false, false, false, false, "X", "X/2021/07"},
      {"year_month_day", true, true, true, false, false, false, "X", "X/2021/07/15"},
      {"month_and_day", false, true, true, false, false, false, "X", "X/202107/15"},
      {"literal_appended", false, false, false, true, false, false, "X", "X/Inu"},
      {"literal_already_at_the_end", false, false, false, true, false, false, "X/Inu", "X/Inu"},
      {"cnpj_and_ie_digits", false, false, false, false, true, true, "X",
       "X/12345678000195/110042490114"},
      {"no_levels_keeps_the_base", false, false, false, false, false, false, "X/", "X/"},
  };
  for (const auto& c : cases) {
    // A fresh folder and configuration for each case, since the first composition fills the
    // ordering kept for later calls.
    TempDir dir;
    TConfiguracoesNFe conf(nullptr);
    TArquivosConf& a = conf.Arquivos();
    a.SetSepararPorAno(c.ano);
    a.SetSepararPorMes(c.mes);
    a.SetSepararPorDia(c.dia);
    a.SetAdicionarLiteral(c.literal);
    a.SetSepararPorCNPJ(c.cnpj);
    a.SetSepararPorIE(c.ie);
    const std::string got =
        a.GetPath(dir.Path() + c.base, "Inu", "12.345.678/0001-95", "110.042.490.114", July15());
    EXPECT_EQ(got, dir.Path() + c.expected) << c.name;
    // GetPath also creates every level it returns.
    EXPECT_TRUE(std::filesystem::is_directory(got)) << c.name;
  }
}

TEST(Configuracoes, OrderingIsFilledOnceAndThenDecides) {
  TempDir dir;
  TConfiguracoesNFe conf(nullptr);
  TArquivosConf& a = conf.Arquivos();
  a.SetSepararPorModelo(true);
  a.SetAdicionarLiteral(true);
  // The first composition fills the ordering from the flags: model, then literal.
  EXPECT_EQ(a.GetPath(dir.Path() + "B", "Lit", "", "", July15(), "NFCe"),
            dir.Path() + "B/NFCe/Lit");
  EXPECT_EQ(a.OrdenacaoPath(), (std::vector<TTagOrdenacaoPath>{opModelo, opLiteral}));
  a.SetSepararPorModelo(false);  // the collection, not the flags, decides from now on
  EXPECT_EQ(a.GetPath(dir.Path() + "B", "Lit", "", "", July15(), "NFe"), dir.Path() + "B/NFe/Lit");
  a.OrdenacaoPath() = {opLiteral, opModelo};
  // Reordering the collection swaps the levels.
  EXPECT_EQ(a.GetPath(dir.Path() + "B", "Lit", "", "", July15(), "NFe"), dir.Path() + "B/Lit/NFe");
}

TEST(Configuracoes, DocumentFoldersOfTheNFeSection) {
  TempDir dir;
  TFiscalNFe nfe;
  TArquivosConfNFe& a = nfe.Configuracoes().Arquivos();
  a.SetPathSalvar(dir.Path() + "Salvar");
  // The program's settings: no separation, so the voiding folder is the save folder itself.
  EXPECT_EQ(a.GetPathInu(), dir.Path() + "Salvar/");
  a.SetPathInu(dir.Path() + "Inu");
  // An explicit voiding folder is returned as set, without a trailing slash, and is created.
  EXPECT_EQ(a.GetPathInu(), dir.Path() + "Inu");
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "Inu"));

  a.SetSepararPorModelo(true);
  a.SetPathNFe(dir.Path() + "NFe");
  // Model code 65 names the level NFCe; 0 falls back to the engine's model, which changes with
  // SetModeloDF.
  EXPECT_EQ(a.GetPathNFe(July15(), "", "", 65), dir.Path() + "NFe/NFCe");
  EXPECT_EQ(a.GetPathNFe(July15(), "", "", 0), dir.Path() + "NFe/NFe");  // the engine's model
  nfe.Configuracoes().Geral().SetModeloDF(moNFCe);
  EXPECT_EQ(a.GetPathNFe(July15(), "", "", 0), dir.Path() + "NFe/NFCe");

  a.SetAdicionarLiteral(true);
  a.SetPathEvento(dir.Path() + "Ev");
  // The ordering was filled by the first composition (model only), so the literal level "Evento"
  // is not added now; the event type's level is.
  EXPECT_EQ(a.GetPathEvento("Cancelamento"), dir.Path() + "Ev/NFCe/Cancelamento");
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "Ev/NFCe/Cancelamento"));
}

TEST(Configuracoes, GetPathReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  testing::WriteFile(dir.Path() + "arquivo", "x");
  TConfiguracoesNFe conf(nullptr);
  try {
    // A regular file stands where the sub level should be, so the folder cannot be created and
    // GetPath raises an error naming it.
    conf.Arquivos().GetPath(dir.Path() + "arquivo/sub", "");
    FAIL() << "no error";
  } catch (const EFiscalDFeException& e) {
    EXPECT_NE(
        std::string(e.what()).find("Não foi possível criar a pasta: " + dir.Path() + "arquivo/sub"),
        std::string::npos)
        << e.what();
  }
}

// Assign goes through the setters, so derived values are recomputed on the destination: RS gives
// UF code 43, "3" becomes "000003", and the day flag turns on the month flag. The destination's
// facade also gets the proxy, timeout, certificate and library values.
TEST(Configuracoes, AssignCopiesThroughTheSetters) {
  TFiscalNFe origem;
  TConfiguracoesNFe& o = origem.Configuracoes();
  o.WebServices().SetUF("RS");
  o.WebServices().SetAmbiente(taProducao);
  o.WebServices().SetProxyHost("proxy");
  o.WebServices().SetTimeOut(9000);
  o.Certificados().SetArquivoPFX("/c.pfx");
  o.Certificados().SetSenha("segredo");
  o.Geral().SetSSLLib(libOpenSSL);
  o.Geral().SetModeloDF(moNFCe);
  o.Geral().SetIdCSC("3");
  o.Arquivos().SetPathInu("/inu");
  o.Arquivos().SetSepararPorDia(true);
  o.RespTec().CSRT = "csrt";

  TFiscalNFe destino;
  destino.Configuracoes().Assign(o);
  const TConfiguracoesNFe& d = destino.Configuracoes();
  EXPECT_EQ(d.WebServices().UFCodigo(), 43);
  EXPECT_EQ(d.WebServices().Ambiente(), taProducao);
  EXPECT_EQ(d.Certificados().Senha(), "segredo");
  EXPECT_EQ(d.Geral().SSLLib(), libOpenSSL);
  EXPECT_EQ(d.Geral().ModeloDFCodigo(), 65);
  EXPECT_EQ(d.Geral().IdCSC(), "000003");
  EXPECT_EQ(d.Arquivos().PathInu(), "/inu");
  EXPECT_TRUE(d.Arquivos().SepararPorMes());
  EXPECT_EQ(d.RespTec().CSRT, "csrt");
  // The facade of the destination engine received the values.
  EXPECT_EQ(destino.SSL().ProxyHost(), "proxy");
  EXPECT_EQ(destino.SSL().TimeOut(), 9000);
  EXPECT_EQ(destino.SSL().ArquivoPFX(), "/c.pfx");
  EXPECT_EQ(destino.SSL().Senha(), "segredo");
  EXPECT_EQ(destino.SSL().SSLCryptLib(), cryOpenSSL);
}

}  // namespace
}  // namespace fiscal
