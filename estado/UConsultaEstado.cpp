/*
 * Turns the connector's state into a monitoring check report: a status code, a first line with a
 * summary and performance data, detail lines, and a JSON object carrying the same facts. FExecuta
 * asks the running instance for its state and then picks one of three builders. FDoConector reads
 * the instance's JSON answer, FSemConector reads the journal and the logs on disk, and
 * FSemResposta reports only that the instance stayed silent. Each builder feeds a TAvaliacao
 * through the P helpers, which append details, performance items and JSON keys to one TRelatorio.
 * Each builder ends with PConclui, which fixes the code and the summary from everything recorded
 * before it.
 */
#include "UConsultaEstado.h"

#include "UDiarioAbastecimentos.h"
#include "UDiretorioPrograma.h"
#include "UEstadoConector.h"
#include "UGenerico.h"
#include "UInstanciaUnica.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

const QString cComponente = QStringLiteral("FcmMasterX");

// The problems found, the worst first in the summary.
class TAvaliacao {
public:
    // The code only ever rises, because the highest code seen is kept. Each text goes into the
    // bucket of its own code so the summary can group texts by severity. pCodigo must be 0 to 3,
    // the size of vProblemas.
    void PProblema(int pCodigo, const QString& pTexto)
    {
        vCodigo = std::max(vCodigo, pCodigo);
        vProblemas[static_cast<size_t>(pCodigo)].append(pTexto);
    }
    int Codigo() const { return vCodigo; }
    // Walks the buckets from UNKNOWN down to OK. A warning recorded first and a critical recorded
    // later read "critical text; warning text". With nothing recorded it answers pSemProblemas.
    QString FResumo(const QString& pSemProblemas) const
    {
        QStringList textos;
        for (auto p = vProblemas.rbegin(); p != vProblemas.rend(); ++p)
            textos += *p;
        return textos.isEmpty() ? pSemProblemas : textos.join(QStringLiteral("; "));
    }

private:
    // Starts at OK, so a report that records no problem exits 0.
    int vCodigo = TConsultaEstado::cOk;
    std::array<QStringList, 4> vProblemas;
};

// A moment travels as milliseconds since the epoch in a JSON number. Any other value, null
// included, gives an invalid QDateTime, which the helpers below treat as unknown.
QDateTime FMomento(const QJsonValue& pValor)
{
    return pValor.isDouble() ? QDateTime::fromMSecsSinceEpoch(pValor.toInteger()) : QDateTime();
}

// Dates the same on every station, whatever its regional settings.
QString FDataHora(const QDateTime& pMomento)
{
    return pMomento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Null for an unknown moment; otherwise ISO 8601 with the local UTC offset written out, so a JSON
// reader gets both the station's clock and its offset.
QJsonValue FIso(const QDateTime& pMomento)
{
    if (!pMomento.isValid())
        return QJsonValue();
    return pMomento.toOffsetFromUtc(pMomento.offsetFromUtc()).toString(Qt::ISODate);
}

// Seconds elapsed, never negative. A moment after pAgora gives 0, and an unknown moment also gives
// 0, so an unknown start never reaches a limit.
qint64 FSegundos(const QDateTime& pDesde, const QDateTime& pAgora)
{
    return pDesde.isValid() ? std::max<qint64>(0, pDesde.secsTo(pAgora)) : 0;
}

// Picks the coarsest readable unit: 90 gives "90 s", 300 gives "5 min", and 7500 gives "2 h 5 min"
// (7500 / 3600 = 2, 7500 / 60 = 125, 125 % 60 = 5).
QString FDuracao(qint64 pSegundos)
{
    if (pSegundos < 120)
        return QStringLiteral("%1 s").arg(pSegundos);
    if (pSegundos < 7200)
        return QStringLiteral("%1 min").arg(pSegundos / 60);
    return QStringLiteral("%1 h %2 min").arg(pSegundos / 3600).arg(pSegundos / 60 % 60);
}

QString FDesde(const QDateTime& pDesde, const QDateTime& pAgora)
{
    return QStringLiteral("desde %1 (há %2)").arg(FDataHora(pDesde), FDuracao(FSegundos(pDesde, pAgora)));
}

// The singular is used only for exactly one; zero takes the plural.
QString FQuantos(qint64 pQuantos, const char* pUm, const char* pVarios)
{
    return QStringLiteral("%1 %2").arg(pQuantos).arg(QString::fromUtf8(pQuantos == 1 ? pUm : pVarios));
}

QJsonObject FLimitesJson(const TConsultaEstado::TLimites& pLimites)
{
    return {{QStringLiteral("pendente_aviso_s"), pLimites.vPendenteAvisoS},
            {QStringLiteral("pendente_critico_s"), pLimites.vPendenteCriticoS},
            {QStringLiteral("banco_critico_s"), pLimites.vBancoCriticoS},
            {QStringLiteral("espera_ms"), pLimites.vEsperaMs}};
}

// Fuelings waiting in the journal: the line, the problem, the data.
void PPendentes(int pQuantos, const QDateTime& pDesde, const QDateTime& pAgora,
                const TConsultaEstado::TLimites& pLimites, TAvaliacao& pAvaliacao, TConsultaEstado::TRelatorio& pRelatorio)
{
    // Age counts only when something waits, so an empty journal with a leftover moment reports 0
    // s.
    const qint64 idade = pQuantos > 0 ? FSegundos(pDesde, pAgora) : 0;
    pRelatorio.vDetalhes.append(
        pQuantos == 0 ? QStringLiteral("Abastecimentos aguardando no diário: nenhum")
                      : QStringLiteral("Abastecimentos aguardando no diário: %1, o mais antigo %2")
                            .arg(pQuantos)
                            .arg(FDesde(pDesde, pAgora)));
    // Always built, but recorded only when a limit below is reached.
    const QString problema = QStringLiteral("%1 no diário há %2")
                                 .arg(FQuantos(pQuantos, "abastecimento aguardando", "abastecimentos aguardando"),
                                      FDuracao(idade));
    // Critical is tested first, so one fueling yields only one problem. With limits 10 and 300, a
    // fueling waiting 5 s raises nothing, 45 s is a warning, and 300 s or more is critical.
    if (pQuantos > 0 && idade >= pLimites.vPendenteCriticoS)
        pAvaliacao.PProblema(TConsultaEstado::cCritico, problema);
    else if (pQuantos > 0 && idade >= pLimites.vPendenteAvisoS)
        pAvaliacao.PProblema(TConsultaEstado::cAviso, problema);
    // Performance items use the label=value;warning;critical;minimum layout with unused fields
    // left empty. The age item carries both limits so the monitor can compare against them.
    pRelatorio.vDesempenho << QStringLiteral("abastecimentos_pendentes=%1;;;0").arg(pQuantos)
                           << QStringLiteral("pendente_mais_antigo=%1s;%2;%3;0")
                                  .arg(idade)
                                  .arg(pLimites.vPendenteAvisoS)
                                  .arg(pLimites.vPendenteCriticoS);
    pRelatorio.vJson.insert(QStringLiteral("diario"),
                            QJsonObject{{QStringLiteral("pendentes"), pQuantos},
                                        {QStringLiteral("desde"), pQuantos > 0 ? FIso(pDesde) : QJsonValue()},
                                        {QStringLiteral("idade_s"), idade}});
}

// Answers the seconds without the database.
qint64 FBanco(const QJsonObject& pBanco, bool pAberto, const QDateTime& pAgora, const TConsultaEstado::TLimites& pLimites,
              TAvaliacao& pAvaliacao, TConsultaEstado::TRelatorio& pRelatorio)
{
    const bool ligado = pBanco.value(QStringLiteral("ligado")).toBool();
    const QDateTime desde = FMomento(pBanco.value(QStringLiteral("desde")));
    const QString motivo = pBanco.value(QStringLiteral("motivo")).toString();
    // Seconds without the database count only while it is down; a connected database reports 0
    // here and in the sem_banco item.
    const qint64 semBanco = ligado ? 0 : FSegundos(desde, pAgora);
    if (ligado) {
        pRelatorio.vDetalhes.append(QStringLiteral("Banco de dados: ligado"));
    } else {
        pRelatorio.vDetalhes.append(QStringLiteral("Banco de dados: sem resposta %1%2")
                                        .arg(FDesde(desde, pAgora),
                                             motivo.isEmpty() ? QString() : QStringLiteral("; último motivo: ") + motivo));
        // Before start-up finishes, the same outage is worded as the connector still opening. Its
        // severity still follows the database limit: with 300 s, an outage of 400 s is critical
        // and one of 60 s is a warning.
        const QString problema = pAberto ? QStringLiteral("banco sem resposta há %1").arg(FDuracao(semBanco))
                                         : QStringLiteral("conector abrindo há %1").arg(FDuracao(semBanco));
        pAvaliacao.PProblema(semBanco >= pLimites.vBancoCriticoS ? TConsultaEstado::cCritico : TConsultaEstado::cAviso,
                             problema);
    }
    pRelatorio.vJson.insert(QStringLiteral("banco"),
                            QJsonObject{{QStringLiteral("ligado"), ligado},
                                        {QStringLiteral("desde"), ligado ? QJsonValue() : FIso(desde)},
                                        {QStringLiteral("sem_banco_s"), semBanco},
                                        {QStringLiteral("motivo"), motivo}});
    return semBanco;
}

// The concentrators and the component answer only once start-up has had
// its chance to connect them.
void PConcentradores(const QJsonArray& pConcentradores, bool pAberto, TAvaliacao& pAvaliacao,
                     TConsultaEstado::TRelatorio& pRelatorio)
{
    for (const QJsonValue& valor : pConcentradores) {
        const int numero = valor[QStringLiteral("numero")].toInt();
        const bool conectado = valor[QStringLiteral("conectado")].toBool();
        pRelatorio.vDetalhes.append(QStringLiteral("Concentrador %1: %2")
                                        .arg(numero)
                                        .arg(conectado ? QStringLiteral("conectado") : QStringLiteral("não conectado")));
        // Before start-up completes, a concentrator is shown as not connected without counting as
        // a problem.
        if (pAberto && !conectado)
            pAvaliacao.PProblema(TConsultaEstado::cCritico, QStringLiteral("concentrador %1 não conectado").arg(numero));
    }
    pRelatorio.vJson.insert(QStringLiteral("concentradores"), pConcentradores);
}

void PComponente(const QJsonValue& pComponente, bool pAberto, const QDateTime& pAgora, TAvaliacao& pAvaliacao,
                 TConsultaEstado::TRelatorio& pRelatorio)
{
    const QString rotulo = QStringLiteral("Servidor do componente %1: ").arg(cComponente);
    // No object means the component has not been reported yet. This raises no problem and writes
    // null to the JSON.
    if (!pComponente.isObject()) {
        pRelatorio.vDetalhes.append(rotulo + QStringLiteral("ainda não chamado"));
        pRelatorio.vJson.insert(QStringLiteral("componente"), QJsonValue());
        return;
    }
    const bool responde = pComponente[QStringLiteral("responde")].toBool();
    const QDateTime desde = FMomento(pComponente[QStringLiteral("desde")]);
    pRelatorio.vDetalhes.append(rotulo + (responde ? QStringLiteral("respondendo")
                                                   : QStringLiteral("sem resposta ") + FDesde(desde, pAgora)));
    if (pAberto && !responde)
        pAvaliacao.PProblema(TConsultaEstado::cCritico, QStringLiteral("servidor do componente sem resposta"));
    pRelatorio.vJson.insert(QStringLiteral("componente"),
                            QJsonObject{{QStringLiteral("responde"), responde},
                                        {QStringLiteral("desde"), responde ? QJsonValue() : FIso(desde)}});
}

void PUltimoAbastecimento(const QJsonValue& pUltimo, const QDateTime& pInicio, TConsultaEstado::TRelatorio& pRelatorio)
{
    // This section only informs: no case in it raises a problem.
    if (!pUltimo.isObject()) {
        pRelatorio.vDetalhes.append(
            QStringLiteral("Último abastecimento gravado: nenhum desde a abertura, em %1").arg(FDataHora(pInicio)));
        pRelatorio.vJson.insert(QStringLiteral("ultimo_abastecimento"), QJsonValue());
        return;
    }
    const QDateTime gravado = FMomento(pUltimo[QStringLiteral("gravado_em")]);
    const int sequencia = pUltimo[QStringLiteral("sequencia")].toInt();
    const int id = pUltimo[QStringLiteral("id")].toInt();
    pRelatorio.vDetalhes.append(QStringLiteral("Último abastecimento gravado: %1, sequência %2, Id %3")
                                    .arg(FDataHora(gravado))
                                    .arg(sequencia)
                                    .arg(id));
    pRelatorio.vJson.insert(QStringLiteral("ultimo_abastecimento"),
                            QJsonObject{{QStringLiteral("gravado_em"), FIso(gravado)},
                                        {QStringLiteral("sequencia"), sequencia},
                                        {QStringLiteral("id"), id}});
}

void PFaltas(int pFaltas, TAvaliacao& pAvaliacao, TConsultaEstado::TRelatorio& pRelatorio)
{
    pRelatorio.vDetalhes.append(QStringLiteral("Faltas de encerrante registradas hoje: %1").arg(pFaltas));
    // Any gap today is a warning; gaps never make the report critical.
    if (pFaltas > 0)
        pAvaliacao.PProblema(TConsultaEstado::cAviso,
                             FQuantos(pFaltas, "falta de encerrante", "faltas de encerrante") +
                                 QStringLiteral(" hoje"));
    pRelatorio.vJson.insert(QStringLiteral("faltas_encerrante_hoje"), pFaltas);
}

// A pump charging a price other than the station's loses money on every
// litre, or charges more than the posted price.
void PPrecos(const QJsonArray& pPrecos, TAvaliacao& pAvaliacao, TConsultaEstado::TRelatorio& pRelatorio)
{
    for (const QJsonValue& valor : pPrecos) {
        const QJsonObject preco = valor.toObject();
        pRelatorio.vDetalhes.append(
            QStringLiteral("Bico %1 cobrando R$%2 por litro; preço cadastrado R$%3 (%4 hoje)")
                .arg(preco.value(QStringLiteral("bico")).toString(),
                     TGenerico::FFormataNumero(preco.value(QStringLiteral("cobrado")).toDouble(), 3),
                     TGenerico::FFormataNumero(preco.value(QStringLiteral("cadastrado")).toDouble(), 3),
                     FQuantos(preco.value(QStringLiteral("abastecimentos_hoje")).toInt(), "abastecimento",
                              "abastecimentos")));
    }
    // All divergent nozzles together raise one warning carrying their count, while each nozzle
    // gets its own detail line with prices to three decimals.
    if (!pPrecos.isEmpty())
        pAvaliacao.PProblema(TConsultaEstado::cAviso,
                             FQuantos(pPrecos.size(), "bico cobrando preço diferente do cadastrado",
                                      "bicos cobrando preço diferente do cadastrado"));
    pRelatorio.vJson.insert(QStringLiteral("precos_divergentes"), pPrecos);
}

// Must run after every PProblema of the report, since it reads the final code and summary. It also
// records the limits it was given into the JSON.
void PConclui(const TAvaliacao& pAvaliacao, const QString& pSemProblemas, const TConsultaEstado::TLimites& pLimites,
              TConsultaEstado::TRelatorio& pRelatorio)
{
    pRelatorio.vCodigo = pAvaliacao.Codigo();
    pRelatorio.vResumo = pAvaliacao.FResumo(pSemProblemas);
    pRelatorio.vJson.insert(QStringLiteral("status"), TConsultaEstado::FNomeCodigo(pRelatorio.vCodigo));
    pRelatorio.vJson.insert(QStringLiteral("codigo"), pRelatorio.vCodigo);
    pRelatorio.vJson.insert(QStringLiteral("resumo"), pRelatorio.vResumo);
    pRelatorio.vJson.insert(QStringLiteral("limites"), FLimitesJson(pLimites));
}

// The log written last: today's, or else the newest in the directory.
QString FUltimoLog()
{
    // When today's log is absent, the newest matching file in the program directory stands in;
    // QDir::Time sorts it first. Answers an empty string when there is none.
    const QString hoje = TGenerico::FArquivoLog(QDate::currentDate());
    if (QFileInfo::exists(hoje))
        return hoje;
    const QFileInfoList logs = QDir(TDiretorioPrograma::FCaminho())
                                   .entryInfoList({QStringLiteral("ConnectTarnex*.log")}, QDir::Files, QDir::Time);
    return logs.isEmpty() ? QString() : logs.first().filePath();
}

// The stamp of the log's last entry, "Data / Hora: DD/MM/YYYY / HH:MM:SS"
// with whatever separators the station's regional settings had.
QDateTime FUltimaEntrada(const QString& pLog)
{
    QFile log(pLog);
    if (pLog.isEmpty() || !log.open(QIODevice::ReadOnly))
        return {};
    // Only the last 64 KiB are read, enough for recent entries without loading a whole busy day. A
    // shorter file is read from offset 0.
    constexpr qint64 cFim = 64 * 1024;
    log.seek(std::max<qint64>(0, log.size() - cFim));
    const QByteArray fim = log.readAll();
    static const QRegularExpression carimbo(
        QStringLiteral("Data / Hora: (\\d{2})\\D(\\d{2})\\D(\\d{4}) / (\\d{2})\\D(\\d{2})\\D(\\d{2})"));
    QRegularExpressionMatch ultimo;
    // Latin-1 maps each byte to one character, so ASCII digits match whatever encoding the log
    // uses. \D accepts any separator, and only the last match survives the loop.
    for (const QRegularExpressionMatch& m : carimbo.globalMatch(QString::fromLatin1(fim)))
        ultimo = m;
    if (!ultimo.hasMatch())
        return {};
    // Captures come as day, month, year, hour, minute and second. Out-of-range numbers give an
    // invalid moment, which is then reported as no entry.
    const auto n = [&ultimo](int i) { return ultimo.captured(i).toInt(); };
    return QDateTime(QDate(n(3), n(2), n(1)), QTime(n(4), n(5), n(6)));
}

// Counts over the whole of today's log; a log that cannot be opened counts as zero gaps.
int FFaltasNoLogDeHoje()
{
    QFile log(TGenerico::FArquivoLog(QDate::currentDate()));
    return log.open(QIODevice::ReadOnly) ? TEstadoConector::FFaltasNoLog(log.readAll()) : 0;
}

} // namespace

// Codes outside 0 to 3 are clamped, so -1 names OK and 7 names UNKNOWN.
QString TConsultaEstado::FNomeCodigo(int pCodigo)
{
    static const char* const nomes[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    return QString::fromLatin1(nomes[std::clamp(pCodigo, 0, 3)]);
}

// Without performance items the " | " separator is left out, giving only "CONCENTRADOR status -
// summary".
QString TConsultaEstado::TRelatorio::FPrimeiraLinha() const
{
    QString linha = QStringLiteral("CONCENTRADOR %1 - %2").arg(FNomeCodigo(vCodigo), vResumo);
    if (!vDesempenho.isEmpty())
        linha += QStringLiteral(" | ") + vDesempenho.join(QLatin1Char(' '));
    return linha;
}

// The first line, then one detail per line, with a final newline.
QString TConsultaEstado::TRelatorio::FTexto() const
{
    return (QStringList{FPrimeiraLinha()} + vDetalhes).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Reads the facts in a fixed order, which is also the order of the detail lines and performance
// items. Missing keys read as false, 0, empty or an unknown moment. The connector is always
// recorded as running and as having answered.
TConsultaEstado::TRelatorio TConsultaEstado::FDoConector(const QJsonObject& pFatos, const TLimites& pLimites,
                                                        const QDateTime& pAgora)
{
    TRelatorio relatorio;
    TAvaliacao avaliacao;
    const bool aberto = pFatos.value(QStringLiteral("aberto")).toBool();
    const QDateTime inicio = FMomento(pFatos.value(QStringLiteral("inicio")));
    const qint64 pid = pFatos.value(QStringLiteral("pid")).toInteger();
    relatorio.vDetalhes.append(QStringLiteral("Conector: em execução (processo %1) desde %2%3")
                                   .arg(pid)
                                   .arg(FDataHora(inicio), aberto ? QString() : QStringLiteral(", abrindo")));
    relatorio.vJson.insert(QStringLiteral("conector"), QJsonObject{{QStringLiteral("em_execucao"), true},
                                                                   {QStringLiteral("respondeu"), true},
                                                                   {QStringLiteral("pid"), pid},
                                                                   {QStringLiteral("desde"), FIso(inicio)},
                                                                   {QStringLiteral("aberto"), aberto}});
    // FBanco answers the outage seconds so the sem_banco item can follow the journal's performance
    // items.
    const qint64 semBanco =
        FBanco(pFatos.value(QStringLiteral("banco")).toObject(), aberto, pAgora, pLimites, avaliacao, relatorio);
    const QJsonObject diario = pFatos.value(QStringLiteral("diario")).toObject();
    PPendentes(diario.value(QStringLiteral("pendentes")).toInt(), FMomento(diario.value(QStringLiteral("desde"))),
               pAgora, pLimites, avaliacao, relatorio);
    const int letras = pFatos.value(QStringLiteral("status_pendentes")).toInt();
    relatorio.vDetalhes.append(QStringLiteral("Letras de status aguardando o banco: %1").arg(letras));
    relatorio.vDesempenho << QStringLiteral("status_pendentes=%1;;;0").arg(letras)
                          << QStringLiteral("sem_banco=%1s;0;%2;0").arg(semBanco).arg(pLimites.vBancoCriticoS);
    relatorio.vJson.insert(QStringLiteral("status_pendentes"), letras);
    PConcentradores(pFatos.value(QStringLiteral("concentradores")).toArray(), aberto, avaliacao, relatorio);
    PComponente(pFatos.value(QStringLiteral("componente")), aberto, pAgora, avaliacao, relatorio);
    PUltimoAbastecimento(pFatos.value(QStringLiteral("ultimo_abastecimento")), inicio, relatorio);
    PFaltas(pFatos.value(QStringLiteral("faltas_encerrante_hoje")).toInt(), avaliacao, relatorio);
    PPrecos(pFatos.value(QStringLiteral("precos_divergentes")).toArray(), avaliacao, relatorio);
    const QString log = pFatos.value(QStringLiteral("log")).toString();
    relatorio.vDetalhes.append(QStringLiteral("Log do dia: ") + log);
    relatorio.vJson.insert(QStringLiteral("log"), log);
    // This text shows only when no problem was recorded. Its concentrator count is simply the size
    // of the reported array.
    PConclui(avaliacao, QStringLiteral("banco ligado, %1, nada aguardando")
                            .arg(FQuantos(pFatos.value(QStringLiteral("concentradores")).toArray().size(),
                                          "concentrador conectado", "concentradores conectados")),
             pLimites, relatorio);
    return relatorio;
}

// Read only: the journal is not mended, nothing is created.
TConsultaEstado::TRelatorio TConsultaEstado::FSemConector(const TLimites& pLimites, const QDateTime& pAgora)
{
    TRelatorio relatorio;
    TAvaliacao avaliacao;
    const QString diretorio = QDir(TDiretorioPrograma::FCaminho()).absolutePath();
    // A connector that is not running is critical by itself, so this report always exits 2.
    avaliacao.PProblema(cCritico, QStringLiteral("conector fora de execução"));
    relatorio.vDetalhes.append(QStringLiteral("Conector: fora de execução em %1").arg(diretorio));
    relatorio.vJson.insert(QStringLiteral("conector"), QJsonObject{{QStringLiteral("em_execucao"), false},
                                                                   {QStringLiteral("diretorio"), diretorio}});
    // Reads the journal without changing it; the moment of the first entry is reported as the
    // oldest.
    const std::vector<TDiarioAbastecimentos::TEntrada> pendentes =
        TDiarioAbastecimentos::FPendentesSemAlterar(TDiarioAbastecimentos::FCaminhoPadrao());
    // Without a connector nothing is being stored: whatever waits, waits.
    TLimites semEspera = pLimites;
    // With the warning limit at 0, any waiting fueling is at least a warning, even one written a
    // second ago. The critical limit stays as given, and PConclui still records the caller's
    // limits.
    semEspera.vPendenteAvisoS = 0;
    PPendentes(static_cast<int>(pendentes.size()), pendentes.empty() ? QDateTime() : pendentes.front().vMomento,
               pAgora, semEspera, avaliacao, relatorio);
    const QString log = FUltimoLog();
    const QDateTime ultima = FUltimaEntrada(log);
    relatorio.vDetalhes.append(ultima.isValid() ? QStringLiteral("Última entrada do log: %1 (%2)")
                                                      .arg(FDataHora(ultima), QFileInfo(log).fileName())
                                                : QStringLiteral("Última entrada do log: nenhuma"));
    relatorio.vJson.insert(QStringLiteral("ultima_entrada_log"), FIso(ultima));
    PFaltas(FFaltasNoLogDeHoje(), avaliacao, relatorio);
    const QString hoje = TGenerico::FArquivoLog(pAgora.date());
    relatorio.vDetalhes.append(QStringLiteral("Log do dia: ") + hoje);
    relatorio.vJson.insert(QStringLiteral("log"), hoje);
    // The empty summary never shows, because the critical problem above is always recorded.
    PConclui(avaliacao, QString(), pLimites, relatorio);
    return relatorio;
}

// pPid 0: the connector holds the directory but did not take the
// connection, so the kernel has not named it.
TConsultaEstado::TRelatorio TConsultaEstado::FSemResposta(qint64 pPid, const TLimites& pLimites)
{
    TRelatorio relatorio;
    TAvaliacao avaliacao;
    // With pPid 0 the text names no process and the JSON pid is null.
    const QString processo = pPid > 0 ? QStringLiteral(" (processo %1)").arg(pPid) : QString();
    // UNKNOWN: a connector holds the directory, but its state could not be learned.
    avaliacao.PProblema(cDesconhecido, QStringLiteral("o conector em execução%1 não respondeu em %2 ms")
                                           .arg(processo)
                                           .arg(pLimites.vEsperaMs));
    relatorio.vDetalhes.append(
        QStringLiteral("Conector: em execução%1, sem resposta em %2 ms").arg(processo).arg(pLimites.vEsperaMs));
    const QJsonValue pid = pPid > 0 ? QJsonValue(pPid) : QJsonValue();
    relatorio.vJson.insert(QStringLiteral("conector"), QJsonObject{{QStringLiteral("em_execucao"), true},
                                                                   {QStringLiteral("respondeu"), false},
                                                                   {QStringLiteral("pid"), pid}});
    const QString hoje = TGenerico::FArquivoLog(QDate::currentDate());
    relatorio.vDetalhes.append(QStringLiteral("Log do dia: ") + hoje);
    relatorio.vJson.insert(QStringLiteral("log"), hoje);
    PConclui(avaliacao, QString(), pLimites, relatorio);
    return relatorio;
}

// Asks the instance holding the program directory for its state, waiting at most vEsperaMs. The
// answer is parsed before the switch; an unparseable answer just gives a document that is not an
// object.
int TConsultaEstado::FExecuta(const TLimites& pLimites, bool pJson)
{
    const TInstanciaUnica::TConsulta consulta =
        TInstanciaUnica::FConsultaEstado(TDiretorioPrograma::FCaminho(), pLimites.vEsperaMs);
    TRelatorio relatorio;
    const QJsonDocument fatos = QJsonDocument::fromJson(consulta.vEstado);
    switch (consulta.vSituacao) {
    case TInstanciaUnica::TConsulta::TSituacao::SemConector:
        relatorio = FSemConector(pLimites, QDateTime::currentDateTime());
        break;
    case TInstanciaUnica::TConsulta::TSituacao::Respondeu:
        // An answer that is not a JSON object is handled like no answer and gives UNKNOWN.
        if (fatos.isObject()) {
            relatorio = FDoConector(fatos.object(), pLimites, QDateTime::currentDateTime());
            break;
        }
        [[fallthrough]];
    case TInstanciaUnica::TConsulta::TSituacao::SemResposta:
        relatorio = FSemResposta(consulta.vPid, pLimites);
        break;
    }
    // JSON output is one compact line ending in a newline; text output is FTexto encoded as UTF-8.
    const QByteArray saida = pJson ? QJsonDocument(relatorio.vJson).toJson(QJsonDocument::Compact) + '\n'
                                   : relatorio.FTexto().toUtf8();
    // Flushed before returning, so the whole output is out before the caller exits with the
    // status.
    std::fwrite(saida.constData(), 1, static_cast<size_t>(saida.size()), stdout);
    std::fflush(stdout);
    // The exit status is the report's code. A situation matched by no case keeps the TRelatorio
    // default, UNKNOWN.
    return relatorio.vCodigo;
}
