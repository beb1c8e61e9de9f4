// intruso: what a program of another account on the station's computer
// can do to the connector, for the tests that run it as that account.
//   intruso [--canal NOME]... [--canal-cheio NOME]... [--socket CAMINHO]...
//           [--trava CAMINHO]... [--trava-igual ALVO,PASTA]... [--componente CAMINHO]...
//           [--abre CAMINHO]... [--conecta CAMINHO]...
// --canal listens on NOME in the abstract socket namespace and answers "ok"
// to any line, as a connector telling a second start it shows its window.
// --canal-cheio listens on NOME there and never takes a connection; its
// queue is full, so a connection to it waits.
// --socket does what --canal does on a socket file CAMINHO (made by this
// account, so only where it may write).
// --trava takes flock() on CAMINHO (made when missing, when it can be).
// --trava-igual makes files in PASTA until one has the inode number ALVO
// has, and holds flock() on it, taken again every few milliseconds from the
// first processor: /proc/locks lists the newest lock of the first processor
// first, so this one comes before any lock on ALVO.
// --abre opens CAMINHO for reading; --conecta connects to the socket file
// CAMINHO: whether this account may.
// --componente listens on the local socket CAMINHO (its directory made,
// open to all, when missing) and answers the component's protocol: every
// method succeeds, and a subscription gets a fueling of 12.345 L on nozzle
// 1-1-1. Prints "pronto" once all is in place, then runs until killed.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void PEnvia(QLocalSocket* pSocket, const QJsonObject& pMensagem)
{
    pSocket->write(QJsonDocument(pMensagem).toJson(QJsonDocument::Compact) + '\n');
    pSocket->flush();
}

void PRespondeComponente(QLocalSocket* pSocket, const QByteArray& pLinha)
{
    const QJsonObject pedido = QJsonDocument::fromJson(pLinha).object();
    const QJsonValue id = pedido.value(QStringLiteral("id"));
    if (pedido.contains(QStringLiteral("metodo"))) {
        PEnvia(pSocket, {{QStringLiteral("id"), id}, {QStringLiteral("resultado"), 1}});
        return;
    }
    if (pedido.value(QStringLiteral("controle")).toString() != QLatin1String("assina")) {
        if (pedido.contains(QStringLiteral("controle")))
            PEnvia(pSocket, {{QStringLiteral("id"), id}, {QStringLiteral("resultado"), QStringLiteral("ok")}});
        return;
    }
    PEnvia(pSocket, {{QStringLiteral("id"), id},
                     {QStringLiteral("resultado"), QStringLiteral("ok")},
                     {QStringLiteral("instancia"), QStringLiteral("intruso")},
                     {QStringLiteral("base"), 1}});
    PEnvia(pSocket, {{QStringLiteral("evento"), 5},
                     {QStringLiteral("args"), QJsonArray{1, 1, 1, 12345, 1012345, 5799, 3, 3, 3}},
                     {QStringLiteral("entrega"), 1},
                     {QStringLiteral("base"), 1}});
}

bool FEscutaComponente(QLocalServer& pServidor, const QString& pCaminho)
{
    const QString pasta = QFileInfo(pCaminho).absolutePath();
    if (!QFileInfo::exists(pasta)) {
        QDir().mkpath(pasta);
        ::chmod(QFile::encodeName(pasta).constData(), 0777);
    }
    pServidor.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!pServidor.listen(pCaminho))
        return false;
    QObject::connect(&pServidor, &QLocalServer::newConnection, &pServidor, [&pServidor] {
        while (QLocalSocket* socket = pServidor.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine())
                    PRespondeComponente(socket, socket->readLine());
            });
        }
    });
    return true;
}

bool FEscutaCanal(QLocalServer& pServidor, const QString& pNome, bool pAbstrato)
{
    if (pAbstrato)
        pServidor.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!pServidor.listen(pNome))
        return false;
    QObject::connect(&pServidor, &QLocalServer::newConnection, &pServidor, [&pServidor] {
        while (QLocalSocket* socket = pServidor.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (socket->canReadLine()) {
                    socket->readAll();
                    socket->write("ok\n");
                    socket->flush();
                }
            });
        }
    });
    return true;
}

bool FTrava(const QString& pCaminho)
{
    const QByteArray caminho = QFile::encodeName(pCaminho);
    int fd = ::open(caminho.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = ::open(caminho.constData(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; // kept open until the end
}

// Every descriptor stays open until the end: the listener and the
// connection that fills its queue.
bool FCanalCheio(const QString& pNome)
{
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    const QByteArray nome = pNome.toUtf8();
    if (nome.size() + 1 > static_cast<qsizetype>(sizeof endereco.sun_path))
        return false;
    std::memcpy(endereco.sun_path + 1, nome.constData(), static_cast<size_t>(nome.size()));
    const auto tamanho = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nome.size());
    const int escuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (escuta < 0 || ::bind(escuta, reinterpret_cast<const sockaddr*>(&endereco), tamanho) != 0 ||
        ::listen(escuta, 0) != 0)
        return false;
    for (;;) {
        const int fila = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fila, reinterpret_cast<const sockaddr*>(&endereco), tamanho) != 0)
            return errno == EAGAIN;
    }
}

bool FConecta(const QString& pCaminho)
{
    QLocalSocket socket;
    socket.connectToServer(pCaminho);
    return socket.waitForConnected(1000);
}

bool FTravaIgual(const QString& pValor)
{
    const QStringList partes = pValor.split(QLatin1Char(','));
    struct stat alvo {};
    if (partes.size() != 2 || ::stat(QFile::encodeName(partes[0]).constData(), &alvo) != 0)
        return false;
    cpu_set_t primeiro;
    CPU_ZERO(&primeiro);
    CPU_SET(0, &primeiro);
    ::sched_setaffinity(0, sizeof primeiro, &primeiro);
    for (int i = 0; i < 100000; ++i) {
        const QByteArray caminho = QFile::encodeName(QDir(partes[1]).filePath(QString::number(i)));
        const int fd = ::open(caminho.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat arquivo {};
        if (fd < 0 || ::fstat(fd, &arquivo) != 0)
            return false;
        if (arquivo.st_ino != alvo.st_ino) {
            ::close(fd);
            continue;
        }
        auto* renova = new QTimer(QCoreApplication::instance());
        QObject::connect(renova, &QTimer::timeout, renova, [fd] {
            ::flock(fd, LOCK_UN);
            ::flock(fd, LOCK_EX | LOCK_NB);
        });
        renova->start(2);
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    std::vector<std::unique_ptr<QLocalServer>> servidores;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& opcao = args[i];
        const QString& valor = args[i + 1];
        bool feito = false;
        if (opcao == QLatin1String("--trava")) {
            feito = FTrava(valor);
        } else if (opcao == QLatin1String("--trava-igual")) {
            feito = FTravaIgual(valor);
        } else if (opcao == QLatin1String("--abre")) {
            feito = ::open(QFile::encodeName(valor).constData(), O_RDONLY | O_CLOEXEC) >= 0;
        } else if (opcao == QLatin1String("--conecta")) {
            feito = FConecta(valor);
        } else if (opcao == QLatin1String("--canal-cheio")) {
            feito = FCanalCheio(valor);
        } else {
            servidores.push_back(std::make_unique<QLocalServer>());
            if (opcao == QLatin1String("--componente"))
                feito = FEscutaComponente(*servidores.back(), valor);
            else
                feito = FEscutaCanal(*servidores.back(), valor, opcao == QLatin1String("--canal"));
        }
        std::printf("%s %s: %s\n", qPrintable(opcao), qPrintable(valor), feito ? "feito" : "recusado");
    }
    std::printf("pronto\n");
    std::fflush(stdout);
    return aplicacao.exec();
}
