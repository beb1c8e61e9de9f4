// intruso: what a program of another account on the station's computer
// can do to the connector, for the tests that run it as that account.
//   intruso [--canal NOME]... [--trava CAMINHO]... [--componente CAMINHO]...
// --canal listens on NOME in the abstract socket namespace and answers "ok"
// to any line, as a connector telling a second start it shows its window.
// --trava takes flock() on CAMINHO (made when missing, when it can be).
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

#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

bool FEscutaCanal(QLocalServer& pServidor, const QString& pNome)
{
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
        } else {
            servidores.push_back(std::make_unique<QLocalServer>());
            feito = opcao == QLatin1String("--canal") ? FEscutaCanal(*servidores.back(), valor)
                                                       : FEscutaComponente(*servidores.back(), valor);
        }
        std::printf("%s %s: %s\n", qPrintable(opcao), qPrintable(valor), feito ? "feito" : "recusado");
    }
    std::printf("pronto\n");
    std::fflush(stdout);
    return aplicacao.exec();
}
