#include "UInstanciaUnica.h"

#include "UCanalDiretorio.h"
#include "UCredenciais.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

const QByteArray TInstanciaUnica::cPedidoJanela = QByteArrayLiteral("mostrar\n");
const QByteArray TInstanciaUnica::cPedidoEstado = QByteArrayLiteral("estado\n");

namespace {

const QByteArray cResposta = QByteArrayLiteral("ok\n");

// How often a start that found the directory held by a connector not yet
// listening (it has just taken it) looks again.
constexpr int cPausaTentativaMs = 100;
// A request is one short line; anything longer is not a start of ours.
constexpr qint64 cMaximoPedido = 64;

QByteArray FNomeArquivo(const QString& pNome)
{
    return QFile::encodeName(pNome);
}

int FRestanteMs(const QDeadlineTimer& pPrazo)
{
    return static_cast<int>(std::max<qint64>(pPrazo.remainingTime(), 1));
}

void PPausa(const QDeadlineTimer& pPrazo)
{
    QThread::msleep(static_cast<unsigned long>(std::min(cPausaTentativaMs, FRestanteMs(pPrazo))));
}

// The lock that decides: the lock file's where there is one.
int FDecide(const TDescritorArquivo& pDiretorio, const TDescritorArquivo& pArquivo)
{
    return pArquivo.FAberto() ? pArquivo.get() : pDiretorio.get();
}

} // namespace

TInstanciaUnica::TInstanciaUnica(const QString& pDiretorio, QObject* pPai)
    : QObject(pPai), vDiretorio(QDir(pDiretorio).absolutePath())
{
}

TInstanciaUnica::~TInstanciaUnica()
{
    if (vLinha) {
        vLinha->quit();
        vLinha->wait();
    }
    // While the directory is still held: the next holder makes its own.
    vEscuta.reset();
}

TInstanciaUnica::TTravas TInstanciaUnica::FAbreTravas(const QString& pDiretorio, bool pCria)
{
    TTravas travas;
    travas.vDiretorio =
        TDescritorArquivo(::open(QFile::encodeName(pDiretorio).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!travas.vDiretorio.FAberto())
        return travas;
    const int modo = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (pCria ? O_CREAT : 0);
    const QByteArray arquivo = FNomeArquivo(FArquivoTrava());
    travas.vArquivo = TDescritorArquivo(::openat(travas.vDiretorio.get(), arquivo.constData(), modo, 0600));
    return travas;
}

// The directory's own lock is taken too where the lock file decides: a
// start that cannot open the lock file (the directory was read-only, or the
// file is not yet open to the station's accounts) goes by it.
bool TInstanciaUnica::FToma(const TTravas& pTravas)
{
    if (!pTravas.vDiretorio.FAberto())
        return true;
    if (pTravas.vArquivo.FAberto())
        ::flock(pTravas.vDiretorio.get(), LOCK_EX | LOCK_NB);
    for (;;) {
        if (::flock(FDecide(pTravas.vDiretorio, pTravas.vArquivo), LOCK_EX | LOCK_NB) == 0)
            return true;
        // A file system without locks cannot tell: the start goes on, as
        // it would with no guard.
        if (errno != EINTR)
            return errno != EWOULDBLOCK;
    }
}

// Whether a process holds the directory, without keeping it from anyone:
// a shared lock taken and let go at once.
bool TInstanciaUnica::FOcupadas(const TTravas& pTravas)
{
    const int trava = FDecide(pTravas.vDiretorio, pTravas.vArquivo);
    if (::flock(trava, LOCK_SH | LOCK_NB) == 0) {
        ::flock(trava, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The connector on the directory's channel, once it has taken the
// connection: its account is the kernel's word. Nothing yet when nobody
// listens there.
std::optional<TInstanciaUnica::TResultado> TInstanciaUnica::FContata(int pDiretorio, const QDeadlineTimer& pPrazo)
{
    const QByteArray canal = FNomeArquivo(FArquivoCanal());
    TDescritorArquivo socket;
    uid_t dono = 0;
    switch (TCanalDiretorio::FConecta(pDiretorio, canal, pPrazo, socket)) {
    case TCanalDiretorio::TConexao::Ninguem:
        return std::nullopt;
    case TCanalDiretorio::TConexao::Negado:
        // Only another account's connector keeps this one out.
        if (!TCanalDiretorio::FDonoDoArquivo(pDiretorio, canal, dono) || dono == ::geteuid())
            return std::nullopt;
        vUsuarioDono = TCredenciais::FNomeUsuario(dono);
        return TResultado::OutroUsuario;
    case TCanalDiretorio::TConexao::Conectado:
        break;
    }
    const std::optional<TCredenciais::TProcesso> par = TCredenciais::FDoPar(socket.get());
    if (!par || !TCredenciais::FContaDoPosto(par->vUid, vDiretorio))
        return std::nullopt;
    if (par->vUid != ::geteuid()) {
        vUsuarioDono = TCredenciais::FNomeUsuario(par->vUid);
        return TResultado::OutroUsuario;
    }
    QByteArray resposta;
    if (TCanalDiretorio::FPergunta(socket.get(), cPedidoJanela, pPrazo, resposta) && resposta == cResposta)
        return TResultado::Avisada;
    return TResultado::SemResposta;
}

TInstanciaUnica::TResultado TInstanciaUnica::FReserva(int pEsperaMs)
{
    const QDeadlineTimer prazo(pEsperaMs);
    for (;;) {
        TTravas travas = FAbreTravas(vDiretorio, true);
        if (FToma(travas)) {
            // Other station accounts open it to take it, and nobody else
            // may: a file an older start made for its creator's group (on
            // some systems every account's) is mended too. Until then the
            // directory's own lock, taken with it, tells them it is held.
            if (travas.vArquivo.FAberto())
                TCredenciais::FAbreAoPosto(travas.vDiretorio.get(), FNomeArquivo(FArquivoTrava()), 04);
            vTravas = std::move(travas);
            PEscuta();
            return TResultado::Primeira;
        }
        if (const std::optional<TResultado> resultado = FContata(travas.vDiretorio.get(), prazo))
            return *resultado;
        if (prazo.hasExpired())
            return TResultado::SemResposta;
        PPausa(prazo);
    }
}

TInstanciaUnica::TConsulta TInstanciaUnica::FConsultaEstado(const QString& pDiretorio, int pEsperaMs)
{
    const QDeadlineTimer prazo(pEsperaMs);
    const QString diretorio = QDir(pDiretorio).absolutePath();
    const QByteArray canal = FNomeArquivo(FArquivoCanal());
    const TTravas travas = FAbreTravas(diretorio, false);
    TConsulta consulta;
    if (!travas.vDiretorio.FAberto())
        return consulta;
    for (;;) {
        TDescritorArquivo socket;
        const TCanalDiretorio::TConexao conexao =
            TCanalDiretorio::FConecta(travas.vDiretorio.get(), canal, prazo, socket);
        const std::optional<TCredenciais::TProcesso> par =
            conexao == TCanalDiretorio::TConexao::Conectado ? TCredenciais::FDoPar(socket.get()) : std::nullopt;
        if (par && TCredenciais::FContaDoPosto(par->vUid, diretorio)) {
            consulta.vPid = par->vPid;
            const bool respondeu = TCanalDiretorio::FPergunta(socket.get(), cPedidoEstado, prazo, consulta.vEstado);
            consulta.vEstado = consulta.vEstado.trimmed();
            consulta.vSituacao = respondeu ? TConsulta::TSituacao::Respondeu : TConsulta::TSituacao::SemResposta;
            return consulta;
        }
        if (!FOcupadas(travas))
            return consulta;
        // The connector answers only the station's accounts, and this
        // one's mode keeps the others out: waiting changes nothing.
        if (conexao == TCanalDiretorio::TConexao::Negado || prazo.hasExpired()) {
            consulta.vSituacao = TConsulta::TSituacao::SemResposta;
            return consulta;
        }
        PPausa(prazo);
    }
}

// The listener lives on a thread of its own: a start-up that waits for the
// database, or a window busy with a long handler, still answers at once.
// Nothing here may throw: an exception would reach the thread's event loop.
void TInstanciaUnica::PEscuta()
{
    vEscuta = std::make_unique<TCanalDiretorio>(vTravas.vDiretorio.get(), FNomeArquivo(FArquivoCanal()));
    if (!vEscuta->FEscutando()) {
        std::fprintf(stderr, "ConcentradorTarnex: sem canal para uma segunda abertura de %s\n", qPrintable(vDiretorio));
        return;
    }
    vLinha = std::make_unique<QThread>();
    vLinha->setObjectName(QStringLiteral("CanalInstancia"));
    vCanal = new QObject;
    vCanal->moveToThread(vLinha.get());
    connect(vLinha.get(), &QThread::finished, vCanal, &QObject::deleteLater);
    vLinha->start();
    QMetaObject::invokeMethod(
        vCanal,
        [this] {
            auto* aviso = new QSocketNotifier(vEscuta->Descritor(), QSocketNotifier::Read, vCanal);
            connect(aviso, &QSocketNotifier::activated, vCanal, [this] { PAtende(); });
        },
        Qt::BlockingQueuedConnection);
}

// On the channel's thread. Never blocks: a caller that sends nothing, or
// goes away, costs the running connector nothing.
void TInstanciaUnica::PAtende()
{
    for (;;) {
        TDescritorArquivo conexao(::accept4(vEscuta->Descritor(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conexao.FAberto()) {
            if (errno == ECONNABORTED || errno == EINTR)
                continue;
            return;
        }
        const auto par = TCredenciais::FDoPar(conexao.get());
        if (!par || !TCredenciais::FContaDoPosto(par->vUid, vDiretorio))
            continue;
        auto* socket = new QLocalSocket(vCanal);
        if (!socket->setSocketDescriptor(conexao.get())) {
            delete socket;
            continue;
        }
        conexao.FEntrega();
        PResponde(socket);
    }
}

void TInstanciaUnica::PResponde(QLocalSocket* pSocket)
{
    connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
    const auto atende = [this, pSocket] {
        if (!pSocket->canReadLine()) {
            if (pSocket->bytesAvailable() > cMaximoPedido)
                pSocket->abort();
            return;
        }
        const QByteArray pedido = pSocket->readLine();
        if (pedido == cPedidoJanela) {
            QMetaObject::invokeMethod(this, [this] { PMostraJanela(); }, Qt::QueuedConnection);
            pSocket->write(cResposta);
        } else if (pedido == cPedidoEstado) {
            pSocket->write(FEstado() + '\n');
        }
        pSocket->disconnectFromServer();
    };
    connect(pSocket, &QLocalSocket::readyRead, pSocket, atende);
    QTimer::singleShot(cEsperaRespostaMs, pSocket, [pSocket] { pSocket->abort(); });
    atende();
}

QByteArray TInstanciaUnica::FEstado() const
{
    if (!vEstado)
        return QByteArrayLiteral("{}");
    try {
        return vEstado();
    } catch (...) {
        return QByteArrayLiteral("{}");
    }
}

void TInstanciaUnica::PAoPedirJanela(std::function<void()> pMostraJanela)
{
    vMostraJanela = std::move(pMostraJanela);
    if (std::exchange(vPedidoPendente, false))
        PMostraJanela();
}

void TInstanciaUnica::PMostraJanela()
{
    if (vMostraJanela)
        vMostraJanela();
    else
        vPedidoPendente = true;
}
