#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// What the running connector knows of its own health, for whoever asks
// from outside (ConcentradorTarnex --estado, a monitoring agent): told by
// the parts that know it, as they go, from any thread, and read from the
// thread that answers the asker. Reading never waits for the database, the
// component or the window.
class TEstadoConector {
public:
    // The database, as its executor sees it. An outage keeps its first
    // moment while it lasts; the reason is the latest.
    static void PBancoConectado();
    static void PBancoAusente(const QString& pMotivo);
    // Status letters waiting to be written.
    static void PStatusPendentes(int pQuantos);

    // Start-up is over: the window is made and, when pBancoLigado, the
    // database attached (unless its executor has said otherwise meanwhile).
    // Until then the connector counts as still opening.
    static void PAberturaConcluida(bool pBancoLigado);
    // Today's log as it is before this run writes to it, for the totaliser
    // gaps earlier runs logged today; read the first time someone asks.
    static void PGuardaLogDaAbertura();

    // Fuelings in the journal not yet stored, and when the oldest arrived.
    static void PAbastecimentosPendentes(int pQuantos, const QDateTime& pMaisAntigo);
    static void PAbastecimentoGravado(int pSequencia, int pId);
    // A concentrator the start-up or the operator connects is one the
    // station uses; concentrator 1 always is.
    static void PConcentrador(int pNumero, bool pConectado);
    static void PConcentradoresDesconectados();
    // Whether the component server answers the binding.
    static void PComponente(bool pResponde);
    // A totaliser gap written to the log.
    static void PFaltaEncerrante();
    // What a nozzle charged per litre at its latest stored fueling, and its
    // registered price, in thousandths; pDivergentesHoje: its fuelings at a
    // price other than the registered, today. A nozzle charging its
    // registered price is no longer reported.
    static void PPrecoCobrado(const QString& pCodBico, qint64 pCobrado, qint64 pCadastrado, int pDivergentesHoje);

    // Everything known, as the running connector answers it.
    static QJsonObject FJson();
    static QByteArray FJsonTexto();

    // Totaliser gap entries in a day log's bytes.
    static int FFaltasNoLog(const QByteArray& pLog);

    // The state of a connector that has just started (for the tests).
    static void PReinicia();
};
