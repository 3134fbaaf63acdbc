// Reading "Config_Corvane.Ini" and setting up the engine from it: every case is a settings file
// (or none), the dialogs the operator sees in their order, the result, and the engine
// configuration that follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ConfigCorvane.h"
#include "engine/FiscalNFe.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TempDir.h"

namespace fiscal {
namespace {

namespace fs = std::filesystem;
using apptest::TDialogo;
using apptest::TDialogosGravados;
using testsupport::TempDir;

// Caption of the single dialog that reports a failed read or conversion; its text is always "Erro:
// " followed by the reason (see erro below).
constexpr const char* kCabErro = "Parametrização Web Service Receita";
// Caption of the folder dialogs. They come in pairs: first the problem, then what the operator
// should do.
constexpr const char* kCabPastas = "Dados de Parametrização da NFe";

// "{base}" in a case's texts stands for the program folder (with its trailing "/").
std::string ComPasta(std::string texto, const std::string& base) {
  // 6 is the length of "{base}", so each placeholder is swapped for the folder path until none is
  // left.
  for (std::size_t p; (p = texto.find("{base}")) != std::string::npos;) texto.replace(p, 6, base);
  return texto;
}

using Verificacao = std::function<void(TFiscalNFe&, const TConfigCorvane&, const std::string&)>;

// One case of the table: the file text with "{base}" placeholders, the expected LeIniFile result,
// the exact dialogs in order, and an optional engine check. A null check compares only the result
// and the dialogs.
struct SettingsCase {
  const char* name;
  std::optional<std::string> ini;  // nullopt: no settings file at all
  bool resultado;
  std::vector<TDialogo> dialogos;
  Verificacao verificar;
};

// Wraps key lines in the [NFCe] section, where every engine key of these cases is read.
std::string Nfce(const std::string& linhas) { return "[NFCe]\n" + linhas + "\n"; }

// The pair shown for a missing schema folder. The step-order case reuses it and expects it right
// after the conversion error.
const std::vector<TDialogo> kSemSchemas = {
    {kCabPastas, "Pasta de Schemas não Encontrada /nao/existe/schemas"},
    {kCabPastas, "Crie a Pasta e Coloque os Schemas da NFe na mesma"}};

std::vector<SettingsCase> Casos() {
  // Checks the web-service time-out and the SSL layer's copy, so a case proves the value reaches
  // both. Floors seen in the cases: a time-out below 5000 becomes 5000; Aguardar below 1000
  // becomes 2000; tries below 1 (0 and -3 alike) become 5; an interval below 1000 becomes 3000.
  // Exactly 1000 passes, so 999 and 1000 land on different sides.
  auto tempos = [](int timeOut, unsigned aguardar, int tentativas, unsigned intervalo) {
    return [=](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
      const auto& ws = nfe.Configuracoes().WebServices();
      EXPECT_EQ(ws.TimeOut(), timeOut);
      EXPECT_EQ(nfe.SSL().TimeOut(), timeOut);
      EXPECT_EQ(ws.AguardarConsultaRet(), aguardar);
      EXPECT_EQ(ws.Tentativas(), tentativas);
      EXPECT_EQ(ws.IntervaloTentativas(), intervalo);
    };
  };
  // TipoAbiente 1 is homologation. Any other number seen here (0, 7, or 2147483647 at the top of
  // the 32-bit range) is production.
  auto ambiente = [](TpcnTipoAmbiente esperado) {
    return [=](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
      EXPECT_EQ(nfe.Configuracoes().WebServices().Ambiente(), esperado);
    };
  };
  // VersaoDF of 2, 3 or 10 all end at version 4.00, while 4 is refused as an invalid value.
  auto versao400 = [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
    EXPECT_EQ(nfe.Configuracoes().Geral().VersaoDF(), ve400);
  };
  // A refusing key gives one dialog under kCabErro. TimeOut=abc and 99999999999 reuse the
  // integer-conversion text, out-of-range selectors name the key and value, and XmlSignLig=1 names
  // the disabled signer.
  auto erro = [](const std::string& texto) {
    return std::vector<TDialogo>{{kCabErro, "Erro: " + texto}};
  };

  return {
      {"NoFile",
       std::nullopt,
       true,
       {},
       [](TFiscalNFe& nfe, const TConfigCorvane& cfg, const std::string& base) {
         // With no file every key takes its default: homologation, a 5000 ms time-out, three tries
         // 2500 ms apart, the CAPICOM/WinINet back-ends, model NFC-e 65 version 4.00, and the
         // program's subfolders created.
         auto& c = nfe.Configuracoes();
         EXPECT_EQ(c.WebServices().Ambiente(), taHomologacao);
         EXPECT_EQ(c.WebServices().TimeOut(), 5000);
         EXPECT_EQ(c.WebServices().AguardarConsultaRet(), 2000u);
         EXPECT_EQ(c.WebServices().Tentativas(), 3);
         EXPECT_EQ(c.WebServices().IntervaloTentativas(), 2500u);
         EXPECT_EQ(c.Geral().SSLLib(), libCapicom);
         EXPECT_EQ(c.Geral().SSLCryptLib(), cryCapicom);
         EXPECT_EQ(c.Geral().SSLHttpLib(), httpWinINet);
         EXPECT_EQ(c.Geral().SSLXmlSignLib(), xsMsXmlCapicom);
         EXPECT_EQ(c.Geral().ModeloDF(), moNFCe);
         EXPECT_EQ(c.Geral().ModeloDFCodigo(), 65);
         EXPECT_EQ(c.Geral().VersaoDF(), ve400);
         EXPECT_EQ(c.Geral().FormaEmissao(), teNormal);
         EXPECT_EQ(c.WebServices().UF(), "SP") << "the engine's own default state stays";
         EXPECT_EQ(cfg.Publico_CNPJ_Loja(), "");
         // The certificate defaults to the Certificados folder itself, with no file name and an
         // empty password.
         EXPECT_EQ(c.Certificados().ArquivoPFX(), base + "Certificados");
         EXPECT_EQ(c.Certificados().Senha(), "");
         for (const char* pasta :
              {"Certificados", "Schemas", "XML", "XML/Contingencia", "XML/Cancelados"})
           EXPECT_TRUE(fs::is_directory(base + pasta)) << pasta;
         EXPECT_EQ(c.Arquivos().PathSchemas(), base + "Schemas/");
         EXPECT_EQ(c.Arquivos().PathSalvar(), base + "XML/Cancelados/");
         // PathInu has no trailing slash, while PathSchemas and PathSalvar keep theirs.
         EXPECT_EQ(c.Arquivos().PathInu(), base + "XML/Cancelados");
         EXPECT_EQ(c.Arquivos().GetPathInu(), base + "XML/Cancelados")
             << "voiding files go straight into the save folder";
         EXPECT_EQ(cfg.Public_PathSalvar(), base + "XML/Cancelados");
         // The fixed values.
         EXPECT_TRUE(c.WebServices().Visualizar());
         EXPECT_FALSE(c.WebServices().Salvar());
         EXPECT_FALSE(c.WebServices().AjustaAguardaConsultaRet());
         EXPECT_TRUE(c.Geral().Salvar());
         EXPECT_TRUE(c.Geral().RetirarAcentos());
         EXPECT_TRUE(c.Geral().ExibirErroSchema());
         EXPECT_TRUE(c.Arquivos().Salvar());
         EXPECT_FALSE(c.Arquivos().SepararPorMes());
         EXPECT_FALSE(c.Arquivos().SepararPorDia());
         EXPECT_FALSE(c.Arquivos().SepararPorCNPJ());
         EXPECT_FALSE(c.Arquivos().SepararPorModelo());
         EXPECT_FALSE(c.Arquivos().AdicionarLiteral());
         EXPECT_EQ(nfe.SSL().SSLType(), LT_all);
       }},
      {"EveryKeyGoesToItsPlace",
       Nfce("Certificado=/certs/loja.pfx\nNumSerieCertificado=ab 12 cd\nTipoAbiente=0\n"
            "Proxy_Host=proxy.local\nProxy_Porta=3128\nProxy_Usuario=u\nProxy_Senha=p\n"
            "FormaEmissao=8\nSSLLib=1\nCryptLib=1\nHttpLib=3\nXmlSignLig=4\nSSLType=5") +
           "[EMITENTE]\nEmit_Cnpj=11.222.333/0001-81\nEmit_Estado=PR\n",
       true,
       {},
       [](TFiscalNFe& nfe, const TConfigCorvane& cfg, const std::string&) {
         auto& c = nfe.Configuracoes();
         EXPECT_EQ(c.Certificados().ArquivoPFX(), "/certs/loja.pfx");
         // The serial number loses its blanks and is upper-cased: "ab 12 cd" becomes "AB12CD", in
         // the settings and in the SSL layer alike.
         EXPECT_EQ(c.Certificados().NumeroSerie(), "AB12CD");
         EXPECT_EQ(nfe.SSL().NumeroSerie(), "AB12CD");
         EXPECT_EQ(nfe.SSL().ArquivoPFX(), "") << "a serial number takes precedence over the file";
         EXPECT_EQ(c.WebServices().Ambiente(), taProducao);
         EXPECT_EQ(nfe.SSL().ProxyHost(), "proxy.local");
         EXPECT_EQ(nfe.SSL().ProxyPort(), "3128");
         EXPECT_EQ(nfe.SSL().ProxyUser(), "u");
         EXPECT_EQ(nfe.SSL().ProxyPass(), "p");
         // FormaEmissao=8 gives teOffLine. The selector values 1, 1, 3, 4 and 5 give OpenSSL,
         // OpenSSL, httpOpenSSL, libxml2 and TLS 1.2.
         EXPECT_EQ(c.Geral().FormaEmissao(), teOffLine);
         EXPECT_EQ(c.Geral().SSLLib(), libOpenSSL);
         EXPECT_EQ(nfe.SSL().SSLCryptLib(), cryOpenSSL);
         EXPECT_EQ(nfe.SSL().SSLHttpLib(), httpOpenSSL);
         EXPECT_EQ(nfe.SSL().SSLXmlSignLib(), xsLibXml2);
         EXPECT_EQ(nfe.SSL().SSLType(), LT_TLSv1_2);
         EXPECT_EQ(c.WebServices().UF(), "PR");
         // The CNPJ is stored exactly as written, punctuation included; the state goes both to the
         // engine and to cfg.
         EXPECT_EQ(cfg.Publico_CNPJ_Loja(), "11.222.333/0001-81");
         EXPECT_EQ(cfg.Public_UF_Loja(), "PR");
       }},
      {"FloorsBelow",
       Nfce("TimeOut=4999\nAguardar=999\nTentativas=0\nIntervalo=999"),
       true,
       {},
       tempos(5000, 2000, 5, 3000)},
      {"FloorsAt",
       Nfce("TimeOut=5000\nAguardar=1000\nTentativas=-3\nIntervalo=1000"),
       true,
       {},
       tempos(5000, 1000, 5, 1000)},
      {"AboveFloors",
       Nfce("TimeOut=8000\nAguardar=1500\nTentativas=7\nIntervalo=4000"),
       true,
       {},
       tempos(8000, 1500, 7, 4000)},
      {"Ambiente0IsProduction", Nfce("TipoAbiente=0"), true, {}, ambiente(taProducao)},
      {"Ambiente1IsHomologation", Nfce("TipoAbiente=1"), true, {}, ambiente(taHomologacao)},
      {"Ambiente7IsProduction", Nfce("TipoAbiente=7"), true, {}, ambiente(taProducao)},
      {"AmbienteAtTheTopOfTheRange",
       Nfce("TipoAbiente=2147483647"),
       true,
       {},
       ambiente(taProducao)},
      {"Versao2SortsBelow3", Nfce("VersaoDF=2"), true, {}, versao400},
      {"Versao10SortsBelow3", Nfce("VersaoDF=10"), true, {}, versao400},
      {"Versao3Stays", Nfce("VersaoDF=3"), true, {}, versao400},
      {"Versao4IsNoVersion", Nfce("VersaoDF=4"), false, erro("Valor inválido para VersaoDF: 4"),
       nullptr},
      {"ShortSchemaFolderFallsBack",
       Nfce("Pasta_Schemas=ab"),
       true,
       {},
       [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string& base) {
         // A Pasta_Schemas as short as "ab" is not used as a folder. The default Schemas/ under
         // the program folder takes its place, without a dialog.
         EXPECT_EQ(nfe.Configuracoes().Arquivos().PathSchemas(), base + "Schemas/");
       }},
      {"FamilyAloneKeepsSelectorDefaults",
       Nfce("SSLLib=1"),
       true,
       {},
       [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
         // SSLLib=1 without any selector keys leaves the family and all three selectors on their
         // defaults. The case that sets all four does switch them.
         const auto& g = nfe.Configuracoes().Geral();
         EXPECT_EQ(g.SSLCryptLib(), cryCapicom);
         EXPECT_EQ(g.SSLHttpLib(), httpWinINet);
         EXPECT_EQ(g.SSLXmlSignLib(), xsMsXmlCapicom);
         EXPECT_EQ(g.SSLLib(), libCapicom);
       }},
      {"NumericKeyHoldingText",
       Nfce("TimeOut=abc\nProxy_Host=proxy.local") + "[EMITENTE]\nEmit_Estado=MG\n", false,
       erro("'abc' não é um número inteiro válido"),
       [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
         // The block stops at the time-out: what comes before it is set, what follows is not.
         EXPECT_EQ(nfe.Configuracoes().WebServices().UF(), "MG");
         // The web-service proxy and the SSL layer's copy both stay empty.
         EXPECT_EQ(nfe.Configuracoes().WebServices().ProxyHost(), "");
         EXPECT_EQ(nfe.SSL().ProxyHost(), "");
       }},
      {"NumberBeyond32Bits", Nfce("Tentativas=99999999999"), false,
       erro("'99999999999' não é um número inteiro válido"), nullptr},
      {"Modelo2", Nfce("ModeloDF=2"), false, erro("Valor inválido para ModeloDF: 2"),
       [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
         EXPECT_EQ(nfe.Configuracoes().Geral().ModeloDFCodigo(), 55)
             << "the engine never holds a model without code";
       }},
      {"SelectorOutOfRange", Nfce("HttpLib=9"), false, erro("Valor inválido para HttpLib: 9"),
       nullptr},
      {"XmlSecSignerIsRefused", Nfce("XmlSignLig=1"), false,
       erro("Suporte a \"xsXmlSec\" foi desativado nesta compilação"), nullptr},
      {"MissingSchemaFolder", Nfce("Pasta_Schemas=/nao/existe/schemas"), false, kSemSchemas,
       nullptr},
      {"UncreatableSaveFolder",
       Nfce("Salva_Cancel={base}arquivo/sub"),
       false,
       {{kCabPastas, "Pasta onde Salva XMLs {base}arquivo/sub"},
        {kCabPastas, "Crie a Pasta. Certifique-se que o Caminho esteja Correto"}},
       [](TFiscalNFe&, const TConfigCorvane& cfg, const std::string& base) {
         // The save folder lies below the plain file "arquivo" that every case's program folder
         // holds, so it cannot be created. The result is false, and the path is still recorded.
         EXPECT_EQ(cfg.Public_PathSalvar(), base + "arquivo/sub") << "recorded all the same";
       }},
      {"EveryFailureInStepOrder",
       Nfce("SSLType=x\nPasta_Schemas=/nao/existe/schemas\nSalva_Cancel={base}arquivo/sub"),
       false,
       {{kCabErro, "Erro: 'x' não é um número inteiro válido"},
        kSemSchemas[0],
        kSemSchemas[1],
        {kCabPastas, "Pasta onde Salva XMLs {base}arquivo/sub"},
        {kCabPastas, "Crie a Pasta. Certifique-se que o Caminho esteja Correto"}},
       nullptr},
      {"BinaryGarbage",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0[NFCe]\nTimeOut=9000\n",
                   25),
       false,
       erro("Arquivo de configuração inválido: {base}Config_Corvane.Ini (não é um arquivo de "
            "texto)"),
       [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string& base) {
         // The explicit length keeps the embedded zero bytes, which would otherwise end the string
         // early. The [NFCe] section that follows them must still not be applied.
         EXPECT_EQ(nfe.Configuracoes().WebServices().TimeOut(), 5000) << "nothing configured";
         EXPECT_FALSE(fs::exists(base + "XML")) << "nothing made";
       }},
      {"Huge", Nfce("TimeOut=9000") + std::string(1024 * 1024, ';'), false,
       erro("Arquivo de configuração inválido: {base}Config_Corvane.Ini (maior que 1 MiB)"),
       nullptr},
      {"NoSectionsIsAllDefaults",
       std::string("TimeOut=9000\nlixo sem sentido\n=\n[\n"),
       true,
       {},
       tempos(5000, 2000, 3, 2500)},
      {"RepeatedSectionsAndKeys",
       Nfce("TimeOut=8000\nTimeOut=9000") + "[EMITENTE]\nEmit_Estado=RS\n" +
           Nfce("TipoAbiente=0\nTimeOut=7000"),
       true,
       {},
       [](TFiscalNFe& nfe, const TConfigCorvane&, const std::string&) {
         // Among repeated keys the first holds: 8000, not 9000 or 7000. A second [NFCe] section
         // adds to the first, so its TipoAbiente=0 still gives production.
         EXPECT_EQ(nfe.Configuracoes().WebServices().TimeOut(), 8000) << "the first key holds";
         EXPECT_EQ(nfe.Configuracoes().WebServices().Ambiente(), taProducao)
             << "a repeated section continues the first";
         EXPECT_EQ(nfe.Configuracoes().WebServices().UF(), "RS");
       }},
      {"Utf16WithMark",
       std::string("\xFF\xFE[\0N\0F\0C\0e\0]\0\n\0T\0i\0m\0e\0O\0u\0t\0=\0\x39\0\x30\0\x30\0\x30\0",
                   40),
       true,
       {},
       tempos(9000, 2000, 3, 2500)},
  };
}

class LeIniFileTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(LeIniFileTest, DialogsResultAndConfiguration) {
  const SettingsCase& c = GetParam();
  TempDir pasta("inut-config");
  // base ends in "/" because the expected paths are built as base + "Schemas/" and similar.
  const std::string base = pasta.Path().string() + "/";
  // A plain file where cases expect a folder, so a folder key pointed below it is uncreatable.
  pasta.Write("arquivo", "um arquivo onde uma pasta era esperada");
  // With no ini the settings file is simply absent, as the NoFile case needs.
  if (c.ini) pasta.Write("Config_Corvane.Ini", ComPasta(*c.ini, base));

  TFiscalNFe nfe;
  TDialogosGravados dialogos;
  TConfigCorvane cfg(nfe, dialogos, base);
  EXPECT_EQ(cfg.LeIniFile(), c.resultado);

  std::vector<TDialogo> esperados;
  // Expected texts go through the same {base} substitution as the file, because the dialogs quote
  // folder paths.
  for (const auto& [cab, texto] : c.dialogos) esperados.emplace_back(cab, ComPasta(texto, base));
  EXPECT_EQ(dialogos.Dialogos, esperados);
  if (c.verificar) c.verificar(nfe, cfg, base);
}

INSTANTIATE_TEST_SUITE_P(Settings, LeIniFileTest, ::testing::ValuesIn(Casos()),
                         [](const auto& info) { return std::string(info.param.name); });

// One TConfigCorvane is read three times. Each call rereads the file, so a changed or removed file
// shows up in the engine without a new object.
TEST(LeIniFile, ReadsTheFileAnewOnEveryAttempt) {
  TempDir pasta("inut-config");
  const std::string base = pasta.Path().string() + "/";
  TFiscalNFe nfe;
  TDialogosGravados dialogos;
  TConfigCorvane cfg(nfe, dialogos, base);

  pasta.Write("Config_Corvane.Ini", "[NFCe]\nTimeOut=8000\n[EMITENTE]\nEmit_Estado=PR\n");
  ASSERT_TRUE(cfg.LeIniFile());
  EXPECT_EQ(nfe.Configuracoes().WebServices().TimeOut(), 8000);

  // A lower-case state is no state: the previous one stays.
  pasta.Write("Config_Corvane.Ini", "[NFCe]\nTimeOut=9000\n[EMITENTE]\nEmit_Estado=rs\n");
  ASSERT_TRUE(cfg.LeIniFile());
  EXPECT_EQ(nfe.Configuracoes().WebServices().TimeOut(), 9000);
  // The engine keeps "PR", while cfg records the "rs" it read.
  EXPECT_EQ(nfe.Configuracoes().WebServices().UF(), "PR");
  EXPECT_EQ(cfg.Public_UF_Loja(), "rs");

  // Without the file every key takes its default again.
  fs::remove(pasta / "Config_Corvane.Ini");
  ASSERT_TRUE(cfg.LeIniFile());
  EXPECT_EQ(nfe.Configuracoes().WebServices().TimeOut(), 5000);
  // None of the three reads showed a dialog.
  EXPECT_TRUE(dialogos.Dialogos.empty());
}

TEST(LeIniFile, UnreadableFileIsReported) {
  // As root the file stays readable despite its permissions, so the failure this case expects
  // cannot happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir pasta("inut-config");
  const std::string base = pasta.Path().string() + "/";
  const auto arquivo = pasta.Write("Config_Corvane.Ini", "[NFCe]\n");
  // perms::none removes every permission, so opening for reading fails; the dialog names the file
  // and says it could not be read.
  fs::permissions(arquivo, fs::perms::none);
  TFiscalNFe nfe;
  TDialogosGravados dialogos;
  TConfigCorvane cfg(nfe, dialogos, base);
  EXPECT_FALSE(cfg.LeIniFile());
  ASSERT_EQ(dialogos.Dialogos.size(), 1u);
  EXPECT_EQ(dialogos.Dialogos[0].second,
            "Erro: Arquivo de configuração inválido: " + arquivo.string() + " (não pôde ser lido)");
}

}  // namespace
}  // namespace fiscal
