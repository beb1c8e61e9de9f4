/*
 * Simulates concentrators behind the driver interface. Slaves have up to 16 pumps with nozzles 1
 * to 4. They answer the Fcm methods with numeric codes, and control verbs run fuelings, lost
 * fuelings and meter settings. A fueling moves through PAbastece, an optional wait for
 * authorisation, PIniciaEntrega, PFinaliza, PInformaAbastecimento and PGuarda; timers separate the
 * stages, and each holds a shared TCiclo. Each reported fueling gets a delivery number and stays
 * in vNaoConfirmados until PConfirma. The whole state, tagged with an instance id, goes to a JSON
 * file: at once for fuelings and meters, batched by a timer for the rest. PAvisaBase follows a
 * write that moved the oldest unconfirmed number.
 */
#include "USimuladorFcm.h"

#include "UErro.h"
#include "UGravacaoAtomica.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// One fueling on its way through a nozzle.
struct TSimuladorFcm::TCiclo {
    // Slave, pump and nozzle numbers, all 1-based as the methods take them.
    int vSl = 0;
    int vBo = 0;
    int vBi = 0;
    int vVolume = 0; // thousandths of a litre
    // How long the delivery runs once authorised: 300 ms when the abastece control leaves it out,
    // and a negative value runs as 0.
    int vDuracaoMs = 0;
    // Answers the abastece control when the cycle ends or is refused, possibly after timers have
    // run.
    TResponde vResponde;
};

namespace {

QJsonObject FErro(const QString& pTexto)
{
    return QJsonObject{{QStringLiteral("erro"), pTexto}};
}

QString FRecusa(int pCodigo)
{
    return QStringLiteral("recusado pelo concentrador com o código %1").arg(pCodigo);
}

// The concentrator's clock as the fueling messages carry it: HHMMSS, DDMMYY.
qint64 FHoraMinSeg(const QTime& pHora)
{
    // E.g. 14:05:09 gives 140509.
    return pHora.hour() * 10000 + pHora.minute() * 100 + pHora.second();
}

qint64 FDiaMesAno(const QDate& pData)
{
    // Only year % 100 is kept, and the day leads with no leading zero, so the number has five or
    // six digits.
    return pData.day() * 10000 + pData.month() * 100 + pData.year() % 100;
}

// The meter counts hundredths, deliveries thousandths: half a hundredth
// rounds up. A fueling nobody reports goes through the same rounding, or the
// gap it leaves between two reported ones would be a hundredth off.
qint64 FCentesimos(qint64 pMilesimos)
{
    // E.g. 1234 thousandths give 123 hundredths, and 1235 give 124.
    return (pMilesimos + 5) / 10;
}

// The register after pCentesimos more: past its largest value it turns over.
qint64 FAvanca(qint64 pTotal, qint64 pCentesimos)
{
    // E.g. one below the limit plus 3 gives 2.
    return (pTotal + pCentesimos) % TSimuladorFcm::cLimiteTotalCentesimos;
}

} // namespace

TSimuladorFcm::TSimuladorFcm(QString pArquivoEstado) : vArquivoEstado(std::move(pArquivoEstado))
{
    // Loading runs before anything else, so instance, meters and unconfirmed deliveries are back
    // before any client can call.
    PCarregaEstado();
}

TSimuladorFcm::~TSimuladorFcm()
{
    // A normal end keeps what a crash would have lost.
    if (vGravacaoAgendada)
        PGravaEstado();
}

QString TSimuladorFcm::FArquivoEstado(const QString& pDiretorio)
{
    return QDir(pDiretorio).filePath(QStringLiteral("FcmMasterX.estado"));
}

int TSimuladorFcm::FValidaBomba(int pSl, int pBo) const
{
    // The codes are -1 for a slave number out of range, -7 for a slave not configured, -2 for a
    // pump beyond the slave's pumps, and 1 for valid. FValidaBico adds -3 for a nozzle outside 1
    // to 4.
    if (pSl < 1 || pSl > 99)
        return -1;
    const auto slave = vSlaves.find(pSl);
    if (slave == vSlaves.end())
        return -7;
    if (pBo < 1 || pBo > static_cast<int>(slave->second.vBombas.size()))
        return -2;
    return 1;
}

int TSimuladorFcm::FValidaBico(int pSl, int pBo, int pBi) const
{
    const int bomba = FValidaBomba(pSl, pBo);
    if (bomba != 1)
        return bomba;
    return (pBi < 1 || pBi > 4) ? -3 : 1;
}

TSimuladorFcm::TBicoSim& TSimuladorFcm::FBico(int pSl, int pBo, int pBi)
{
    // at() throws on bad indices, so callers validate first with FValidaBico.
    return vSlaves.at(pSl).vBombas.at(static_cast<size_t>(pBo - 1)).vBicos.at(static_cast<size_t>(pBi - 1));
}

void TSimuladorFcm::PMudaEstado(int pSl, int pBo, int pBi, int pEstado)
{
    FBico(pSl, pBo, pBi).vEstado = pEstado;
    PAgendaGravacao();
    // Event 1 carries slave, pump, nozzle and the new state; the write is already scheduled when
    // it goes out.
    PEmite(1, {pSl, pBo, pBi, pEstado});
}

int TSimuladorFcm::FAbre(int pCliente, int pDispositivo)
{
    if (pDispositivo < 1 || pDispositivo > 4)
        return -1;
    // 0 in vDono means free, which is what PClienteSaiu writes back. A device that is already
    // held, even by the same connection, gives -12.
    if (vDono[static_cast<size_t>(pDispositivo)] != 0)
        return -12;
    vDono[static_cast<size_t>(pDispositivo)] = pCliente;
    return 1;
}

void TSimuladorFcm::PClienteSaiu(int pCliente)
{
    // A connection that leaves releases every device it held, so another connection can open them.
    for (int& dono : vDono) {
        if (dono == pCliente)
            dono = 0;
    }
}

int TSimuladorFcm::FConfigura(int pSlave, int pBombas, int pModo, int pTipo)
{
    if (pSlave < 1 || pSlave > 99)
        return -1;
    if (pBombas < 1 || pBombas > 16)
        return -2;
    if (pModo < 10 || pModo > 12)
        return -5;
    if (pTipo < 1 || pTipo > 2)
        return -6;
    // operator[] creates the slave on its first configuration. Reconfiguring keeps the existing
    // pumps' nozzles, and resize adds fresh pumps or drops the last ones.
    TSlaveSim& slave = vSlaves[pSlave];
    slave.vModo = pModo;
    slave.vTipoMensagem = pTipo;
    const size_t antes = slave.vBombas.size();
    slave.vBombas.resize(static_cast<size_t>(pBombas));
    // Only the pumps added now take the pump-set prices. Going from 2 to 4 pumps applies them from
    // index 2, which is pumps 3 and 4.
    PAplicaPrecosDaBomba(pSlave, antes);
    return 1;
}

QJsonValue TSimuladorFcm::FExecuta(int pCliente, const QString& pMetodo, QList<qint64>& pArgs)
{
    // Most methods change something the concentrators keep.
    PAgendaGravacao();
    // A missing argument reads as 0, which the range checks then refuse.
    const auto a = [&](int i) { return static_cast<int>(pArgs.value(i)); };
    if (pMetodo == QLatin1String("FcmOpen"))
        return FAbre(pCliente, a(0));
    if (pMetodo == QLatin1String("FcmClose")) {
        // Ignores its arguments and releases every device of the calling connection.
        PClienteSaiu(pCliente);
        return 1;
    }
    if (pMetodo == QLatin1String("FcmSetNumSlaves")) {
        if (a(0) < 1 || a(0) > 99)
            return -1;
        vNumSlaves = a(0);
        return 1;
    }
    if (pMetodo == QLatin1String("FcmConfigConcentradorFcm"))
        return FConfigura(a(0), a(1), a(2), a(3));
    if (pMetodo == QLatin1String("FcmConfiguraSlave")) {
        const auto slave = vSlaves.find(a(0));
        // A slave not configured yet gets mode 10 and message type 1. A known slave keeps its mode
        // and type, and only its pump count changes.
        return slave == vSlaves.end() ? FConfigura(a(0), a(1), 10, 1)
                                      : FConfigura(a(0), a(1), slave->second.vModo, slave->second.vTipoMensagem);
    }
    if (pMetodo == QLatin1String("FcmVersaoDll"))
        return QStringLiteral("5.0.0.0");
    if (pMetodo == QLatin1String("FcmVersaoFcmMaster"))
        return cVersaoMaster;
    if (pMetodo == QLatin1String("FcmSolicitaVersaoSlave")) {
        if (a(0) < 1 || a(0) > 99)
            return -1;
        if (!vSlaves.contains(a(0)))
            return -7;
        // The version goes out as event 6, not as the return value.
        PEmite(6, {a(0), cVersaoSlave});
        return 1;
    }
    if (pMetodo == QLatin1String("FcmTravaBomba") || pMetodo == QLatin1String("FcmDesTravaBomba") ||
        pMetodo == QLatin1String("FcmObtemStatusBomba"))
        return FMetodoDeBomba(pMetodo, pArgs);
    // Checked before the nozzle, so a bad fifth argument gives -4 even when the nozzle is invalid.
    if (pMetodo == QLatin1String("FcmProgramaPrePago") && pArgs.size() > 4 && (a(4) < 1 || a(4) > 3))
        return -4;
    return FMetodoDeBico(pMetodo, pArgs);
}

QJsonValue TSimuladorFcm::FMetodoDeBomba(const QString& pMetodo, const QList<qint64>& pArgs)
{
    const int sl = static_cast<int>(pArgs.value(0));
    const int bo = static_cast<int>(pArgs.value(1));
    const int codigo = FValidaBomba(sl, bo);
    if (codigo != 1)
        return codigo;
    TBombaSim& bomba = vSlaves.at(sl).vBombas.at(static_cast<size_t>(bo - 1));
    if (pMetodo == QLatin1String("FcmObtemStatusBomba")) {
        // A locked pump reports state 7 on every nozzle, whatever each nozzle's own state is.
        for (int bi = 1; bi <= 4; ++bi)
            PEmite(1, {sl, bo, bi, bomba.vTravada ? 7 : bomba.vBicos.at(static_cast<size_t>(bi - 1)).vEstado});
        return 1;
    }
    // Any other method that reaches here unlocks. The event reports only nozzle 1, with 7 for
    // locked and 8 for unlocked.
    bomba.vTravada = pMetodo == QLatin1String("FcmTravaBomba");
    PEmite(1, {sl, bo, 1, bomba.vTravada ? 7 : 8});
    return 1;
}

QJsonValue TSimuladorFcm::FMetodoDeBico(const QString& pMetodo, const QList<qint64>& pArgs)
{
    const int sl = static_cast<int>(pArgs.value(0));
    const int bo = static_cast<int>(pArgs.value(1));
    const int bi = static_cast<int>(pArgs.value(2));
    const int codigo = FValidaBico(sl, bo, bi);
    if (codigo != 1)
        return codigo;
    TBicoSim& bico = FBico(sl, bo, bi);
    const qint64 valor = pArgs.value(3);
    if (pMetodo == QLatin1String("FcmTrocaPreco")) {
        const int cd = static_cast<int>(pArgs.value(4));
        if (cd < 1 || cd > 3)
            return -4;
        // cd sets the unit of valor: 3 is thousandths as stored, 2 is multiplied by 10, 1 by 100
        // (e.g. 580 with cd 2 stores 5800). A nozzle set to ignore prices still answers 1.
        if (!bico.vIgnoraPreco)
            bico.vPrecoMilesimos = static_cast<int>(cd == 3 ? valor : cd == 2 ? valor * 10 : valor * 100);
    } else if (pMetodo == QLatin1String("FcmAutorizaAbastecimento") ||
               pMetodo == QLatin1String("FcmProgramaPrePago")) {
        if (pMetodo == QLatin1String("FcmProgramaPrePago"))
            bico.vPrePago = static_cast<int>(std::max<qint64>(0, valor));
        bico.vAutorizado = true;
        // A cycle already waiting on this nozzle starts at once. Otherwise vAutorizado lets the
        // next abastece start without waiting.
        const auto ciclo = std::find_if(vAguardando.begin(), vAguardando.end(), [&](const auto& c) {
            return c->vSl == sl && c->vBo == bo && c->vBi == bi;
        });
        if (ciclo != vAguardando.end())
            PIniciaEntrega(*ciclo);
    } else if (pMetodo == QLatin1String("FcmSolicitaPrecoPorLitro")) {
        PEmite(4, {sl, bo, bi, bico.vPrecoMilesimos, 3});
    } else if (pMetodo == QLatin1String("FcmSolicitaUltimoAbastecimento")) {
        PEmite(3, {sl, bo, bi, bico.vUltimoVolume, 3});
    } else if (pMetodo == QLatin1String("FcmSolicitaTotalizador")) {
        PEmite(2, {sl, bo, bi, bico.vTotalCentesimos, 2});
    } else if (pMetodo == QLatin1String("FcmConfigTotalizador")) {
        // valor is in thousandths and is cut, not rounded as FCentesimos does, to hundredths. The
        // modulo in FAvanca keeps it below the limit, so the limit plus 5 becomes 5.
        bico.vTotalCentesimos = FAvanca(std::max<qint64>(0, valor / 10), 0);
    } else if (pMetodo == QLatin1String("FcmCmdEspecial")) {
        // Event 10 echoes the four command values unchanged.
        PEmite(10, {sl, bo, bi, valor, pArgs.value(4), pArgs.value(5), pArgs.value(6)});
    }
    return 1;
}

QList<TDriverConcentrador::TEventoGuardado> TSimuladorFcm::FNaoConfirmados() const
{
    QList<TEventoGuardado> eventos;
    // In delivery order, because the map is keyed by delivery number.
    for (const auto& [entrega, evento] : vNaoConfirmados)
        eventos.append(evento);
    return eventos;
}

void TSimuladorFcm::PConfirma(qint64 pEntrega)
{
    // An unknown or repeated number changes nothing and schedules no write.
    if (vNaoConfirmados.erase(pEntrega) > 0)
        PAgendaGravacao();
}

// The fueling is on disk before anybody hears of it: a server that dies
// right after still delivers it.
void TSimuladorFcm::PGuarda(int pEvento, const QList<qint64>& pArgs)
{
    // Taken before the write, so the stored state already counts this number.
    const qint64 entrega = vProximaEntrega++;
    vNaoConfirmados[entrega] = TEventoGuardado{entrega, pEvento, pArgs};
    // Written at once, without waiting for the batching timer.
    PGravaEstado();
    // Without a subscriber the fueling stays in memory and in the file, and PAssina's backlog
    // sends it later.
    if (FTemAssinante())
        PEmite(pEvento, pArgs, entrega);
}

// --- the fueling cycle -------------------------------------------------------

void TSimuladorFcm::PAbastece(const QJsonArray& pArgs, const TResponde& pResponde)
{
    // The args are slave, pump, nozzle, volume in thousandths and an optional duration in ms.
    auto ciclo = std::make_shared<TCiclo>(TCiclo{pArgs.at(0).toInt(), pArgs.at(1).toInt(), pArgs.at(2).toInt(),
                                                 pArgs.at(3).toInt(), pArgs.at(4).toInt(300), pResponde});
    const int codigo = FValidaBico(ciclo->vSl, ciclo->vBo, ciclo->vBi);
    if (codigo != 1)
        return pResponde(FErro(QStringLiteral("Bico %1").arg(FRecusa(codigo))));
    const TSlaveSim& slave = vSlaves.at(ciclo->vSl);
    TBicoSim& bico = FBico(ciclo->vSl, ciclo->vBo, ciclo->vBi);
    // The checks run in order: nozzle valid, pump locked, nozzle busy, then mode 12 with nobody
    // subscribed.
    if (slave.vBombas.at(static_cast<size_t>(ciclo->vBo - 1)).vTravada)
        return pResponde(FErro(QStringLiteral("A bomba está travada: o abastecimento foi recusado.")));
    if (bico.vOcupado)
        return pResponde(FErro(QStringLiteral("O bico já está em abastecimento.")));
    const bool online = FTemAssinante();
    if (slave.vModo == 12 && !online)
        return pResponde(FErro(QStringLiteral("Modo C (sem off-line) e nenhum conector conectado: "
                                              "o concentrador não abastece.")));
    // Busy from here until PFinaliza or the authorisation timeout, so a second abastece on this
    // nozzle is refused.
    bico.vOcupado = true;
    // In modes B and C the computer authorises; off-line, mode B falls back
    // on the concentrator's own authorisation.
    if (!online || slave.vModo == 10 || bico.vAutorizado)
        return PIniciaEntrega(ciclo);
    // Waits in state 3 for FcmAutorizaAbastecimento or FcmProgramaPrePago, which calls
    // PIniciaEntrega.
    vAguardando.push_back(ciclo);
    PMudaEstado(ciclo->vSl, ciclo->vBo, ciclo->vBi, 3);
    // The cycle is looked up by pointer; if an authorisation has already taken it off the list,
    // the timer does nothing.
    QTimer::singleShot(cEsperaAutorizacaoMs, this, [this, ciclo] {
        const auto posicao = std::find(vAguardando.begin(), vAguardando.end(), ciclo);
        if (posicao == vAguardando.end())
            return;
        vAguardando.erase(posicao);
        FBico(ciclo->vSl, ciclo->vBo, ciclo->vBi).vOcupado = false;
        // Back to state 4, the same state PFinaliza leaves.
        PMudaEstado(ciclo->vSl, ciclo->vBo, ciclo->vBi, 4);
        ciclo->vResponde(FErro(QStringLiteral("O abastecimento não foi autorizado em %1 segundos.")
                                   .arg(cEsperaAutorizacaoMs / 1000)));
    });
}

void TSimuladorFcm::PIniciaEntrega(const std::shared_ptr<TCiclo>& pCiclo)
{
    // Removes the cycle whether or not it was waiting. One delivery uses up the nozzle's
    // authorisation.
    vAguardando.erase(std::remove(vAguardando.begin(), vAguardando.end(), pCiclo), vAguardando.end());
    FBico(pCiclo->vSl, pCiclo->vBo, pCiclo->vBi).vAutorizado = false;
    // State 5 while delivering.
    PMudaEstado(pCiclo->vSl, pCiclo->vBo, pCiclo->vBi, 5);
    // Negative durations run as 0, and the timer keeps the cycle alive through its shared pointer.
    QTimer::singleShot(std::max(0, pCiclo->vDuracaoMs), this, [this, pCiclo] { PFinaliza(pCiclo); });
}

void TSimuladorFcm::PFinaliza(const std::shared_ptr<TCiclo>& pCiclo)
{
    // Checked before FBico, which would throw on a missing slave.
    if (!vSlaves.contains(pCiclo->vSl))
        return pCiclo->vResponde(FErro(QStringLiteral("O slave deixou de existir durante o abastecimento.")));
    TBicoSim& bico = FBico(pCiclo->vSl, pCiclo->vBo, pCiclo->vBi);
    // A prepay caps the volume: asking 10000 with 4000 prepaid delivers 4000. The prepay is spent
    // either way.
    if (bico.vPrePago > 0)
        pCiclo->vVolume = std::min(pCiclo->vVolume, bico.vPrePago);
    bico.vPrePago = 0;
    // The meter before the fueling, which the type 2 message reports.
    const qint64 totalInicial = bico.vTotalCentesimos;
    bico.vTotalCentesimos = FAvanca(bico.vTotalCentesimos, FCentesimos(pCiclo->vVolume));
    bico.vUltimoVolume = pCiclo->vVolume;
    bico.vOcupado = false;
    PMudaEstado(pCiclo->vSl, pCiclo->vBo, pCiclo->vBi, 4);
    PInformaAbastecimento(*pCiclo, totalInicial);
    // offline tells the caller whether nobody was subscribed when the fueling ended.
    pCiclo->vResponde(QJsonObject{{QStringLiteral("resultado"), QStringLiteral("ok")},
                                  {QStringLiteral("volume"), pCiclo->vVolume},
                                  {QStringLiteral("offline"), !FTemAssinante()}});
}

void TSimuladorFcm::PInformaAbastecimento(const TCiclo& pCiclo, qint64 pTotalInicial)
{
    const TBicoSim& bico = FBico(pCiclo.vSl, pCiclo.vBo, pCiclo.vBi);
    const QDateTime agora = QDateTime::currentDateTime();
    const qint64 hms = FHoraMinSeg(agora.time());
    const qint64 dma = FDiaMesAno(agora.date());
    const QList<qint64> endereco{pCiclo.vSl, pCiclo.vBo, pCiclo.vBi, pCiclo.vVolume};
    // With nobody subscribed the fueling is kept as event 8, and no meter-before value is sent.
    if (!FTemAssinante())
        return PGuarda(8, endereco + QList<qint64>{bico.vTotalCentesimos, bico.vPrecoMilesimos, 3, 2, 3, hms, dma});
    // Message type 2 gives event 11 with the meters before and after; any other type gives event 5
    // with the meter after only.
    if (vSlaves.at(pCiclo.vSl).vTipoMensagem == 2)
        PGuarda(11, endereco + QList<qint64>{pTotalInicial, bico.vTotalCentesimos, bico.vPrecoMilesimos, 3, 2, 2, 3,
                                             hms, dma});
    else
        PGuarda(5, endereco + QList<qint64>{bico.vTotalCentesimos, bico.vPrecoMilesimos, 3, 2, 3});
}

// A fueling the concentrator never reports: the pump worked in stand-alone
// mode, or the concentrator dropped the message. Only the meter knows of it,
// so the next fueling reported on the nozzle starts that much further on;
// nothing is raised and nothing is kept for OnAbasteceuOff.
void TSimuladorFcm::PPerde(const QJsonArray& pArgs, const TResponde& pResponde)
{
    const int sl = pArgs.at(0).toInt();
    const int bo = pArgs.at(1).toInt();
    const int bi = pArgs.at(2).toInt();
    const int volume = pArgs.at(3).toInt(); // 0 when beyond what a fueling carries
    const int codigo = FValidaBico(sl, bo, bi);
    if (codigo != 1)
        return pResponde(FErro(QStringLiteral("Bico %1").arg(FRecusa(codigo))));
    // A volume of zero or less is refused, since it would not move the meter.
    if (volume <= 0)
        return pResponde(FErro(QStringLiteral("O volume perdido precisa ser maior que zero.")));
    TBicoSim& bico = FBico(sl, bo, bi);
    // A pump delivers one fueling at a time.
    if (bico.vOcupado)
        return pResponde(FErro(QStringLiteral("O bico já está em abastecimento.")));
    // Rounded the same way as a reported fueling: 1005 thousandths move the meter by 101
    // hundredths.
    bico.vTotalCentesimos = FAvanca(bico.vTotalCentesimos, FCentesimos(volume));
    // On disk before the answer, as a reported fueling's meter is: a crash
    // right after must not take back litres the caller was told went by.
    PGravaEstado();
    pResponde(QJsonObject{{QStringLiteral("resultado"), QStringLiteral("ok")},
                          {QStringLiteral("volume"), volume},
                          {QStringLiteral("total"), bico.vTotalCentesimos}});
}

// --- the simulator's own controls -------------------------------------------------

bool TSimuladorFcm::FControle(const QString& pVerbo, const QJsonArray& pArgs, const TResponde& pResponde)
{
    if (pVerbo == QLatin1String("abastece")) {
        PAbastece(pArgs, pResponde);
        return true;
    }
    if (pVerbo == QLatin1String("perde")) {
        PPerde(pArgs, pResponde);
        return true;
    }
    if (pVerbo == QLatin1String("encerrante")) {
        PDefineEncerrante(pArgs, pResponde);
        return true;
    }
    if (pVerbo == QLatin1String("ignora-preco")) {
        PIgnoraPreco(pArgs, pResponde);
        return true;
    }
    if (pVerbo == QLatin1String("precos")) {
        PDefinePrecos(pArgs, pResponde);
        return true;
    }
    if (pVerbo == QLatin1String("estado")) {
        pResponde(QJsonObject{{QStringLiteral("resultado"), FEstado()}});
        return true;
    }
    if (pVerbo == QLatin1String("bicos")) {
        pResponde(QJsonObject{{QStringLiteral("resultado"), FBicos()}});
        return true;
    }
    return false;
}

// A totaliser set at the pump's own register, as a technician or the
// factory does: no event, and the connector learns of it at the next fueling.
void TSimuladorFcm::PDefineEncerrante(const QJsonArray& pArgs, const TResponde& pResponde)
{
    const int sl = pArgs.at(0).toInt();
    const int bo = pArgs.at(1).toInt();
    const int bi = pArgs.at(2).toInt();
    // A missing total reads as -1, and the range check refuses it.
    const qint64 total = pArgs.at(3).toInteger(-1);
    const int codigo = FValidaBico(sl, bo, bi);
    if (codigo != 1)
        return pResponde(FErro(QStringLiteral("Bico %1").arg(FRecusa(codigo))));
    // The value is in hundredths and must stay below the limit at which FAvanca turns over.
    if (total < 0 || total >= cLimiteTotalCentesimos)
        return pResponde(FErro(QStringLiteral("O totalizador vai de 0 a %1 centésimos.").arg(cLimiteTotalCentesimos - 1)));
    TBicoSim& bico = FBico(sl, bo, bi);
    if (bico.vOcupado)
        return pResponde(FErro(QStringLiteral("O bico já está em abastecimento.")));
    bico.vTotalCentesimos = total;
    PGravaEstado();
    pResponde(QJsonObject{{QStringLiteral("resultado"), QStringLiteral("ok")}, {QStringLiteral("total"), total}});
}

void TSimuladorFcm::PIgnoraPreco(const QJsonArray& pArgs, const TResponde& pResponde)
{
    const int sl = pArgs.at(0).toInt();
    const int bo = pArgs.at(1).toInt();
    const int bi = pArgs.at(2).toInt();
    const int codigo = FValidaBico(sl, bo, bi);
    if (codigo != 1)
        return pResponde(FErro(QStringLiteral("Bico %1").arg(FRecusa(codigo))));
    // True by default; [sl, bo, bi, false] turns it off again.
    FBico(sl, bo, bi).vIgnoraPreco = pArgs.at(3).toBool(true);
    PGravaEstado();
    pResponde(QJsonObject{{QStringLiteral("resultado"), QStringLiteral("ok")}});
}

// Prices set at the pumps themselves, [[sl, bo, bi, thousandths], ...]: the
// nozzles configured now take them at once, the others when configured.
void TSimuladorFcm::PDefinePrecos(const QJsonArray& pArgs, const TResponde& pResponde)
{
    // The whole list is checked before anything is stored, so one malformed entry refuses all of
    // it. A repeated nozzle keeps its last price.
    std::map<std::array<int, 3>, int> precos;
    for (const QJsonValue& item : pArgs) {
        const QJsonArray p = item.toArray();
        const int preco = p.at(3).toInt(-1);
        // An entry with fewer than four items reads its price as -1 and fails the same check.
        if (p.size() != 4 || preco <= 0)
            return pResponde(FErro(QStringLiteral("Preço malformado: esperado [slave, bomba, bico, milésimos].")));
        precos[{p.at(0).toInt(), p.at(1).toInt(), p.at(2).toInt()}] = preco;
    }
    // Merged: nozzles missing from this list keep their earlier pump price.
    for (const auto& [bico, preco] : precos)
        vPrecosDaBomba[bico] = preco;
    for (const auto& [numero, slave] : vSlaves)
        PAplicaPrecosDaBomba(numero, 0);
    PGravaEstado();
    pResponde(QJsonObject{{QStringLiteral("resultado"), QStringLiteral("ok")},
                          {QStringLiteral("precos"), static_cast<int>(precos.size())}});
}

void TSimuladorFcm::PAplicaPrecosDaBomba(int pSlave, size_t pDeBomba)
{
    std::vector<TBombaSim>& bombas = vSlaves.at(pSlave).vBombas;
    // pDeBomba is 0-based, and the pumps before it keep their current prices.
    for (size_t bo = pDeBomba; bo < bombas.size(); ++bo) {
        for (size_t bi = 0; bi < bombas[bo].vBicos.size(); ++bi) {
            const auto preco = vPrecosDaBomba.find({pSlave, static_cast<int>(bo + 1), static_cast<int>(bi + 1)});
            if (preco != vPrecosDaBomba.end())
                bombas[bo].vBicos[bi].vPrecoMilesimos = preco->second;
        }
    }
}

QJsonArray TSimuladorFcm::FBicos() const
{
    QJsonArray bicos;
    for (const auto& [numero, slave] : vSlaves) {
        // Lists nozzles 1 to 4 of every pump of every configured slave, each as [slave, pump,
        // nozzle].
        for (size_t bo = 1; bo <= slave.vBombas.size(); ++bo) {
            for (int bi = 1; bi <= 4; ++bi)
                bicos.append(QJsonArray{numero, static_cast<int>(bo), bi});
        }
    }
    return bicos;
}

QString TSimuladorFcm::FEstado() const
{
    QString texto;
    for (int d = 1; d <= 4; ++d) {
        // vDono is indexed by device number, 1 to 4.
        const int dono = vDono[static_cast<size_t>(d)];
        texto += QStringLiteral("Dispositivo %1: %2\n").arg(d).arg(dono ? QStringLiteral("aberto (conexão %1)").arg(dono)
                                                                         : QStringLiteral("fechado"));
    }
    texto += QStringLiteral("Slaves declarados: %1\n").arg(vNumSlaves);
    for (const auto& [numero, slave] : vSlaves) {
        texto += QStringLiteral("Slave %1: modo %2, mensagem tipo %3, %4 bomba(s)\n")
                     .arg(numero).arg(slave.vModo).arg(slave.vTipoMensagem).arg(slave.vBombas.size());
        for (size_t bo = 0; bo < slave.vBombas.size(); ++bo) {
            const TBombaSim& bomba = slave.vBombas[bo];
            for (size_t bi = 0; bi < 4; ++bi) {
                const TBicoSim& b = bomba.vBicos[bi];
                texto += QStringLiteral("  bico %1-%2-%3: estado %4%5, preço %6%7, total %8, último %9\n")
                             .arg(numero).arg(bo + 1).arg(bi + 1).arg(b.vEstado)
                             .arg(bomba.vTravada ? QStringLiteral(" (bomba travada)") : QString())
                             .arg(b.vPrecoMilesimos / 1000.0, 0, 'f', 3)
                             .arg(b.vIgnoraPreco ? QStringLiteral(" (ignora troca de preço)") : QString())
                             .arg(static_cast<double>(b.vTotalCentesimos) / 100.0, 0, 'f', 2)
                             .arg(b.vUltimoVolume / 1000.0, 0, 'f', 3);
            }
        }
    }
    texto += QStringLiteral("Abastecimentos não confirmados: %1\n").arg(vNaoConfirmados.size());
    return texto;
}

// --- the state file ------------------------------------------------------------------

namespace {

QJsonArray FJson(const QList<qint64>& pNumeros)
{
    QJsonArray json;
    for (const qint64 n : pNumeros)
        json.append(n);
    return json;
}

QList<qint64> FNumeros(const QJsonArray& pJson)
{
    QList<qint64> numeros;
    for (const QJsonValue& v : pJson)
        numeros.append(v.toInteger());
    return numeros;
}

QString FNovaInstancia()
{
    // A random 64-bit number in hex, so a new instance id marks a numbering the connector cannot
    // have seen.
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

} // namespace

qint64 TSimuladorFcm::FBaseAtual() const
{
    // With 7 and 9 unconfirmed and 10 next, the base is 7; with none unconfirmed it is 10.
    return vNaoConfirmados.empty() ? vProximaEntrega : vNaoConfirmados.begin()->first;
}

QJsonObject TSimuladorFcm::FEstadoJson() const
{
    QJsonArray slaves;
    for (const auto& [numero, slave] : vSlaves) {
        QJsonArray bombas;
        for (const TBombaSim& bomba : slave.vBombas) {
            QJsonArray bicos;
            for (const TBicoSim& b : bomba.vBicos)
                bicos.append(
                    QJsonArray{b.vPrecoMilesimos, b.vTotalCentesimos, b.vUltimoVolume, b.vEstado, b.vIgnoraPreco});
            bombas.append(QJsonObject{{QStringLiteral("travada"), bomba.vTravada}, {QStringLiteral("bicos"), bicos}});
        }
        slaves.append(QJsonObject{{QStringLiteral("slave"), numero},
                                  {QStringLiteral("modo"), slave.vModo},
                                  {QStringLiteral("tipo"), slave.vTipoMensagem},
                                  {QStringLiteral("bombas"), bombas}});
    }
    QJsonArray guardados;
    for (const auto& [entrega, evento] : vNaoConfirmados)
        guardados.append(QJsonObject{{QStringLiteral("entrega"), entrega},
                                     {QStringLiteral("evento"), evento.vEvento},
                                     {QStringLiteral("args"), FJson(evento.vArgs)}});
    QJsonArray precos;
    for (const auto& [bico, preco] : vPrecosDaBomba)
        precos.append(QJsonArray{bico[0], bico[1], bico[2], preco});
    return QJsonObject{{QStringLiteral("instancia"), vInstancia},
                       {QStringLiteral("precosDaBomba"), precos},
                       {QStringLiteral("proximaEntrega"), vProximaEntrega},
                       {QStringLiteral("numSlaves"), vNumSlaves},
                       {QStringLiteral("slaves"), slaves},
                       {QStringLiteral("naoConfirmados"), guardados}};
}

void TSimuladorFcm::PAplicaEstado(const QJsonObject& pEstado)
{
    vInstancia = pEstado.value(QStringLiteral("instancia")).toString();
    // At least 1, so a missing value starts the numbering at 1.
    vProximaEntrega = std::max<qint64>(1, pEstado.value(QStringLiteral("proximaEntrega")).toInteger());
    vNumSlaves = pEstado.value(QStringLiteral("numSlaves")).toInt();
    for (const QJsonValue& s : pEstado.value(QStringLiteral("slaves")).toArray()) {
        const QJsonObject o = s.toObject();
        // Pumps are appended with emplace_back, so loading expects vSlaves to start empty, as it
        // does when called from the constructor.
        TSlaveSim& slave = vSlaves[o.value(QStringLiteral("slave")).toInt()];
        slave.vModo = o.value(QStringLiteral("modo")).toInt(10);
        slave.vTipoMensagem = o.value(QStringLiteral("tipo")).toInt(1);
        for (const QJsonValue& b : o.value(QStringLiteral("bombas")).toArray()) {
            TBombaSim& bomba = slave.vBombas.emplace_back();
            bomba.vTravada = b.toObject().value(QStringLiteral("travada")).toBool();
            const QJsonArray bicos = b.toObject().value(QStringLiteral("bicos")).toArray();
            for (size_t i = 0; i < bomba.vBicos.size() && i < static_cast<size_t>(bicos.size()); ++i) {
                const QJsonArray v = bicos.at(static_cast<qsizetype>(i)).toArray();
                TBicoSim& bico = bomba.vBicos[i];
                // Missing values fall back to price 5799, meter 0, last volume 0 and state 4.
                bico.vPrecoMilesimos = v.at(0).toInt(5799);
                bico.vTotalCentesimos = v.at(1).toInteger();
                bico.vUltimoVolume = v.at(2).toInt();
                bico.vIgnoraPreco = v.at(4).toBool();
                // A cycle under way died with the server: the nozzle is hung up.
                const int estado = v.at(3).toInt(4);
                bico.vEstado = (estado == 3 || estado == 5) ? 4 : estado;
            }
        }
    }
    for (const QJsonValue& p : pEstado.value(QStringLiteral("precosDaBomba")).toArray()) {
        const QJsonArray v = p.toArray();
        vPrecosDaBomba[{v.at(0).toInt(), v.at(1).toInt(), v.at(2).toInt()}] = v.at(3).toInt(5799);
    }
    for (const QJsonValue& g : pEstado.value(QStringLiteral("naoConfirmados")).toArray()) {
        const QJsonObject o = g.toObject();
        const qint64 entrega = o.value(QStringLiteral("entrega")).toInteger();
        vNaoConfirmados[entrega] = TEventoGuardado{entrega, o.value(QStringLiteral("evento")).toInt(),
                                                   FNumeros(o.value(QStringLiteral("args")).toArray())};
        // Keeps the next number past every stored delivery, even if proximaEntrega lagged behind.
        vProximaEntrega = std::max(vProximaEntrega, entrega + 1);
    }
}

void TSimuladorFcm::PCarregaEstado()
{
    QFile arquivo(vArquivoEstado);
    if (!vArquivoEstado.isEmpty() && arquivo.open(QIODevice::ReadOnly)) {
        QJsonParseError erro{};
        const QJsonDocument documento = QJsonDocument::fromJson(arquivo.readAll(), &erro);
        // A file that does not parse is reported and ignored; vInstancia stays unset, so the reset
        // below follows.
        if (documento.isObject())
            PAplicaEstado(documento.object());
        else
            std::fprintf(stderr, "FcmMasterX: estado ilegível em %s (%s); os concentradores começam do zero\n",
                         qPrintable(vArquivoEstado), qPrintable(erro.errorString()));
    }
    // A file without instancia is discarded in full, including its slaves and prices.
    if (vInstancia.isEmpty()) {
        // A numbering nobody has seen: nothing the connector remembers of
        // an older one can be taken for it.
        vInstancia = FNovaInstancia();
        vSlaves.clear();
        vPrecosDaBomba.clear();
        vNaoConfirmados.clear();
        vProximaEntrega = 1;
    }
    // The loaded base counts as already announced, so a write sends a notice only if the base
    // changed.
    vBaseGravada = FBaseAtual();
}

void TSimuladorFcm::PAgendaGravacao()
{
    // Configuration changes and acknowledgements come in bursts: one write
    // for all of them. Losing one only means a fueling is delivered again,
    // which the connector's journal recognises.
    if (vGravacaoAgendada)
        return;
    vGravacaoAgendada = true;
    QTimer::singleShot(cAgrupamentoGravacaoMs, this, [this] {
        if (vGravacaoAgendada)
            PGravaEstado();
    });
}

void TSimuladorFcm::PGravaEstado()
{
    // Cleared first, so a pending batching timer finds nothing left to do.
    vGravacaoAgendada = false;
    const qint64 base = FBaseAtual();
    try {
        if (!vArquivoEstado.isEmpty())
            TGravacaoAtomica::PGrava(vArquivoEstado, QJsonDocument(FEstadoJson()).toJson(QJsonDocument::Compact));
        // PAvisaBase runs only when the base moved since the last write, and only after the write.
        // A write that throws skips both the notice and the update of vBaseGravada, so the next
        // write sends the notice instead.
        if (std::exchange(vBaseGravada, base) != base)
            PAvisaBase();
    } catch (const EErro& erro) {
        // A failed write is only reported; the state stays in memory.
        std::fprintf(stderr, "FcmMasterX: %s\n", qPrintable(erro.Mensagem()));
    }
}
