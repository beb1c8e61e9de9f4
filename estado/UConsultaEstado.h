#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// ConcentradorTarnex --estado: the connector's health as the monitoring
// tools of the companies that keep stations read it (a Nagios or Icinga
// check command, Zabbix's system.run): a first line "CONCENTRADOR OK -
// summary | performance data", then one line per part, and the exit status
// 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. The running connector answers from
// what it knows; nothing of the station is written, and nothing of it is
// read while a connector runs.
class TConsultaEstado {
public:
    struct TLimites {
        // A fueling waiting this long in the journal is a warning; shorter,
        // it is being stored.
        int vPendenteAvisoS = 10;
        // A fueling waiting this long, or a database away this long, is critical.
        int vPendenteCriticoS = 300;
        int vBancoCriticoS = 300;
        // How long the running connector has to answer.
        int vEsperaMs = 500;
    };

    enum TCodigo : int { cOk = 0, cAviso = 1, cCritico = 2, cDesconhecido = 3 };

    struct TRelatorio {
        int vCodigo = cDesconhecido;
        QString vResumo;
        QStringList vDesempenho; // the performance data, one item each
        QStringList vDetalhes;
        QJsonObject vJson;

        // "CONCENTRADOR OK - ..." and the details, a line each.
        QString FTexto() const;
        QString FPrimeiraLinha() const;
    };

    // The running connector answered with pFatos (TEstadoConector::FJson).
    static TRelatorio FDoConector(const QJsonObject& pFatos, const TLimites& pLimites, const QDateTime& pAgora);
    // No connector holds the program directory: what the directory holds.
    static TRelatorio FSemConector(const TLimites& pLimites, const QDateTime& pAgora);
    // One holds it and did not answer in time (pPid 0: not known).
    static TRelatorio FSemResposta(qint64 pPid, const TLimites& pLimites);

    // The whole of --estado for the program directory; answers the exit status.
    static int FExecuta(const TLimites& pLimites, bool pJson);

    static QString FNomeCodigo(int pCodigo);
};
