#pragma once
#include <string_view>

// Every text that the security layer can show, in one place. Texts ending in a blank or colon
// are followed by a name or detail; "%s"/"%d" ones are formats.

namespace fiscal::security_texts {

// --- Facade ---
inline constexpr std::string_view kXmlSecDesativado =
    "Suporte a \"xsXmlSec\" foi desativado nesta compilação";
inline constexpr std::string_view kSendThreadParametros = "TDFeSendThread, parâmetros inválidos";
inline constexpr std::string_view kErroThreadEnvio = "Erro na thread de envio: ";
inline constexpr std::string_view kTimeoutResposta =
    "Timeout - Não foi possível obter a resposta do servidor";
inline constexpr std::string_view kSchemaNaoEspecificado = "Arquivo de Schema não especificado";
inline constexpr std::string_view kArquivo = "Arquivo ";  // + CR LF + path + CR LF + kNaoEncontrado
inline constexpr std::string_view kNaoEncontrado = "Não encontrado";
inline constexpr std::string_view kStreamInvalido = "Stream inválido";
inline constexpr std::string_view kStreamVazio = "Stream vazio";
inline constexpr std::string_view kHashVazio = "Hash vazio";
inline constexpr std::string_view kErroCNPJDocumento = "Erro CNPJ Documento: ";
inline constexpr std::string_view kCNPJDiferenteCertificado =
    "O CNPJ do Documento é diferente do CNPJ do Certificado Digital";
inline constexpr std::string_view kMimeTypePadrao = "application/soap+xml; charset=utf-8";

// --- Certificate back-ends ---
inline constexpr std::string_view kSemFonteCertificado =
    "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !";
inline constexpr std::string_view kArquivoNaoEncontrado = "Arquivo: %s não encontrado";
inline constexpr std::string_view kHttpErroBaixandoCertificado =
    "Http erro %d, baixando Certificado de %s";
inline constexpr std::string_view kCertificadoObtidoInvalido =
    "Certificado obtido de %s é inválido";
inline constexpr std::string_view kCNPJCertificadoObtidoDiferente =
    "CNPJ do Certificado obtido de %s é diferente do CNPJ atual";
inline constexpr std::string_view kErroGravarCertificado =
    "Não foi possível gravar o Certificado em: %s";
inline constexpr std::string_view kNaoSuportadoEm =
    " não suportado em: ";  // after the quoted operation
inline constexpr std::string_view kNaoImplementadoEm = " não implementado em: ";
inline constexpr std::string_view kErroBibliotecasOpenSSL =
    "Erro ao carregar bibliotecas do OpenSSL";
inline constexpr std::string_view kSenhaErrada =
    "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada";
inline constexpr std::string_view kErroCarregarDigest = "Erro ao carregar Digest: ";
inline constexpr std::string_view kCertificadoSemChavePrivada =
    "Certificado carregado não possui Chave Privada";
inline constexpr std::string_view kErroAssinarHash = "Erro ao assinar o Hash com a Chave Privada: ";
inline constexpr std::string_view kErroLerArquivo = "Erro ao ler o arquivo: ";
inline constexpr std::string_view kCertificadoPublicoInvalido = "Certificado público inválido: ";

// --- Signature back-end, base ---
inline constexpr std::string_view kAssinarNaoImplementado =
    ".Assinar, não implementado";  // after class

// --- HTTP back-end, base ---
inline constexpr std::string_view kErroEnviar = "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s";

// --- XML signature: template, reference and the libxml2 signer ---
inline constexpr std::string_view kUriAspasInicial = "Não encontrei inicio do URI: aspas inicial";
inline constexpr std::string_view kUriAspasFinal = "Não encontrei inicio do URI: aspas final";
inline constexpr std::string_view kFinalElementoNaoEncontrado =
    "Não encontrei final do elemento: ";  // + </name>
inline constexpr std::string_view kFalhaInterpretarXml =
    "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
inline constexpr std::string_view kFalhaNoRaiz = "Erro: Falha ao localizar o nó Raiz";
inline constexpr std::string_view kFalhaNoAssinatura =
    "Erro: Falha ao localizar o nó de Assinatura";
inline constexpr std::string_view kErroSelecionarElementos =
    "Erro ao selecionar os elementos do XML.";
inline constexpr std::string_view kErroC14N = "Erro ao aplicar transformação C14N";
inline constexpr std::string_view kNenhumElementoEncontrado = "Nenhum elemento encontrado";
inline constexpr std::string_view kNodeDigestValueNaoEncontrado = "Node DigestValue não encontrado";
inline constexpr std::string_view kNodeSignedInfoNaoEncontrado = "Node SignedInfo não encontrado";
inline constexpr std::string_view kNodeSignatureValueNaoEncontrado =
    "Node SignatureValue não encontrado";
inline constexpr std::string_view kNodeX509CertificateNaoEncontrado =
    "Node X509Certificate não encontrado";
// Schema validation.
inline constexpr std::string_view kSchemaSemContexto =
    "Erro: Não foi possivel criar um contexto para o Schema";
inline constexpr std::string_view kSchemaInvalido = "Erro: Schema inválido";
inline constexpr std::string_view kSchemaSemContextoValidacao =
    "Error: não foi possivel criar um contexto de validação para o Schema";
inline constexpr std::string_view kSchemaErroIndefinido =
    "Erro indefinido, ao validar o Documento com o Schema";
// Signature verification.
inline constexpr std::string_view kDigestValueNaoConfere =
    "DigestValue não confere. Conteúdo de \"%s\" foi alterado";
inline constexpr std::string_view kDigestAlgorithmNaoRecuperado =
    "Não foi possivel recuperar o \"Digest Algorithm\" do XML";
inline constexpr std::string_view kDigestAlgorithmPrefixo =
    "Digest Algorithm, \"";  // + name + kDigestAlgorithmNaoSuportado
inline constexpr std::string_view kDigestAlgorithmNaoSuportado = "\" não suportado";
inline constexpr std::string_view kSignatureValueNaoConfere =
    "SignatureValue não confere. Assinatura inválida";
inline constexpr std::string_view kCertificadoAssinaturaInvalido =
    "Certificado da assinatura inválido";

}  // namespace fiscal::security_texts
