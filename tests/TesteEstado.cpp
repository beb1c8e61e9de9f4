// ConcentradorTarnex --estado, as a monitoring agent runs it: how each state
// of a station is judged, and the real programs in those states (a Firebird
// server of the test's own, stopped with SIGSTOP; the connector stopped the
// same way; the connector gone with fuelings left in its journal).
#include "ApoioBanco.h"
#include "ApoioConcentrador.h"
#include "ApoioConector.h"
#include "ApoioServidorFirebird.h"
#include "UConsultaEstado.h"
#include "UDiarioAbastecimentos.h"
#include "UDiretorioPrograma.h"
#include "UErro.h"
#include "UFirebird.h"
#include "UEstadoConector.h"
#include "UGenerico.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

// --- how a state is judged --------------------------------------------------------

const QDateTime cAgora(QDate(2015, 11, 3), QTime(14, 0, 0));

qint64 FAntes(int pSegundos)
{
    // Takes pSegundos off the fixed moment cAgora and gives it in milliseconds since the epoch,
    // the unit the facts carry. For example, FAntes(60) is 13:59:00 on 03/11/2015. Because every
    // age is measured against cAgora rather than the wall clock, a verdict's ages come out exact.
    return cAgora.addSecs(-pSegundos).toMSecsSinceEpoch();
}

// What a healthy connector, open for an hour with two concentrators, says.
QJsonObject FSaudavel()
{
    // The facts of a healthy connector, which every judging case starts from. A case's verdict
    // therefore comes only from what its lambda changes. Here the last fueling was stored 60 s
    // before cAgora, and nothing waits in the journal or for status letters.
    return {{QStringLiteral("pid"), 4711},
            {QStringLiteral("inicio"), FAntes(3600)},
            {QStringLiteral("aberto"), true},
            {QStringLiteral("banco"), QJsonObject{{QStringLiteral("ligado"), true}, {QStringLiteral("motivo"), QString()}}},
            {QStringLiteral("diario"), QJsonObject{{QStringLiteral("pendentes"), 0}}},
            {QStringLiteral("status_pendentes"), 0},
            {QStringLiteral("concentradores"),
             QJsonArray{QJsonObject{{QStringLiteral("numero"), 1}, {QStringLiteral("conectado"), true}},
                        QJsonObject{{QStringLiteral("numero"), 2}, {QStringLiteral("conectado"), true}}}},
            {QStringLiteral("componente"), QJsonObject{{QStringLiteral("responde"), true}}},
            {QStringLiteral("ultimo_abastecimento"),
             QJsonObject{{QStringLiteral("gravado_em"), FAntes(60)}, {QStringLiteral("sequencia"), 8}, {QStringLiteral("id"), 17}}},
            {QStringLiteral("faltas_encerrante_hoje"), 0},
            {QStringLiteral("log"), QStringLiteral("/opt/concentrador-tarnex/ConnectTarnex03112015.log")}};
}

void PMuda(QJsonObject& pFatos, const QString& pParte, const QJsonObject& pValor)
{
    // insert overwrites the whole sub-object under pParte. Fields the healthy part had and pValor
    // lacks, such as the database's empty "motivo", are gone afterwards.
    pFatos.insert(pParte, pValor);
}

QJsonObject FBancoAusente(int pSegundos)
{
    // The expected texts show how the age is rounded: 299 s here reads "4 min" and stays a
    // WARNING, while 300 s reads "5 min" and is CRITICAL under the default bounds.
    return {{QStringLiteral("ligado"), false},
            {QStringLiteral("desde"), FAntes(pSegundos)},
            {QStringLiteral("motivo"), QStringLiteral("connection lost to database")}};
}

QJsonObject FPendentes(int pQuantos, int pSegundos)
{
    // With the default bounds (10 s to warn, 300 s for critical, as the healthy performance data
    // shows), 1 fueling waiting 9 s stays OK. Two waiting 10 s warn, and one waiting 300 s is
    // critical.
    return {{QStringLiteral("pendentes"), pQuantos}, {QStringLiteral("desde"), FAntes(pSegundos)}};
}

void PConcentrador2(QJsonObject& pFatos, bool pConectado)
{
    // Rewrites the whole array, so concentrator 1 stays connected and only concentrator 2 follows
    // pConectado.
    pFatos.insert(QStringLiteral("concentradores"),
                  QJsonArray{QJsonObject{{QStringLiteral("numero"), 1}, {QStringLiteral("conectado"), true}},
                             QJsonObject{{QStringLiteral("numero"), 2}, {QStringLiteral("conectado"), pConectado}}});
}

// One judging case. vNome names the generated test, vMuda alters the healthy facts in place, and
// vCodigo is the expected exit code (0 OK, 1 WARNING, 2 CRITICAL in these cases).
struct TCasoAvaliacao {
    const char* vNome;
    std::function<void(QJsonObject&)> vMuda;
    int vCodigo;
    const char* vPrimeiraLinha; // how the first line starts
};

std::ostream& operator<<(std::ostream& pSaida, const TCasoAvaliacao& pCaso)
{
    // Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
    return pSaida << pCaso.vNome;
}

class Avaliacao : public ::testing::TestWithParam<TCasoAvaliacao> {};

TEST_P(Avaliacao, EachStateGetsItsStatusAndSummaryWithTheDefaultBounds)
{
    // A fresh copy of the healthy facts for each case, so one case's changes never leak into
    // another.
    QJsonObject fatos = FSaudavel();
    GetParam().vMuda(fatos);
    // {} gives default-constructed bounds, and cAgora makes every age relative to the fixed
    // moment.
    const TConsultaEstado::TRelatorio r = TConsultaEstado::FDoConector(fatos, {}, cAgora);
    EXPECT_EQ(r.vCodigo, GetParam().vCodigo) << r.FTexto().toStdString();
    // Only the start is compared: the first line goes on past " | " into performance data that
    // these cases do not pin down.
    EXPECT_TRUE(r.FPrimeiraLinha().startsWith(QString::fromUtf8(GetParam().vPrimeiraLinha))) << r.FTexto().toStdString();
    // The JSON form must carry the same code and summary as the text, so both outputs give one
    // verdict.
    EXPECT_EQ(r.vJson.value(QStringLiteral("codigo")).toInt(), r.vCodigo);
    EXPECT_EQ(r.vJson.value(QStringLiteral("resumo")).toString(), r.vResumo);
}

// Each case changes one part of the healthy facts, except the opening and several-at-once cases.
// The expected summary lists the worst finding first and joins findings with "; ".
INSTANTIATE_TEST_SUITE_P(
    Estado, Avaliacao,
    ::testing::Values(
        TCasoAvaliacao{"healthy", [](QJsonObject&) {}, 0,
                       "CONCENTRADOR OK - banco ligado, 2 concentradores conectados, nada aguardando | "},
        // A fueling is in the journal for the moment its capture takes.
        TCasoAvaliacao{"fueling being stored", [](QJsonObject& f) { PMuda(f, QStringLiteral("diario"), FPendentes(1, 9)); },
                       0, "CONCENTRADOR OK - "},
        TCasoAvaliacao{"fuelings waiting", [](QJsonObject& f) { PMuda(f, QStringLiteral("diario"), FPendentes(2, 10)); },
                       1, "CONCENTRADOR WARNING - 2 abastecimentos aguardando no diário há 10 s | "},
        TCasoAvaliacao{"fuelings waiting too long",
                       [](QJsonObject& f) { PMuda(f, QStringLiteral("diario"), FPendentes(1, 300)); }, 2,
                       "CONCENTRADOR CRITICAL - 1 abastecimento aguardando no diário há 5 min | "},
        TCasoAvaliacao{"database away", [](QJsonObject& f) { PMuda(f, QStringLiteral("banco"), FBancoAusente(299)); }, 1,
                       "CONCENTRADOR WARNING - banco sem resposta há 4 min | "},
        TCasoAvaliacao{"database away too long",
                       [](QJsonObject& f) { PMuda(f, QStringLiteral("banco"), FBancoAusente(300)); }, 2,
                       "CONCENTRADOR CRITICAL - banco sem resposta há 5 min | "},
        TCasoAvaliacao{"concentrator not connected", [](QJsonObject& f) { PConcentrador2(f, false); }, 2,
                       "CONCENTRADOR CRITICAL - concentrador 2 não conectado | "},
        TCasoAvaliacao{"component server not answering",
                       [](QJsonObject& f) {
                           // The component server is critical after only 5 s without an answer. No
                           // grace period applies here, unlike the journal or the database.
                           PMuda(f, QStringLiteral("componente"),
                                 {{QStringLiteral("responde"), false}, {QStringLiteral("desde"), FAntes(5)}});
                       },
                       2, "CONCENTRADOR CRITICAL - servidor do componente sem resposta | "},
        TCasoAvaliacao{"a totaliser gap today",
                       [](QJsonObject& f) { f.insert(QStringLiteral("faltas_encerrante_hoje"), 1); }, 1,
                       "CONCENTRADOR WARNING - 1 falta de encerrante hoje | "},
        TCasoAvaliacao{"a pump charging a price the station does not hold",
                       [](QJsonObject& f) {
                           // This key is absent from the healthy facts. Adding one entry is enough
                           // for one nozzle to be reported as a WARNING.
                           f.insert(QStringLiteral("precos_divergentes"),
                                    QJsonArray{QJsonObject{{QStringLiteral("bico"), QStringLiteral("05-02")},
                                                           {QStringLiteral("cobrado"), 5.799},
                                                           {QStringLiteral("cadastrado"), 5.899},
                                                           {QStringLiteral("abastecimentos_hoje"), 3}}});
                       },
                       1, "CONCENTRADOR WARNING - 1 bico cobrando preço diferente do cadastrado | "},
        // Start-up has not had its chance to connect anything yet.
        TCasoAvaliacao{"still opening",
                       [](QJsonObject& f) {
                           // While the connector is still opening, a disconnected concentrator, a
                           // null component and a detached database do not make it critical. Only
                           // the opening age is reported, and 20 s warns.
                           f.insert(QStringLiteral("aberto"), false);
                           f.insert(QStringLiteral("componente"), QJsonValue());
                           PConcentrador2(f, false);
                           // The opening age in the expected text (20 s here, 10 min below)
                           // matches this outage's age, not the hour-old "inicio".
                           PMuda(f, QStringLiteral("banco"), FBancoAusente(20));
                       },
                       1, "CONCENTRADOR WARNING - conector abrindo há 20 s | "},
        TCasoAvaliacao{"opening for too long",
                       [](QJsonObject& f) {
                           f.insert(QStringLiteral("aberto"), false);
                           PMuda(f, QStringLiteral("banco"), FBancoAusente(600));
                       },
                       2, "CONCENTRADOR CRITICAL - conector abrindo há 10 min | "},
        // The worst first.
        TCasoAvaliacao{"several at once",
                       [](QJsonObject& f) {
                           // Concentrator 2 is critical and leads, ahead of the 30 s outage and
                           // the 3 fuelings waiting 25 s, which are warnings.
                           PMuda(f, QStringLiteral("banco"), FBancoAusente(30));
                           PMuda(f, QStringLiteral("diario"), FPendentes(3, 25));
                           PConcentrador2(f, false);
                       },
                       2,
                       "CONCENTRADOR CRITICAL - concentrador 2 não conectado; banco sem resposta há 30 s; 3 "
                       "abastecimentos aguardando no diário há 25 s | "}),
    [](const auto& pInfo) {
        // gtest parameter names may hold only letters, digits and underscores, so "fueling being
        // stored" becomes "fueling_being_stored".
        std::string nome = pInfo.param.vNome;
        for (char& c : nome)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return nome;
    });

// The numbers a monitoring tool graphs, with the bounds it alerts on.
TEST(Estado, PerformanceDataCarriesTheCountsAgesAndBoundsGiven)
{
    // Two fuelings, the oldest 40 s old, with a 42 s database outage and 5 status letters waiting.
    QJsonObject fatos = FSaudavel();
    PMuda(fatos, QStringLiteral("banco"), FBancoAusente(42));
    PMuda(fatos, QStringLiteral("diario"), FPendentes(2, 40));
    fatos.insert(QStringLiteral("status_pendentes"), 5);
    TConsultaEstado::TLimites limites;
    limites.vPendenteAvisoS = 30;
    limites.vPendenteCriticoS = 40;
    limites.vBancoCriticoS = 600;
    const TConsultaEstado::TRelatorio r = TConsultaEstado::FDoConector(fatos, limites, cAgora);
    // Each entry is label=value;warning;critical;minimum. Counts carry no bounds, and ages carry
    // the bounds given: 30 and 40 for pending, and the default warning of 0 with the given 600 for
    // the database.
    EXPECT_EQ(r.vDesempenho.join(QLatin1Char(' ')),
              QStringLiteral("abastecimentos_pendentes=2;;;0 pendente_mais_antigo=40s;30;40;0 status_pendentes=5;;;0 "
                             "sem_banco=42s;0;600;0"));
    // The oldest pending fueling is 40 s, which meets the given critical bound of 40. With the
    // default of 300 it would only warn, while the 42 s outage is under its given 600.
    EXPECT_EQ(r.vCodigo, TConsultaEstado::cCritico) << "the bound given, not the default";
    // 14:00:00 minus 42 s is 13:59:18, written dd/MM/yyyy hh:mm:ss.
    EXPECT_TRUE(r.vDetalhes.contains(QStringLiteral("Banco de dados: sem resposta desde 03/11/2015 13:59:18 (há 42 s); "
                                                    "último motivo: connection lost to database")))
        << r.FTexto().toStdString();
    EXPECT_TRUE(r.vDetalhes.contains(QStringLiteral("Letras de status aguardando o banco: 5"))) << r.FTexto().toStdString();
}

// The totaliser gaps of the day: those earlier runs logged (read from the
// log as it was when the connector started, however this run rewrites it)
// and those of this run.
TEST(Estado, GapsLoggedTodayCountEarlierRunsAndThisOne)
{
    TDiretorioTeste dir;
    // Today's log file; gaps are counted for the current date, not for cAgora.
    const QString log = TGenerico::FArquivoLog(QDate::currentDate());
    const QByteArray falta = "Litros sa\xEDram da bomba sem abastecimento.\r\nBico: 010203\r\n";
    // The earlier runs' log holds two gap entries with another entry between them.
    dir.PGrava(QFileInfo(log).fileName(), falta + "outra entrada\r\n" + falta);
    // The connector's state is shared by the whole process, so it is reset before this test and
    // again at its end.
    TEstadoConector::PReinicia();
    // Takes the log as it is now, at opening. The two earlier gaps are read from this copy, not
    // from whatever the file later becomes.
    TEstadoConector::PGuardaLogDaAbertura();
    // This run's first entry: a new copy renamed over the old one.
    dir.PGrava(QStringLiteral("novo.log"), "Data / Hora: ...\r\n");
    // The file under the log's name now holds no gap entry, yet the count below is still 2 + 1 =
    // 3, proving the opening copy is what was read.
    ASSERT_TRUE(QFile::remove(log) && QFile::rename(dir.FCaminho(QStringLiteral("novo.log")), log));
    TEstadoConector::PFaltaEncerrante();
    EXPECT_EQ(TEstadoConector::FJson().value(QStringLiteral("faltas_encerrante_hoje")).toInt(), 3);
    TEstadoConector::PFaltaEncerrante();
    EXPECT_EQ(TEstadoConector::FJson().value(QStringLiteral("faltas_encerrante_hoje")).toInt(), 4);
    // Leaves the shared state clean for later tests in the same process.
    TEstadoConector::PReinicia();
}

// An outage keeps its first moment while it lasts; the reason is the latest.
TEST(Estado, DatabaseOutageKeepsItsStartAndTheLatestReason)
{
    TEstadoConector::PReinicia();
    // Opening done with the database attached, so the first outage below starts from "ligado".
    TEstadoConector::PAberturaConcluida(true);
    const auto FBanco = [] { return TEstadoConector::FJson().value(QStringLiteral("banco")).toObject(); };
    EXPECT_TRUE(FBanco().value(QStringLiteral("ligado")).toBool());
    TEstadoConector::PBancoAusente(QStringLiteral("primeiro"));
    const qint64 inicio = FBanco().value(QStringLiteral("desde")).toInteger();
    // The 20 ms wait makes any new timestamp differ from inicio in milliseconds, so equality below
    // shows the start was kept and not rewritten.
    QTest::qWait(20);
    TEstadoConector::PBancoAusente(QStringLiteral("segundo"));
    EXPECT_EQ(FBanco().value(QStringLiteral("desde")).toInteger(), inicio);
    EXPECT_EQ(FBanco().value(QStringLiteral("motivo")).toString(), QStringLiteral("segundo"));
    // Reconnecting closes the outage. The next PBancoAusente starts a new one with a later
    // "desde".
    TEstadoConector::PBancoConectado();
    EXPECT_TRUE(FBanco().value(QStringLiteral("ligado")).toBool());
    QTest::qWait(20);
    TEstadoConector::PBancoAusente(QStringLiteral("outra queda"));
    EXPECT_GT(FBanco().value(QStringLiteral("desde")).toInteger(), inicio) << "a new outage starts anew";
    // The start-up's own "attached" does not hide an outage the executor
    // reported while the window was being made.
    TEstadoConector::PReinicia();
    // An outage reported before the opening completes must survive the opening's own "attached",
    // which is the point of the last check.
    TEstadoConector::PBancoAusente(QStringLiteral("durante a abertura"));
    TEstadoConector::PAberturaConcluida(true);
    EXPECT_FALSE(FBanco().value(QStringLiteral("ligado")).toBool());
    TEstadoConector::PReinicia();
}

// A connector that holds the directory without taking the connection (still
// starting, or where no channel can be made) has no number the kernel gave:
// none is made up.
TEST(Estado, AConnectorThatTookNoConnectionIsUnknownWithoutANumber)
{
    // Process number 0 stands for none. The text omits any number, and the JSON "pid" is null.
    const TConsultaEstado::TRelatorio r = TConsultaEstado::FSemResposta(0, {});
    // cDesconhecido is the UNKNOWN verdict, exit code 3 in the running-program cases.
    EXPECT_EQ(r.vCodigo, TConsultaEstado::cDesconhecido);
    EXPECT_EQ(r.FPrimeiraLinha(),
              QStringLiteral("CONCENTRADOR UNKNOWN - o conector em execução não respondeu em 500 ms"));
    EXPECT_TRUE(r.vDetalhes.contains(QStringLiteral("Conector: em execução, sem resposta em 500 ms")))
        << r.FTexto().toStdString();
    EXPECT_TRUE(r.vJson.value(QStringLiteral("conector")).toObject().value(QStringLiteral("pid")).isNull());
}

// --- the real programs in each state ---------------------------------------------

QJsonArray FAbastecimento(int pMililitros, int pTotal, int pBico = 3)
{
    // The events here differ only in volume, totaliser and nozzle. In FaltaDeEncerrante, the
    // totaliser goes from 101000 to 104000, a difference of 3000, of which the second fueling
    // accounts for 1000, leaving the 2 litres the log reports.
    return {5, 1, 2, pBico, pMililitros, pTotal, 5799, 3, 3, 3};
}

// Each value is a state PPrepara brings the real server, simulator and connector into before
// --estado runs.
enum class TSituacao { Saudavel, BancoParadoComPendentes, ConcentradorDesconectado, SemConectorComDiario,
                       ConectorParado, FaltaDeEncerrante };

// One running-program case. vCodigo is the exit code FEstadoAte waits for, vPrimeiraLinha is the
// expected start of the status line, and vDetalhes are regular expressions each needing some whole
// line after the first.
struct TCasoEstado {
    const char* vNome;
    TSituacao vSituacao;
    QStringList vArgs; // besides --estado
    int vCodigo;
    const char* vPrimeiraLinha; // how the first line starts
    QStringList vDetalhes; // lines, as regular expressions, each matching a whole line
};

std::ostream& operator<<(std::ostream& pSaida, const TCasoEstado& pCaso)
{
    return pSaida << pCaso.vNome;
}

// The shape of a dd/MM/yyyy hh:mm:ss timestamp, such as 03/11/2015 13:59:18. Only digits are
// checked, never the value, since real times vary.
const QString cData = QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");

// Each case gets its own Firebird server, a station database on it, the simulated component server
// vServidor, and the connector process run in the station's directory.
class Estados : public ::testing::TestWithParam<TCasoEstado> {
protected:
    void SetUp() override
    {
        // Where the server cannot run here, the case is skipped rather than failed.
        if (!vServidorFb.Impedimento().isEmpty())
            GTEST_SKIP() << vServidorFb.Impedimento().toStdString();
        ASSERT_TRUE(vServidorFb.FInicia());
        // The station needs the running server, and the connector needs the station's directory,
        // so these steps go in this order.
        vPosto = FPostoNoServidor(vServidorFb);
        vConector = std::make_unique<TConectorTeste>(vPosto->Diretorio().FCaminho(QString()));
    }
    void TearDown() override
    {
        // A case that left the server stopped with SIGSTOP has it resumed, so it is not left
        // suspended.
        if (vBancoParado)
            vServidorFb.PRetoma();
        vConector.reset();
    }

    // Defaults to one concentrator with 4 pumps. The ini is written before the connector starts,
    // so the connector reads it at start-up.
    void PAbre(const QByteArray& pIni = "[FCM1]\r\nNUMBOMBAS=4\r\n")
    {
        vPosto->Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"), pIni);
        vConector->PInicia();
        // Waits up to 20 s for the open to succeed or the process to exit. The next check turns an
        // early exit into a failure showing its error output.
        ASSERT_TRUE(FEspera([&] { return !vConector->FEmExecucao() || FLog().contains("FcmOpen - OK"); }, 20000))
            << FLog().toStdString();
        ASSERT_TRUE(vConector->FEmExecucao()) << vConector->FErros().toStdString();
    }
    QByteArray FLog() const { return vPosto->FLog(); }
    int FNoDiario() const
    {
        // Counts pending journal entries through a read that leaves the journal unchanged.
        return static_cast<int>(TDiarioAbastecimentos::FPendentesSemAlterar(TDiarioAbastecimentos::FCaminhoPadrao()).size());
    }
    int FAbastecimentos()
    {
        return vPosto->FConsulta(QStringLiteral("select count(*) n from mvabast")).FInteiro(0, QStringLiteral("n"));
    }
    // Two fuelings reach the journal while the database server is stopped.
    void PPendentesComBancoParado()
    {
        // The server is stopped before the events, so neither fueling can reach the database and
        // both stay in the journal. vBancoParado tells TearDown to resume it.
        vServidorFb.PSuspende();
        vBancoParado = true;
        vServidor.PEvento(FAbastecimento(1100, 101100));
        vServidor.PEvento(FAbastecimento(1200, 102300));
        ASSERT_TRUE(FEspera([&] { return FNoDiario() == 2; }, 15000)) << FNoDiario();
    }
    void PPrepara(TSituacao pSituacao)
    {
        switch (pSituacao) {
        case TSituacao::Saudavel:
            PAbre();
            vServidor.PEvento(FAbastecimento(1500, 101500));
            // Healthy means the fueling reached mvabast and the journal is empty again.
            ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1 && FNoDiario() == 0; }));
            return;
        case TSituacao::BancoParadoComPendentes:
            PAbre();
            PPendentesComBancoParado();
            // A server that stops answering is known as such once a statement
            // has waited the connection's bound for it.
            ASSERT_TRUE(FEspera([&] {
                return vConector->FRoda({QStringLiteral("--estado")}).vSaida.contains(
                    QStringLiteral("Banco de dados: sem resposta"));
            }, 4 * TConexaoFirebird::cLimiteSegundos * 1000));
            return;
        case TSituacao::ConcentradorDesconectado:
            // The second concentrator is opened first at start-up: its open fails.
            ASSERT_EQ(vServidor.FFcmsimAteOFim({QStringLiteral("falha"), QStringLiteral("FcmOpen"), QStringLiteral("-7"),
                                                QStringLiteral("1")}),
                      0);
            return PAbre("[FCM1]\r\nNUMBOMBAS=4\r\n[FCM2]\r\nNUMBOMBAS=4\r\n");
        case TSituacao::SemConectorComDiario:
            PAbre();
            PPendentesComBancoParado();
            // SIGKILL leaves no chance to tidy up, so the two fuelings stay in the journal. The
            // server is then resumed, and TearDown need not do so.
            vConector->PSinal(SIGKILL);
            ASSERT_TRUE(vConector->FTerminou(5000));
            vServidorFb.PRetoma();
            vBancoParado = false;
            // A last line a crash cut short: reading the journal must not mend it.
            PAcrescentaAoDiario("A 99 1446566400000 5 1 2");
            return;
        // SIGSTOP keeps the process alive but unable to answer, so --estado gives up after 500 ms
        // and reports UNKNOWN.
        case TSituacao::ConectorParado:
            PAbre();
            vConector->PSinal(SIGSTOP);
            return;
        case TSituacao::FaltaDeEncerrante:
            PAbre();
            // Two litres left nozzle 1-2-1 between these two fuelings.
            vServidor.PEvento(FAbastecimento(1000, 101000, 1));
            vServidor.PEvento(FAbastecimento(1000, 104000, 1));
            // Waits until the connector has logged the gap, so --estado has something to count.
            ASSERT_TRUE(FEspera([&] { return FLog().contains("Litros sem abastecimento: 2"); })) << FLog().toStdString();
            return;
        }
    }
    void PAcrescentaAoDiario(const QByteArray& pBytes) const
    {
        QFile diario(TDiarioAbastecimentos::FCaminhoPadrao());
        ASSERT_TRUE(diario.open(QIODevice::Append));
        diario.write(pBytes);
    }
    // --estado until it says pCodigo (a state that needs a few seconds to
    // count as such), the last run's output.
    TConectorTeste::TExecucao FEstadoAte(const QStringList& pArgs, int pCodigo)
    {
        // Runs --estado with pArgs until the exit code is pCodigo or 20 s have passed. The comma
        // expression waits 200 ms before a repeat and always yields true. The last run is
        // returned, so a caller's mismatch shows that run's output.
        TConectorTeste::TExecucao execucao;
        QElapsedTimer relogio;
        relogio.start();
        do {
            execucao = vConector->FRoda(QStringList{QStringLiteral("--estado")} + pArgs);
        } while (execucao.vCodigo != pCodigo && relogio.elapsed() < 20000 && (QTest::qWait(200), true));
        return execucao;
    }

    TServidorFirebird vServidorFb;
    std::unique_ptr<TPostoTeste> vPosto;
    TServidorTeste vServidor;
    std::unique_ptr<TConectorTeste> vConector;
    // Set only while the server is stopped with SIGSTOP, so TearDown resumes it just once.
    bool vBancoParado = false;
};

TEST_P(Estados, StatusLineDetailsAndExitCodeAsDocumentedWithinOneSecond)
{
    const TCasoEstado& caso = GetParam();
    PPrepara(caso.vSituacao);
    // An ASSERT inside a helper only leaves that helper, so a failed preparation is caught here.
    if (HasFatalFailure())
        return;
    // The journal's bytes before --estado, compared later for the case without a connector.
    const auto antes = vPosto->Diretorio().FLe(QStringLiteral("ConcentradorTarnex.jrn"));
    const TConectorTeste::TExecucao r = FEstadoAte(caso.vArgs, caso.vCodigo);
    const std::string saida = (r.vSaida + r.vErro).toStdString();
    ASSERT_TRUE(r.vTerminou) << saida;
    EXPECT_EQ(r.vCodigo, caso.vCodigo) << saida;
    // Only the final run from FEstadoAte is timed, so earlier retries do not count against the
    // second.
    EXPECT_LT(r.vMs, 1000) << "the answer took too long\n" << saida;
    // The first line is the status line. Details are looked for only from the second line on.
    const QStringList linhas = r.vSaida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(linhas.isEmpty()) << saida;
    EXPECT_TRUE(linhas.first().startsWith(QString::fromUtf8(caso.vPrimeiraLinha))) << saida;
    for (const QString& detalhe : caso.vDetalhes) {
        // anchoredPattern makes each detail match a whole line, not part of one.
        const QRegularExpression linha(QRegularExpression::anchoredPattern(detalhe));
        EXPECT_TRUE(std::any_of(linhas.begin() + 1, linhas.end(), [&](const QString& l) { return linha.match(l).hasMatch(); }))
            << "no line " << detalhe.toStdString() << " in\n" << saida;
    }
    // Without a connector nobody else writes the journal.
    if (caso.vSituacao == TSituacao::SemConectorComDiario) {
        EXPECT_EQ(vPosto->Diretorio().FLe(QStringLiteral("ConcentradorTarnex.jrn")), antes) << "--estado touched the journal";
    }

    // The same as one JSON object, with the same verdict.
    const TConectorTeste::TExecucao json = vConector->FRoda(QStringList{QStringLiteral("--estado"), QStringLiteral("--json")} + caso.vArgs);
    const QJsonObject objeto = QJsonDocument::fromJson(json.vSaida.toUtf8()).object();
    EXPECT_EQ(json.vCodigo, caso.vCodigo) << json.vSaida.toStdString();
    EXPECT_EQ(objeto.value(QStringLiteral("status")).toString(),
              TConsultaEstado::FNomeCodigo(caso.vCodigo)) << json.vSaida.toStdString();

    if (caso.vSituacao == TSituacao::BancoParadoComPendentes) {
        // MultilineOption lets ^ and $ match at each line, checking the outage line's full shape:
        // start time, age in seconds and a non-empty reason.
        const QRegularExpression semBanco(QStringLiteral("^Banco de dados: sem resposta desde ") + cData +
                                          QStringLiteral(" \\(há \\d+ s\\); último motivo: .+$"),
                                          QRegularExpression::MultilineOption);
        EXPECT_TRUE(semBanco.match(r.vSaida).hasMatch()) << saida;
    }
}

// The healthy case pins the whole first line, including the default bounds in its performance
// data. The other cases pin a prefix and a few detail lines.
INSTANTIATE_TEST_SUITE_P(
    Estado, Estados,
    ::testing::Values(
        TCasoEstado{"healthy", TSituacao::Saudavel, {}, 0,
                    "CONCENTRADOR OK - banco ligado, 1 concentrador conectado, nada aguardando | "
                    "abastecimentos_pendentes=0;;;0 pendente_mais_antigo=0s;10;300;0 status_pendentes=0;;;0 "
                    "sem_banco=0s;0;300;0",
                    {QStringLiteral("Conector: em execução \\(processo \\d+\\) desde ") + cData,
                     QStringLiteral("Banco de dados: ligado"),
                     QStringLiteral("Abastecimentos aguardando no diário: nenhum"),
                     QStringLiteral("Letras de status aguardando o banco: 0"),
                     QStringLiteral("Concentrador 1: conectado"),
                     QStringLiteral("Servidor do componente FcmMasterX: respondendo"),
                     QStringLiteral("Último abastecimento gravado: ") + cData + QStringLiteral(", sequência 7, Id 1"),
                     QStringLiteral("Faltas de encerrante registradas hoje: 0"),
                     QStringLiteral("Log do dia: /.*/ConnectTarnex\\d{8}\\.log")}},
        TCasoEstado{"database server stopped with fuelings waiting", TSituacao::BancoParadoComPendentes,
                    {QStringLiteral("--pendente-aviso"), QStringLiteral("2")}, 1,
                    "CONCENTRADOR WARNING - ",
                    {QStringLiteral("Abastecimentos aguardando no diário: 2, o mais antigo desde ") + cData +
                         QStringLiteral(" \\(há \\d+ s\\)"),
                     QStringLiteral("Concentrador 1: conectado")}},
        TCasoEstado{"a concentrator not connected", TSituacao::ConcentradorDesconectado, {}, 2,
                    "CONCENTRADOR CRITICAL - concentrador 2 não conectado | ",
                    {QStringLiteral("Concentrador 1: conectado"), QStringLiteral("Concentrador 2: não conectado")}},
        TCasoEstado{"no connector running with fuelings in the journal", TSituacao::SemConectorComDiario, {}, 2,
                    "CONCENTRADOR CRITICAL - conector fora de execução; 2 abastecimentos aguardando no diário há ",
                    {QStringLiteral("Conector: fora de execução em /.*"),
                     QStringLiteral("Abastecimentos aguardando no diário: 2, o mais antigo desde ") + cData +
                         QStringLiteral(" \\(há \\d+ s\\)"),
                     QStringLiteral("Última entrada do log: ") + cData + QStringLiteral(" \\(ConnectTarnex\\d{8}\\.log\\)")}},
        TCasoEstado{"a connector that does not answer", TSituacao::ConectorParado, {}, 3,
                    "CONCENTRADOR UNKNOWN - o conector em execução (processo ",
                    {QStringLiteral("Conector: em execução \\(processo \\d+\\), sem resposta em 500 ms")}},
        TCasoEstado{"a totaliser gap today", TSituacao::FaltaDeEncerrante, {}, 1,
                    "CONCENTRADOR WARNING - 1 falta de encerrante hoje | ",
                    {QStringLiteral("Faltas de encerrante registradas hoje: 1")}}),
    [](const auto& pInfo) {
        // Same naming rule as the judging cases: each character other than a letter or digit
        // becomes an underscore.
        std::string nome = pInfo.param.vNome;
        for (char& c : nome)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return nome;
    });

} // namespace
