#include "UInstanciaUnica.h"

#include "UCredenciais.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QByteArray TInstanciaUnica::cPedidoJanela = QByteArrayLiteral("mostrar\n");
const QByteArray TInstanciaUnica::cPedidoEstado = QByteArrayLiteral("estado\n");

namespace {

const QByteArray cResposta = QByteArrayLiteral("ok\n");

// How often a start that found the directory held by a connector not yet
// listening (it has just taken it) looks again.
constexpr int cPausaTentativaMs = 100;
// Names tried when another account listens on the directory's own.
constexpr int cNomesAlternativos = 5;
// A request is one short line; anything longer is not a start of ours.
constexpr qint64 cMaximoPedido = 64;
// A local listener with room in its queue takes a connection at once; one
// whose queue another account keeps full must not use up the whole wait.
constexpr int cConexaoMs = 250;

int FRestanteMs(const QDeadlineTimer& pPrazo)
{
    return static_cast<int>(std::max<qint64>(pPrazo.remainingTime(), 1));
}

// Other station accounts open the lock file to take it, so its group reads
// it; nobody else does.
void PRestringe(int pDescritor)
{
    struct stat trava {};
    if (::fstat(pDescritor, &trava) == 0 && trava.st_uid == ::geteuid() && (trava.st_mode & 07777) != 0640)
        ::fchmod(pDescritor, 0640);
}

// The lock file, made when missing (pCria), and the directory. Opened for
// reading only: a file open for writing would keep the directory's file
// system from being remounted read-only.
std::vector<TDescritorArquivo> FAbreTravas(const QString& pDiretorio, bool pCria)
{
    std::vector<TDescritorArquivo> travas;
    const QByteArray arquivo = QFile::encodeName(QDir(pDiretorio).filePath(TInstanciaUnica::FArquivoTrava()));
    const int modo = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (pCria ? O_CREAT : 0);
    TDescritorArquivo trava(::open(arquivo.constData(), modo, 0640));
    if (trava.FAberto()) {
        if (pCria)
            PRestringe(trava.get());
        travas.push_back(std::move(trava));
    }
    TDescritorArquivo diretorio(::open(QFile::encodeName(pDiretorio).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (diretorio.FAberto())
        travas.push_back(std::move(diretorio));
    return travas;
}

// The station account's process that holds one of the locks; nothing when
// this process took them all (pTomar) or none is held. pDeNovo: a lock was
// freed while it was looked at.
std::optional<TCredenciais::TProcesso> FDono(std::vector<TDescritorArquivo>& pTravas, const QString& pDiretorio,
                                             bool pTomar, bool& pDeNovo)
{
    for (const TDescritorArquivo& trava : pTravas) {
        if (pTomar && ::flock(trava.get(), LOCK_EX | LOCK_NB) == 0)
            continue;
        if (pTomar && errno != EWOULDBLOCK) {
            pDeNovo = errno == EINTR;
            continue;
        }
        const std::optional<TCredenciais::TProcesso> dono = TCredenciais::FDonoDaTrava(trava.get());
        if (!dono) {
            pDeNovo = pTomar;
            continue;
        }
        // Any account that reads the directory can lock it: only a station
        // account's lock is a connector's.
        if (TCredenciais::FContaDoPosto(dono->vUid, pDiretorio))
            return dono;
    }
    return std::nullopt;
}

// Every listener that may be the connector of the directory: its own name,
// and those a connector took because another account held that one.
QStringList FCandidatos(const QString& pNome)
{
    QStringList candidatos{pNome};
    QFile unix(QStringLiteral("/proc/net/unix"));
    if (!unix.open(QIODevice::ReadOnly))
        return candidatos;
    const QByteArray prefixo = '@' + pNome.toUtf8() + '-';
    for (const QByteArray& linha : unix.readAll().split('\n')) {
        const QByteArray caminho = linha.simplified().split(' ').last();
        if (caminho.startsWith(prefixo))
            candidatos.append(QString::fromUtf8(caminho.mid(1)));
    }
    candidatos.removeDuplicates();
    return candidatos;
}

enum class TContato { Respondeu, SemResposta, Ninguem };

// Sends pPedido to the listener that process pPid holds, and reads one line
// of answer. A listener of any other process gets nothing.
TContato FContata(const QString& pNome, pid_t pPid, const QByteArray& pPedido, const QDeadlineTimer& pPrazo,
                  QByteArray& pResposta)
{
    for (const QString& candidato : FCandidatos(pNome)) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(candidato);
        if (!socket.waitForConnected(std::min(FRestanteMs(pPrazo), cConexaoMs)))
            continue;
        const auto par = TCredenciais::FDoPar(socket.socketDescriptor());
        if (!par || par->vPid != pPid) {
            socket.abort();
            continue;
        }
        socket.write(pPedido);
        socket.waitForBytesWritten(FRestanteMs(pPrazo));
        while (!pResposta.contains('\n') && !pPrazo.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForReadyRead(FRestanteMs(pPrazo));
            pResposta += socket.readAll();
        }
        pResposta += socket.readAll();
        return pResposta.contains('\n') ? TContato::Respondeu : TContato::SemResposta;
    }
    return TContato::Ninguem;
}

} // namespace

TInstanciaUnica::TInstanciaUnica(const QString& pDiretorio, QObject* pPai)
    : QObject(pPai), vDiretorio(QDir(pDiretorio).absolutePath()), vNome(FNome(pDiretorio))
{
}

TInstanciaUnica::~TInstanciaUnica()
{
    if (vLinha) {
        vLinha->quit();
        vLinha->wait();
    }
}

QString TInstanciaUnica::FNome(const QString& pDiretorio)
{
    // The same directory reached through a link or a trailing separator is
    // the same directory.
    const QString canonico = QFileInfo(pDiretorio).canonicalFilePath();
    const QString caminho = QDir::cleanPath(canonico.isEmpty() ? QDir(pDiretorio).absolutePath() : canonico);
    const QByteArray resumo = QCryptographicHash::hash(caminho.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("ConcentradorTarnex-") + QString::fromLatin1(resumo);
}

TInstanciaUnica::TResultado TInstanciaUnica::FReserva(int pEsperaMs)
{
    const QDeadlineTimer prazo(pEsperaMs);
    for (;;) {
        vTravas = FAbreTravas(vDiretorio, true);
        bool deNovo = false;
        const std::optional<TCredenciais::TProcesso> dono = FDono(vTravas, vDiretorio, true, deNovo);
        if (!dono && !deNovo) {
            PEscuta();
            return TResultado::Primeira;
        }
        vTravas.clear();
        if (dono && dono->vUid != ::geteuid()) {
            vUsuarioDono = TCredenciais::FNomeUsuario(dono->vUid);
            return TResultado::OutroUsuario;
        }
        if (dono) {
            QByteArray resposta;
            switch (FContata(vNome, dono->vPid, cPedidoJanela, prazo, resposta)) {
            case TContato::Respondeu:
                return resposta == cResposta ? TResultado::Avisada : TResultado::SemResposta;
            case TContato::SemResposta:
                return TResultado::SemResposta;
            case TContato::Ninguem:
                break;
            }
        }
        if (prazo.hasExpired())
            return TResultado::SemResposta;
        QThread::msleep(cPausaTentativaMs);
    }
}

TInstanciaUnica::TConsulta TInstanciaUnica::FConsultaEstado(const QString& pDiretorio, int pEsperaMs)
{
    const QDeadlineTimer prazo(pEsperaMs);
    const QString diretorio = QDir(pDiretorio).absolutePath();
    TConsulta consulta;
    for (;;) {
        std::vector<TDescritorArquivo> travas = FAbreTravas(diretorio, false);
        bool deNovo = false;
        const std::optional<TCredenciais::TProcesso> dono = FDono(travas, diretorio, false, deNovo);
        if (!dono)
            return consulta;
        consulta.vPid = dono->vPid;
        switch (FContata(FNome(diretorio), dono->vPid, cPedidoEstado, prazo, consulta.vEstado)) {
        case TContato::Respondeu:
            consulta.vEstado = consulta.vEstado.trimmed();
            consulta.vSituacao = TConsulta::TSituacao::Respondeu;
            return consulta;
        case TContato::SemResposta:
            consulta.vSituacao = TConsulta::TSituacao::SemResposta;
            return consulta;
        case TContato::Ninguem:
            break;
        }
        if (prazo.hasExpired()) {
            consulta.vSituacao = TConsulta::TSituacao::SemResposta;
            return consulta;
        }
        QThread::msleep(std::min(cPausaTentativaMs, FRestanteMs(prazo)));
    }
}

// The listener lives on a thread of its own: a start-up that waits for the
// database, or a window busy with a long handler, still answers at once.
// Nothing here may throw: an exception would reach the thread's event loop.
void TInstanciaUnica::PEscuta()
{
    vLinha = std::make_unique<QThread>();
    vLinha->setObjectName(QStringLiteral("CanalInstancia"));
    vCanal = new QObject;
    vCanal->moveToThread(vLinha.get());
    connect(vLinha.get(), &QThread::finished, vCanal, &QObject::deleteLater);
    vLinha->start();
    QString escutando;
    QMetaObject::invokeMethod(
        vCanal,
        [this, &escutando] {
            auto* servidor = new QLocalServer(vCanal);
            servidor->setSocketOptions(QLocalServer::AbstractNamespaceOption);
            connect(servidor, &QLocalServer::newConnection, servidor, [this, servidor] { PAtende(servidor); });
            // Another account may hold the directory's own name: a start finds
            // the connector under another by its process.
            for (int i = 0; i <= cNomesAlternativos && escutando.isEmpty(); ++i) {
                const QString nome = i == 0 ? vNome
                                            : vNome + QLatin1Char('-') +
                                                  QString::number(QRandomGenerator::system()->generate(), 16);
                if (servidor->listen(nome))
                    escutando = nome;
            }
        },
        Qt::BlockingQueuedConnection);
    if (escutando.isEmpty())
        std::fprintf(stderr, "ConcentradorTarnex: sem canal para uma segunda abertura de %s\n",
                     qPrintable(vDiretorio));
}

// On the channel's thread. Never blocks: a caller that sends nothing, or
// goes away, costs the running connector nothing.
void TInstanciaUnica::PAtende(QLocalServer* pServidor)
{
    while (QLocalSocket* const socket = pServidor->nextPendingConnection()) {
        const auto par = TCredenciais::FDoPar(socket->socketDescriptor());
        if (!par || !TCredenciais::FContaDoPosto(par->vUid, vDiretorio)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto atende = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > cMaximoPedido)
                    socket->abort();
                return;
            }
            const QByteArray pedido = socket->readLine();
            if (pedido == cPedidoJanela) {
                QMetaObject::invokeMethod(this, [this] { PMostraJanela(); }, Qt::QueuedConnection);
                socket->write(cResposta);
            } else if (pedido == cPedidoEstado) {
                socket->write(FEstado() + '\n');
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, atende);
        QTimer::singleShot(cEsperaRespostaMs, socket, [socket] { socket->abort(); });
        atende();
    }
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
