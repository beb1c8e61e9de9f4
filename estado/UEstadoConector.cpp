/*
 * Keeps the running connector's health facts in one process-wide TEstado guarded by one mutex. The
 * connector's parts report events through the P methods, and FJson takes a snapshot in the shape
 * that TConsultaEstado::FDoConector reads. Moments leave as milliseconds since the epoch, and
 * prices arrive in thousandths and leave as decimals. Today's encerrante gaps combine those
 * counted in this run with those already in the log when the run started. PGuardaLogDaAbertura
 * holds that earlier log open, and it is counted once, the first time FJson is asked; PReinicia
 * restores the start state.
 */
#include "UEstadoConector.h"

#include "UDescritorArquivo.h"
#include "UGenerico.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The words of a gap's log entry that are the same in every encoding the
// log may have (the station's code page or UTF-8).
const QByteArray cFaltaNoLog = QByteArrayLiteral("ram da bomba sem abastecimento.");

// The reason shown for the outage the state starts in, before any connection attempt has been
// reported.
const QString cAbrindo = QStringLiteral("o conector está abrindo");

// One nozzle charging a price other than the registered one. Both prices are in thousandths, so
// 5.899 is held as 5899; vHoje is the count the caller passes.
struct TPrecoDivergente {
    qint64 vCobrado = 0;
    qint64 vCadastrado = 0;
    int vHoje = 0;
};

struct TUltimo {
    QDateTime vMomento;
    int vSequencia = 0;
    int vId = 0;
};

struct TEstado {
    QDateTime vInicio = QDateTime::currentDateTime();
    bool vAberto = false;
    bool vBancoLigado = false;
    bool vAusenciaDaAbertura = true; // the only outage known is the start-up's
    // The start-up outage is dated from the start until a later report changes it.
    QDateTime vBancoDesde = vInicio;
    QString vMotivo = cAbrindo;
    int vStatusPendentes = 0;
    int vPendentes = 0;
    QDateTime vPendenteDesde;
    // Concentrator 1 is listed from the start as not connected, so a check made before any report
    // already shows it.
    std::map<int, bool> vConcentradores{{1, false}};
    // Empty until the component is first reported; until then FJson sends null.
    std::optional<bool> vComponente;
    QDateTime vComponenteDesde;
    std::optional<TUltimo> vUltimo;
    QDate vDiaFaltas = vInicio.date();
    int vFaltas = 0;
    // The log as the start found it: its descriptor keeps those bytes
    // readable after the first entry of this run renames a new copy over it.
    std::shared_ptr<TDescritorArquivo> vLogAbertura;
    QDate vDiaLogAbertura;
    qint64 vTamanhoLogAbertura = 0;
    std::optional<int> vFaltasAbertura;
    std::map<QString, TPrecoDivergente> vPrecos; // by the station's nozzle code
};

std::mutex vTrava;
TEstado vEstado;

QJsonValue FMomento(const QDateTime& pMomento)
{
    return pMomento.isValid() ? QJsonValue(pMomento.toMSecsSinceEpoch()) : QJsonValue();
}

// Off the lock: reading a busy day's log takes a moment.
int FFaltasDaAbertura(const std::shared_ptr<TDescritorArquivo>& pLog, qint64 pTamanho)
{
    QByteArray bytes(pTamanho, Qt::Uninitialized);
    qint64 lidos = 0;
    while (lidos < pTamanho) {
        // pread reads at an explicit offset without moving the descriptor's position. The loop
        // stops at end of file or on an error and counts whatever was read, up to the start-up
        // size.
        const ssize_t n = ::pread(pLog->get(), bytes.data() + lidos, static_cast<size_t>(pTamanho - lidos), lidos);
        if (n <= 0)
            break;
        lidos += n;
    }
    bytes.truncate(lidos);
    return TEstadoConector::FFaltasNoLog(bytes);
}

// Under vTrava.
int FSomaFaltas()
{
    // A count from another day adds nothing, so after midnight both parts read 0 until new gaps
    // arrive.
    const QDate hoje = QDate::currentDate();
    return (vEstado.vDiaFaltas == hoje ? vEstado.vFaltas : 0) +
           (vEstado.vDiaLogAbertura == hoje ? vEstado.vFaltasAbertura.value_or(0) : 0);
}

// The gaps logged today: this run's, and, the first time, the earlier runs'.
int FFaltasHoje()
{
    std::shared_ptr<TDescritorArquivo> log;
    qint64 tamanho = 0;
    {
        const std::lock_guard trava(vTrava);
        // Once counted, or when there was no log to count, the stored numbers are enough.
        if (vEstado.vFaltasAbertura || !vEstado.vLogAbertura)
            return FSomaFaltas();
        log = vEstado.vLogAbertura;
        tamanho = vEstado.vTamanhoLogAbertura;
    }
    // Read outside the lock so the setters are not held up. The result is stored and the
    // descriptor released, so the earlier log is counted only once.
    const int anteriores = FFaltasDaAbertura(log, tamanho);
    const std::lock_guard trava(vTrava);
    vEstado.vFaltasAbertura = anteriores;
    vEstado.vLogAbertura.reset();
    return FSomaFaltas();
}

} // namespace

void TEstadoConector::PBancoConectado()
{
    const std::lock_guard trava(vTrava);
    vEstado.vBancoLigado = true;
    vEstado.vAusenciaDaAbertura = false;
    vEstado.vMotivo.clear();
}

void TEstadoConector::PBancoAusente(const QString& pMotivo)
{
    const std::lock_guard trava(vTrava);
    // The outage's start moves only when a new outage begins, after a connection or from the
    // start-up one. Repeated failures keep it: failing at 09:00 and again at 09:05 still reports
    // since 09:00.
    if (vEstado.vBancoLigado || vEstado.vAusenciaDaAbertura)
        vEstado.vBancoDesde = QDateTime::currentDateTime();
    vEstado.vBancoLigado = false;
    vEstado.vAusenciaDaAbertura = false;
    // One line: a monitoring agent shows the details line by line.
    vEstado.vMotivo = pMotivo.simplified();
}

void TEstadoConector::PStatusPendentes(int pQuantos)
{
    const std::lock_guard trava(vTrava);
    vEstado.vStatusPendentes = pQuantos;
}

void TEstadoConector::PAberturaConcluida(bool pBancoLigado)
{
    const std::lock_guard trava(vTrava);
    vEstado.vAberto = true;
    // A start-up that ends connected clears the start-up outage. An outage already reported during
    // start-up stays until PBancoConectado.
    if (pBancoLigado && vEstado.vAusenciaDaAbertura) {
        vEstado.vBancoLigado = true;
        vEstado.vAusenciaDaAbertura = false;
        vEstado.vMotivo.clear();
    }
}

void TEstadoConector::PGuardaLogDaAbertura()
{
    const QDate hoje = QDate::currentDate();
    auto log = std::make_shared<TDescritorArquivo>(
        ::open(QFile::encodeName(TGenerico::FArquivoLog(hoje)).constData(), O_RDONLY | O_CLOEXEC));
    struct stat dados {};
    const std::lock_guard trava(vTrava);
    // If today's log cannot be opened or sized, no earlier gap is counted.
    if (!log->FAberto() || ::fstat(log->get(), &dados) != 0) {
        vEstado.vFaltasAbertura = 0; // no log yet today: no gap either
        return;
    }
    vEstado.vLogAbertura = std::move(log);
    vEstado.vDiaLogAbertura = hoje;
    // Only the bytes present now are counted later; gaps this run writes are counted through
    // PFaltaEncerrante.
    vEstado.vTamanhoLogAbertura = dados.st_size;
    vEstado.vFaltasAbertura.reset();
}

void TEstadoConector::PAbastecimentosPendentes(int pQuantos, const QDateTime& pMaisAntigo)
{
    const std::lock_guard trava(vTrava);
    vEstado.vPendentes = pQuantos;
    // The oldest moment is dropped when nothing waits.
    vEstado.vPendenteDesde = pQuantos > 0 ? pMaisAntigo : QDateTime();
}

void TEstadoConector::PAbastecimentoGravado(int pSequencia, int pId)
{
    const std::lock_guard trava(vTrava);
    vEstado.vUltimo = TUltimo{QDateTime::currentDateTime(), pSequencia, pId};
}

void TEstadoConector::PConcentrador(int pNumero, bool pConectado)
{
    const std::lock_guard trava(vTrava);
    vEstado.vConcentradores[pNumero] = pConectado;
}

void TEstadoConector::PConcentradoresDesconectados()
{
    const std::lock_guard trava(vTrava);
    for (auto& [numero, conectado] : vEstado.vConcentradores)
        conectado = false;
}

void TEstadoConector::PComponente(bool pResponde)
{
    const std::lock_guard trava(vTrava);
    // The moment changes only when the answer changes, so it marks when the current condition
    // began.
    if (vEstado.vComponente == pResponde)
        return;
    vEstado.vComponente = pResponde;
    vEstado.vComponenteDesde = QDateTime::currentDateTime();
}

void TEstadoConector::PFaltaEncerrante()
{
    const std::lock_guard trava(vTrava);
    const QDate hoje = QDate::currentDate();
    // A new day restarts this run's count at zero.
    if (vEstado.vDiaFaltas != hoje) {
        vEstado.vDiaFaltas = hoje;
        vEstado.vFaltas = 0;
    }
    ++vEstado.vFaltas;
}

void TEstadoConector::PPrecoCobrado(const QString& pCodBico, qint64 pCobrado, qint64 pCadastrado,
                                    int pDivergentesHoje)
{
    const std::lock_guard trava(vTrava);
    // A nozzle back at its registered price leaves the list; otherwise its entry is replaced with
    // the latest numbers.
    if (pCobrado == pCadastrado)
        vEstado.vPrecos.erase(pCodBico);
    else
        vEstado.vPrecos[pCodBico] = TPrecoDivergente{pCobrado, pCadastrado, pDivergentesHoje};
}

int TEstadoConector::FFaltasNoLog(const QByteArray& pLog)
{
    return static_cast<int>(pLog.count(cFaltaNoLog));
}

QJsonObject TEstadoConector::FJson()
{
    // Called before taking the lock, because FFaltasHoje locks vTrava itself and one thread cannot
    // lock a std::mutex twice.
    const int faltas = FFaltasHoje();
    const QDateTime agora = QDateTime::currentDateTime();
    const std::lock_guard trava(vTrava);
    const TEstado& e = vEstado;
    QJsonArray concentradores;
    for (const auto& [numero, conectado] : e.vConcentradores)
        concentradores.append(
            QJsonObject{{QStringLiteral("numero"), numero}, {QStringLiteral("conectado"), conectado}});
    QJsonArray precos;
    for (const auto& [bico, preco] : e.vPrecos)
        precos.append(QJsonObject{{QStringLiteral("bico"), bico},
                                  {QStringLiteral("cobrado"), static_cast<double>(preco.vCobrado) / 1000.0},
                                  {QStringLiteral("cadastrado"), static_cast<double>(preco.vCadastrado) / 1000.0},
                                  {QStringLiteral("abastecimentos_hoje"), preco.vHoje}});
    QJsonValue ultimo;
    if (e.vUltimo)
        ultimo = QJsonObject{{QStringLiteral("gravado_em"), FMomento(e.vUltimo->vMomento)},
                             {QStringLiteral("sequencia"), e.vUltimo->vSequencia},
                             {QStringLiteral("id"), e.vUltimo->vId}};
    return QJsonObject{
        {QStringLiteral("pid"), static_cast<qint64>(::getpid())},
        {QStringLiteral("inicio"), FMomento(e.vInicio)},
        {QStringLiteral("agora"), FMomento(agora)},
        {QStringLiteral("aberto"), e.vAberto},
        {QStringLiteral("banco"),
         QJsonObject{{QStringLiteral("ligado"), e.vBancoLigado},
                     {QStringLiteral("desde"), e.vBancoLigado ? QJsonValue() : FMomento(e.vBancoDesde)},
                     {QStringLiteral("motivo"), e.vMotivo}}},
        {QStringLiteral("diario"), QJsonObject{{QStringLiteral("pendentes"), e.vPendentes},
                                               {QStringLiteral("desde"), FMomento(e.vPendenteDesde)}}},
        {QStringLiteral("status_pendentes"), e.vStatusPendentes},
        {QStringLiteral("concentradores"), concentradores},
        {QStringLiteral("componente"),
         e.vComponente ? QJsonValue(QJsonObject{{QStringLiteral("responde"), *e.vComponente},
                                                {QStringLiteral("desde"), FMomento(e.vComponenteDesde)}})
                       : QJsonValue()},
        {QStringLiteral("ultimo_abastecimento"), ultimo},
        {QStringLiteral("faltas_encerrante_hoje"), faltas},
        {QStringLiteral("precos_divergentes"), precos},
        {QStringLiteral("log"), TGenerico::FArquivoLog(agora.date())},
    };
}

QByteArray TEstadoConector::FJsonTexto()
{
    return QJsonDocument(FJson()).toJson(QJsonDocument::Compact);
}

// Also releases any log held from start-up and sets the start moment to now.
void TEstadoConector::PReinicia()
{
    const std::lock_guard trava(vTrava);
    vEstado = TEstado{};
}
