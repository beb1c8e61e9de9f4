/*
 * Frames the component server's messages as one compact JSON object per line, splits received
 * bytes back into lines, lists the component's methods with their argument types, cuts argument
 * values to those types, and chooses where the server's local socket lives. The socket sits beside
 * the program when that path is short enough. Otherwise it goes in a directory under /tmp that
 * this account owns and that no other account can enter. FCaminhoSocket finds that directory and
 * FPreparaCaminhoSocket also creates it when needed.
 */
#include "UProtocoloFcm.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace ProtocoloFcm {

QByteArray FCodifica(const QJsonObject& pMensagem)
{
    // Compact JSON holds no raw newline, since string newlines are escaped, so the trailing '\n'
    // alone ends the message, as FProxima expects.
    return QJsonDocument(pMensagem).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> FDecodifica(const QByteArray& pLinha)
{
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(pLinha, &erro);
    // Valid JSON that is not an object, such as an array or a number, is refused like malformed
    // text.
    if (erro.error != QJsonParseError::NoError || !documento.isObject())
        return std::nullopt;
    return documento.object();
}

std::optional<QByteArray> TLeitorLinhas::FProxima()
{
    const qsizetype fim = vBuffer.indexOf('\n');
    // An unfinished line stays in the buffer until more bytes complete it.
    if (fim < 0)
        return std::nullopt;
    QByteArray linha = vBuffer.left(fim);
    vBuffer.remove(0, fim + 1);
    // A CRLF ending is accepted by dropping the '\r'.
    if (linha.endsWith('\r'))
        linha.chop(1);
    return linha;
}

bool TLeitorLinhas::FExcedeu() const
{
    const qsizetype fim = vBuffer.indexOf('\n');
    // Measures the first complete line, or the whole buffer when no line has ended, so a line that
    // never ends is caught before it grows without limit.
    return (fim < 0 ? vBuffer.size() : fim) > cTamanhoMaximoLinha;
}

const std::vector<TMetodoFcm>& FMetodos()
{
    using enum TTipoArg;
    // FcmProgramaPrePago's entry alone carries a third value, 4, the zero-based position of cd,
    // which its binding takes by reference.
    static const std::vector<TMetodoFcm> metodos = {
        {QStringLiteral("FcmOpen"), {Byte}},
        {QStringLiteral("FcmClose"), {}},
        {QStringLiteral("FcmSetNumSlaves"), {Byte}},
        {QStringLiteral("FcmConfiguraSlave"), {Byte, Byte}},
        {QStringLiteral("FcmTrocaPreco"), {Byte, Byte, Byte, Inteiro, Byte}},
        {QStringLiteral("FcmAutorizaAbastecimento"), {Byte, Byte, Byte}},
        {QStringLiteral("FcmProgramaPrePago"), {Byte, Byte, Byte, Inteiro, Byte}, 4},
        {QStringLiteral("FcmTravaBomba"), {Byte, Byte}},
        {QStringLiteral("FcmDesTravaBomba"), {Byte, Byte}},
        {QStringLiteral("FcmSolicitaPrecoPorLitro"), {Byte, Byte, Byte}},
        {QStringLiteral("FcmSolicitaUltimoAbastecimento"), {Byte, Byte, Byte}},
        {QStringLiteral("FcmSolicitaTotalizador"), {Byte, Byte, Byte}},
        {QStringLiteral("FcmSolicitaVersaoSlave"), {Byte}},
        {QStringLiteral("FcmVersaoDll"), {}},
        {QStringLiteral("FcmVersaoFcmMaster"), {}},
        {QStringLiteral("FcmConfigTotalizador"), {Byte, Byte, Byte, Inteiro}},
        {QStringLiteral("FcmObtemStatusBomba"), {Byte, Byte}},
        {QStringLiteral("FcmCmdEspecial"), {Byte, Byte, Byte, Inteiro, Inteiro, Inteiro, Inteiro}},
        {QStringLiteral("FcmConfigConcentradorFcm"), {Byte, Byte, Byte, Byte}},
    };
    return metodos;
}

const TMetodoFcm* FMetodo(const QString& pNome)
{
    // Names match regardless of case, so "fcmopen" finds FcmOpen. An unlisted name gives nullptr.
    for (const TMetodoFcm& metodo : FMetodos()) {
        if (metodo.vNome.compare(pNome, Qt::CaseInsensitive) == 0)
            return &metodo;
    }
    return nullptr;
}

qint64 FAjusta(qint64 pValor, TTipoArg pTipo)
{
    // Keeps the low 8 or 32 bits, as a conversion to quint8 or int would. For example, 300 as Byte
    // gives 44, -1 as Byte gives 255, and 4294967295 as Inteiro gives -1.
    const auto bits = static_cast<quint64>(pValor);
    if (pTipo == TTipoArg::Byte)
        return static_cast<qint64>(bits & 0xFF);
    return static_cast<qint32>(static_cast<quint32>(bits & 0xFFFFFFFFu));
}

namespace {

// Where the server of a long program directory listens: /tmp is anyone's,
// so the socket lives in a directory of this account's own there.
const QString cTemporario = QStringLiteral("/tmp");

QString FPrefixoProprio()
{
    // Keyed by effective user id, e.g. FcmMasterX-1000 for uid 1000.
    return QStringLiteral("FcmMasterX-%1").arg(::geteuid());
}

// Made by this account, entered by no other: nobody else can have put a
// socket in it, or can replace it (/tmp keeps its entries to their owners).
bool FDiretorioProprio(const QString& pCaminho)
{
    struct stat diretorio {};
    // lstat does not follow a symbolic link, so a link fails S_ISDIR. A zero mode & 077 means
    // group and others hold no permission bits.
    return ::lstat(QFile::encodeName(pCaminho).constData(), &diretorio) == 0 && S_ISDIR(diretorio.st_mode) &&
           diretorio.st_uid == ::geteuid() && (diretorio.st_mode & 077) == 0;
}

// The account's own directories under /tmp; another account may have taken
// the plain name first, so a server then makes one under a name nobody can
// guess.
QStringList FDiretoriosProprios()
{
    const QString prefixo = FPrefixoProprio();
    // Matches the plain name and its mkdtemp variants. Because the plain name is a prefix of the
    // others, sorting by name puts it first.
    const QStringList nomes = QDir(cTemporario).entryList({prefixo, prefixo + QStringLiteral("-*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::System, QDir::Name);
    QStringList proprios;
    for (const QString& nome : nomes) {
        const QString caminho = cTemporario + QLatin1Char('/') + nome;
        if (FDiretorioProprio(caminho))
            proprios.append(caminho);
    }
    return proprios;
}

std::optional<QString> FCaminhoCurto(const QString& pDiretorio, QString& pNome)
{
    const QString diretorio = QDir(pDiretorio).absolutePath();
    const QString caminho = diretorio + QStringLiteral("/FcmMasterX.sock");
    constexpr qsizetype cMaximoSocket = 100; // sun_path holds 108 bytes
    if (QFile::encodeName(caminho).size() <= cMaximoSocket)
        return caminho;
    // pNome is set only on this path. The first 16 hex digits of the directory's SHA-1 give each
    // long program directory its own socket name inside a shared /tmp directory.
    const QByteArray resumo = QCryptographicHash::hash(QFile::encodeName(diretorio), QCryptographicHash::Sha1).toHex();
    pNome = QString::fromLatin1(resumo.left(16)) + QStringLiteral(".sock");
    return std::nullopt;
}

} // namespace

QString FCaminhoSocket(const QString& pDiretorio)
{
    QString nome;
    if (const auto curto = FCaminhoCurto(pDiretorio, nome))
        return *curto;
    const QStringList proprios = FDiretoriosProprios();
    // An existing socket in any own directory wins, so a client finds one made under an
    // unguessable name. Otherwise it takes the first own directory, or the plain name even if it
    // does not exist yet.
    for (const QString& diretorio : proprios) {
        if (QFileInfo::exists(diretorio + QLatin1Char('/') + nome))
            return diretorio + QLatin1Char('/') + nome;
    }
    return (proprios.isEmpty() ? cTemporario + QLatin1Char('/') + FPrefixoProprio() : proprios.first()) +
           QLatin1Char('/') + nome;
}

QString FPreparaCaminhoSocket(const QString& pDiretorio, QString& pErro)
{
    QString nome;
    if (const auto curto = FCaminhoCurto(pDiretorio, nome))
        return *curto;
    const QString caminho = FCaminhoSocket(pDiretorio);
    // The path FCaminhoSocket gives is reused only when its directory exists and passes the
    // ownership check.
    if (FDiretorioProprio(QFileInfo(caminho).path()))
        return caminho;
    const QByteArray simples = QFile::encodeName(cTemporario + QLatin1Char('/') + FPrefixoProprio());
    // mkdir fails when the plain name already exists, possibly made by another account, and the
    // mkdtemp fallback follows.
    if (::mkdir(simples.constData(), 0700) == 0 && FDiretorioProprio(QFile::decodeName(simples)))
        return QFile::decodeName(simples) + QLatin1Char('/') + nome;
    QByteArray modelo = simples + "-XXXXXX";
    // mkdtemp replaces XXXXXX with random characters and creates the directory with mode 0700.
    if (::mkdtemp(modelo.data()))
        return QFile::decodeName(modelo) + QLatin1Char('/') + nome;
    pErro = QStringLiteral("não foi possível criar um diretório próprio em %1: %2")
                .arg(cTemporario, QString::fromLocal8Bit(std::strerror(errno)));
    // An empty result with pErro set tells the caller that no socket path could be prepared.
    return {};
}

int FNumeroArgsEvento(int pEvento)
{
    // Indexed by event number, so slot 0 is unused. For example, event 5, OnAbasteceu, takes 9
    // arguments: sl, bo, bi, vol, total, ppl and three codes.
    static const int args[] = {0, 4, 5, 5, 5, 9, 2, 1, 11, 4, 7, 13};
    return (pEvento >= 1 && pEvento <= 11) ? args[pEvento] : 0;
}

} // namespace ProtocoloFcm
