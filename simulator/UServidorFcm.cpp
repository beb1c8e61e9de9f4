/*
 * Serves the concentrator driver over a local socket. Each connection becomes a client keyed by a
 * rising id. Its bytes are split into lines and decoded into JSON messages, each of which is an
 * acknowledgement, a driver method or a control verb. Earlier "falha" and "silencio" controls can
 * make a method call fail or go unanswered, and each call is logged for the "chamadas" control.
 * Clients that send "assina" become subscribers: driver events and base notices go only to them,
 * and on subscribing a client first gets every delivery the driver still holds unconfirmed.
 * Lambdas capture the client id rather than the client, so a socket signal that comes after its
 * client left finds nothing.
 */
#include "UServidorFcm.h"

#include "UCredenciais.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject FErro(const QString& pTexto)
{
    return QJsonObject{{QStringLiteral("erro"), pTexto}};
}

// Injected failures and silences are keyed by the lowercase method name, so "FcmOpen" and
// "fcmopen" set the same entry.
QString FChave(const QString& pMetodo)
{
    return pMetodo.toLower();
}

} // namespace

TServidorFcm::TServidorFcm(QString pDiretorio, std::unique_ptr<TDriverConcentrador> pDriver)
    : vDiretorio(std::move(pDiretorio)), vDriver(std::move(pDriver))
{
    // Driver events go to subscribers only. A delivery number above 0 adds the entrega and base
    // fields (see FMensagemEvento).
    vDriver->PDefineEmissor([this](int pEvento, const QList<qint64>& pArgs, qint64 pEntrega) {
        PEmiteEvento(pEvento, pArgs, pEntrega);
    });
    // True once any connected client has sent assina. A subscriber that disconnects stops
    // counting, because PSaiu erases it from vClientes.
    vDriver->PDefineConsultaAssinantes([this] {
        for (const auto& [id, cliente] : vClientes) {
            if (cliente->vAssinante)
                return true;
        }
        return false;
    });
    // The connector forgets a delivery only once the component has
    // forgotten it for good; this tells it when.
    vDriver->PDefineAvisoBase([this] {
        PEnviaAssinantes(ProtocoloFcm::FCodifica(
            QJsonObject{{QStringLiteral("instancia"), vDriver->FInstancia()}, {QStringLiteral("base"), vDriver->FBase()}}));
    });
    connect(&vServidor, &QLocalServer::newConnection, this, &TServidorFcm::PNovaConexao);
}

TServidorFcm::~TServidorFcm()
{
    // The driver outlives the connections: it must not reach them any more.
    vDriver->PDefineAvisoBase({});
    vDriver->PDefineEmissor({});
    // The sockets would tell of their end to a server already half gone.
    for (const auto& [id, cliente] : vClientes) {
        disconnect(cliente->vSocket, nullptr, this, nullptr);
        delete cliente->vSocket;
    }
    // Cleared only after every socket is deleted, so no entry is left pointing at a freed socket
    // while vServidor closes.
    vClientes.clear();
    vServidor.close();
}

bool TServidorFcm::FJaEmExecucao(const QString& pDiretorio)
{
    QLocalSocket teste;
    teste.connectToServer(ProtocoloFcm::FCaminhoSocket(pDiretorio));
    // If nothing accepts within half a second, the directory counts as having no server, and a
    // socket file left without a listener gives false too.
    if (!teste.waitForConnected(500))
        return false;
    // A listener of another account is not a server of this directory.
    const auto par = TCredenciais::FDoPar(teste.socketDescriptor());
    // No readable peer credentials also counts as not running.
    return par && par->vUid == ::geteuid();
}

bool TServidorFcm::FInicia(QString& pErro)
{
    // An empty path means the preparation failed and has already filled pErro.
    const QString caminho = ProtocoloFcm::FPreparaCaminhoSocket(vDiretorio, pErro);
    if (caminho.isEmpty())
        return false;
    // Only the account that runs the station may talk to its concentrators.
    vServidor.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crash is this account's; one another account
    // made is taken away where the directory lets it, and never served beside.
    struct stat socket {};
    const QByteArray arquivo = QFile::encodeName(caminho);
    // lstat, not stat, so an entry at the path is judged by its own owner and not by what it
    // points to.
    const bool alheio = ::lstat(arquivo.constData(), &socket) == 0 && socket.st_uid != ::geteuid();
    if (alheio && ::unlink(arquivo.constData()) != 0) {
        pErro = QStringLiteral("%1 é de outro usuário (%2) e não pode ser removido: %3")
                    .arg(caminho, TCredenciais::FNomeUsuario(socket.st_uid),
                         QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Deletes a leftover socket file of this account; otherwise listen would fail on the existing
    // path after a crash.
    QLocalServer::removeServer(caminho);
    if (vServidor.listen(caminho))
        return true;
    pErro = vServidor.errorString();
    return false;
}

void TServidorFcm::PNovaConexao()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket* socket = vServidor.nextPendingConnection()) {
        auto cliente = std::make_unique<TCliente>();
        // Ids rise with each connection and are not reused by this server, so a lambda still bound
        // to a departed id can never reach a newer client.
        cliente->vId = ++vProximoCliente;
        cliente->vSocket = socket;
        const int id = cliente->vId;
        connect(socket, &QLocalSocket::readyRead, this, [this, id] {
            const auto cliente = vClientes.find(id);
            if (cliente != vClientes.end())
                PLe(*cliente->second);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { PSaiu(id); });
        vClientes.emplace(id, std::move(cliente));
    }
}

void TServidorFcm::PSaiu(int pCliente)
{
    const auto cliente = vClientes.find(pCliente);
    if (cliente == vClientes.end())
        return;
    // deleteLater, not delete: PSaiu runs from this socket's own disconnected signal.
    cliente->second->vSocket->deleteLater();
    vClientes.erase(cliente);
    // The driver then releases whatever this connection held; in the simulator that means the
    // devices it opened.
    vDriver->PClienteSaiu(pCliente);
}

void TServidorFcm::PLe(TCliente& pCliente)
{
    const int id = pCliente.vId;
    // Everything available goes to the line reader, and FProxima then hands out lines one at a
    // time until it has none.
    pCliente.vLeitor.PAdiciona(pCliente.vSocket->readAll());
    // Checked on each turn: handling a message may lead to PSaiu erasing this client, after which
    // pCliente would refer to freed memory.
    while (vClientes.contains(id)) {
        const auto linha = pCliente.vLeitor.FProxima();
        if (!linha)
            break;
        const auto mensagem = ProtocoloFcm::FDecodifica(*linha);
        if (mensagem)
            PTrataMensagem(pCliente, *mensagem);
        else
            PEnvia(id, FErro(QStringLiteral("mensagem malformada")));
    }
    // The error is written before disconnectFromServer, which sends pending data before it closes.
    if (vClientes.contains(id) && pCliente.vLeitor.FExcedeu()) {
        PEnvia(id, FErro(QStringLiteral("linha longa demais")));
        pCliente.vSocket->disconnectFromServer();
    }
}

void TServidorFcm::PTrataMensagem(TCliente& pCliente, const QJsonObject& pMensagem)
{
    // An acknowledgement gets no answer: the connector does not wait for it.
    if (pMensagem.contains(QStringLiteral("confirma")))
        return vDriver->PConfirma(pMensagem.value(QStringLiteral("confirma")).toInteger());
    // A missing id stays undefined, and PResponde then sends the answer without one.
    const QJsonValue id = pMensagem.value(QStringLiteral("id"));
    const QJsonArray args = pMensagem.value(QStringLiteral("args")).toArray();
    // A message that carries both metodo and controle is treated as a method.
    if (pMensagem.value(QStringLiteral("metodo")).isString())
        return PTrataMetodo(pCliente, id, pMensagem.value(QStringLiteral("metodo")).toString(), args);
    if (pMensagem.value(QStringLiteral("controle")).isString())
        return PTrataControle(pCliente, id, pMensagem.value(QStringLiteral("controle")).toString(), args);
    PResponde(pCliente.vId, id, FErro(QStringLiteral("pedido sem método nem controle")));
}

void TServidorFcm::PTrataMetodo(TCliente& pCliente, const QJsonValue& pId, const QString& pNome,
                                const QJsonArray& pArgs)
{
    const ProtocoloFcm::TMetodoFcm* metodo = ProtocoloFcm::FMetodo(pNome);
    if (!metodo)
        return PResponde(pCliente.vId, pId, FErro(QStringLiteral("método desconhecido: %1").arg(pNome)));
    // The count must match the method's table exactly. For a method that takes 4 arguments, [1, 2,
    // 3] is refused before the driver is reached.
    if (pArgs.size() != static_cast<qsizetype>(metodo->vArgs.size()))
        return PResponde(pCliente.vId, pId,
                         FErro(QStringLiteral("%1 recebe %2 argumento(s)").arg(metodo->vNome).arg(metodo->vArgs.size())));
    QList<qint64> args;
    for (size_t i = 0; i < metodo->vArgs.size(); ++i)
        args.append(ProtocoloFcm::FAjusta(pArgs.at(static_cast<qsizetype>(i)).toInteger(), metodo->vArgs[i]));
    QJsonValue resultado;
    bool silencio = false;
    // An injected failure replaces the driver's call entirely, so the driver's state does not
    // change.
    if (!FInjetaFalha(metodo->vNome, resultado, silencio))
        resultado = vDriver->FExecuta(pCliente.vId, metodo->vNome, args);
    // Silenced calls are still logged, with "sem resposta" as their result.
    PRegistraChamada(metodo->vNome, args, silencio ? QJsonValue(QStringLiteral("sem resposta")) : resultado);
    if (silencio)
        return;
    QJsonObject resposta{{QStringLiteral("resultado"), resultado}};
    // Methods with a reference index echo that argument, as adjusted by FAjusta, back in a
    // one-element ref array.
    if (metodo->vIndiceReferencia >= 0)
        resposta.insert(QStringLiteral("ref"), QJsonArray{args.value(metodo->vIndiceReferencia)});
    PResponde(pCliente.vId, pId, resposta);
}

bool TServidorFcm::FInjetaFalha(const QString& pNome, QJsonValue& pResultado, bool& pSilencio)
{
    // A silence takes priority over a failure and lasts for one call. A failure lasts vVezes
    // calls: set with 2, the third call reaches the driver.
    if (vSilencios.erase(FChave(pNome)) > 0) {
        pSilencio = true;
        return true;
    }
    const auto falha = vFalhas.find(FChave(pNome));
    if (falha == vFalhas.end())
        return false;
    pResultado = falha->second.vCodigo;
    if (--falha->second.vVezes <= 0)
        vFalhas.erase(falha);
    return true;
}

void TServidorFcm::PRegistraChamada(const QString& pNome, const QList<qint64>& pArgs, const QJsonValue& pResultado)
{
    QStringList args;
    for (const qint64 a : pArgs)
        args.append(QString::number(a));
    // A non-string result is logged as its integer value, e.g. "FcmOpen(1) = 1".
    const QString resultado = pResultado.isString() ? pResultado.toString() : QString::number(pResultado.toInteger());
    vChamadas.append(QStringLiteral("%1(%2) = %3").arg(pNome, args.join(QStringLiteral(", ")), resultado));
}

void TServidorFcm::PTrataControle(TCliente& pCliente, const QJsonValue& pId, const QString& pVerbo,
                                  const QJsonArray& pArgs)
{
    const int cliente = pCliente.vId;
    // Bound to the client by id, so an answer the driver produces later, after a timer, is dropped
    // if the client has gone.
    const auto responde = [this, cliente, pId](const QJsonObject& pResposta) { PResponde(cliente, pId, pResposta); };
    const QJsonObject ok{{QStringLiteral("resultado"), QStringLiteral("ok")}};
    if (pVerbo == QLatin1String("assina"))
        return PAssina(pCliente, pId);
    if (pVerbo == QLatin1String("evento")) {
        QList<qint64> args;
        for (qsizetype i = 1; i < pArgs.size(); ++i)
            args.append(pArgs.at(i).toInteger());
        // args[0] is the event number and the rest are its arguments. Delivery 0 means the message
        // carries no entrega field.
        PEmiteEvento(pArgs.at(0).toInt(), args, 0);
        return responde(ok);
    }
    if (pVerbo == QLatin1String("falha")) {
        // The args are the method, the code to return and a count; a missing or non-positive count
        // becomes 1. A second falha for the same method replaces the first.
        vFalhas[FChave(pArgs.at(0).toString())] = {pArgs.at(1).toInt(), std::max(1, pArgs.at(2).toInt(1))};
        return responde(ok);
    }
    if (pVerbo == QLatin1String("silencio")) {
        // A set: silencing one method twice still silences only one call.
        vSilencios.insert(FChave(pArgs.at(0).toString()));
        return responde(ok);
    }
    if (pVerbo == QLatin1String("chamadas"))
        return responde(QJsonObject{{QStringLiteral("resultado"), QJsonArray::fromStringList(vChamadas)}});
    if (pVerbo == QLatin1String("para")) {
        // The answer is flushed before the quit is queued, so the caller gets its ok before the
        // loop ends.
        responde(ok);
        pCliente.vSocket->flush();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    if (pVerbo == QLatin1String("derruba"))
        ::_exit(3); // as a crash would: no goodbye to anybody
    // Verbs not handled here go to the driver, which answers through responde, possibly later.
    if (!vDriver->FControle(pVerbo, pArgs, responde))
        responde(FErro(QStringLiteral("controle desconhecido: %1").arg(pVerbo)));
}

void TServidorFcm::PAssina(TCliente& pCliente, const QJsonValue& pId)
{
    pCliente.vAssinante = true;
    // The answer goes out before the backlog, so the client learns instancia and base before the
    // first delivery.
    PResponde(pCliente.vId, pId,
              QJsonObject{{QStringLiteral("resultado"), QStringLiteral("ok")},
                          {QStringLiteral("instancia"), vDriver->FInstancia()},
                          {QStringLiteral("base"), vDriver->FBase()}});
    // Every fueling not acknowledged yet, made while nobody listened or sent
    // to a connector that died before taking it, goes to whoever listens.
    for (const auto& evento : vDriver->FNaoConfirmados())
        PEnvia(pCliente.vId, FMensagemEvento(evento.vEvento, evento.vArgs, evento.vEntrega));
}

QJsonObject TServidorFcm::FMensagemEvento(int pEvento, const QList<qint64>& pArgs, qint64 pEntrega) const
{
    QJsonArray json;
    for (const qint64 a : pArgs)
        json.append(a);
    QJsonObject mensagem{{QStringLiteral("evento"), pEvento}, {QStringLiteral("args"), json}};
    // Only numbered deliveries carry entrega, together with the driver's base at the time of
    // sending.
    if (pEntrega > 0) {
        mensagem.insert(QStringLiteral("entrega"), pEntrega);
        mensagem.insert(QStringLiteral("base"), vDriver->FBase());
    }
    return mensagem;
}

void TServidorFcm::PEmiteEvento(int pEvento, const QList<qint64>& pArgs, qint64 pEntrega)
{
    PEnviaAssinantes(ProtocoloFcm::FCodifica(FMensagemEvento(pEvento, pArgs, pEntrega)));
}

void TServidorFcm::PEnviaAssinantes(const QByteArray& pLinha)
{
    for (const auto& [id, cliente] : vClientes) {
        // Non-subscribers get answers only, never events.
        if (cliente->vAssinante)
            cliente->vSocket->write(pLinha);
    }
}

void TServidorFcm::PResponde(int pCliente, const QJsonValue& pId, QJsonObject pResposta)
{
    // A request sent without an id gets an answer without an id.
    if (!pId.isUndefined())
        pResposta.insert(QStringLiteral("id"), pId);
    PEnvia(pCliente, pResposta);
}

void TServidorFcm::PEnvia(int pCliente, const QJsonObject& pMensagem)
{
    const auto cliente = vClientes.find(pCliente);
    // Writes for a client that has already left are dropped without notice.
    if (cliente != vClientes.end())
        cliente->second->vSocket->write(ProtocoloFcm::FCodifica(pMensagem));
}
