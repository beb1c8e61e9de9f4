#include "UCanalDiretorio.h"

#include "UCredenciais.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

// A listener that cannot take a connection now (its queue full) is asked
// again this often.
constexpr int cPausaFilaMs = 20;

int FRestanteMs(const QDeadlineTimer& pPrazo)
{
    return static_cast<int>(std::max<qint64>(pPrazo.remainingTime(), 0));
}

// The file through the directory's descriptor: however long the directory's
// own path, this one fits the address.
bool FEndereco(int pDiretorio, const QByteArray& pNome, sockaddr_un& pEndereco)
{
    pEndereco = {};
    pEndereco.sun_family = AF_UNIX;
    const int tamanho = std::snprintf(pEndereco.sun_path, sizeof pEndereco.sun_path, "/proc/self/fd/%d/%s",
                                      pDiretorio, pNome.constData());
    return tamanho > 0 && static_cast<size_t>(tamanho) < sizeof pEndereco.sun_path;
}

// Whether pSocket has something to read (or has closed) before pPrazo.
bool FLegivel(int pSocket, const QDeadlineTimer& pPrazo)
{
    for (;;) {
        pollfd espera{pSocket, POLLIN, 0};
        const int pronto = ::poll(&espera, 1, FRestanteMs(pPrazo));
        if (pronto >= 0 || errno != EINTR)
            return pronto > 0;
    }
}

const sockaddr* FComum(const sockaddr_un& pEndereco)
{
    return reinterpret_cast<const sockaddr*>(&pEndereco);
}

} // namespace

TCanalDiretorio::TCanalDiretorio(int pDiretorio, const QByteArray& pNome)
    : vDiretorio(::fcntl(pDiretorio, F_DUPFD_CLOEXEC, 0)), vNome(pNome)
{
    sockaddr_un endereco{};
    if (!vDiretorio.FAberto() || !FEndereco(vDiretorio.get(), vNome, endereco))
        return;
    // What is there was left by a process that died with the directory:
    // whoever holds it now is this one.
    struct stat antigo {};
    if (::fstatat(vDiretorio.get(), vNome.constData(), &antigo, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(antigo.st_mode))
        ::unlinkat(vDiretorio.get(), vNome.constData(), 0);
    TDescritorArquivo escuta(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!escuta.FAberto() || ::bind(escuta.get(), FComum(endereco), sizeof endereco) != 0)
        return;
    // Only the station's accounts may connect (connecting writes the file):
    // a file open to more is no channel.
    struct stat feito {};
    if (!TCredenciais::FAbreAoPosto(vDiretorio.get(), vNome, 06) ||
        ::fstatat(vDiretorio.get(), vNome.constData(), &feito, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::listen(escuta.get(), SOMAXCONN) != 0) {
        ::unlinkat(vDiretorio.get(), vNome.constData(), 0);
        return;
    }
    vArquivo = feito.st_ino;
    vEscuta = std::move(escuta);
}

TCanalDiretorio::~TCanalDiretorio()
{
    struct stat arquivo {};
    const char* const nome = vNome.constData();
    if (vEscuta.FAberto() && ::fstatat(vDiretorio.get(), nome, &arquivo, AT_SYMLINK_NOFOLLOW) == 0 &&
        arquivo.st_ino == vArquivo)
        ::unlinkat(vDiretorio.get(), nome, 0);
}

TCanalDiretorio::TConexao TCanalDiretorio::FConecta(int pDiretorio, const QByteArray& pNome,
                                                    const QDeadlineTimer& pPrazo, TDescritorArquivo& pSocket)
{
    sockaddr_un endereco{};
    if (!FEndereco(pDiretorio, pNome, endereco))
        return TConexao::Ninguem;
    for (;;) {
        TDescritorArquivo socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket.FAberto())
            return TConexao::Ninguem;
        if (::connect(socket.get(), FComum(endereco), sizeof endereco) == 0) {
            pSocket = std::move(socket);
            return TConexao::Conectado;
        }
        if (errno == EACCES || errno == EPERM)
            return TConexao::Negado;
        if (errno != EAGAIN || pPrazo.hasExpired())
            return TConexao::Ninguem;
        QThread::msleep(static_cast<unsigned long>(std::min(cPausaFilaMs, FRestanteMs(pPrazo))));
    }
}

bool TCanalDiretorio::FPergunta(int pSocket, const QByteArray& pPedido, const QDeadlineTimer& pPrazo,
                                QByteArray& pResposta)
{
    // A request is a few bytes: a new connection's buffer takes it whole.
    if (::send(pSocket, pPedido.constData(), static_cast<size_t>(pPedido.size()), MSG_NOSIGNAL) != pPedido.size())
        return false;
    while (!pResposta.contains('\n')) {
        if (!FLegivel(pSocket, pPrazo))
            return false;
        char bloco[512];
        const ssize_t lidos = ::recv(pSocket, bloco, sizeof bloco, 0);
        if (lidos > 0)
            pResposta.append(bloco, lidos);
        else if (lidos == 0 || (errno != EINTR && errno != EAGAIN))
            return false;
    }
    return true;
}

bool TCanalDiretorio::FDonoDoArquivo(int pDiretorio, const QByteArray& pNome, uid_t& pDono)
{
    struct stat arquivo {};
    if (::fstatat(pDiretorio, pNome.constData(), &arquivo, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    pDono = arquivo.st_uid;
    return true;
}
