// The pair (sequence, Id) that the point of sale bills by: no two stored
// fuelings may share it, whatever fails on the way. mvabast has no key to
// refuse a second one, so nothing but the capture keeps them apart.
#include "ApoioBanco.h"
#include "ApoioServidorFirebird.h"
#include "UBancoDados.h"
#include "UCapturaAbastecimento.h"
#include "UConfiguracaoRegional.h"
#include "UDiarioAbastecimentos.h"
#include "UDisco.h"
#include "UErro.h"
#include "UEstacao.h"
#include "UFalhasRepetidas.h"
#include "UParametros.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// --- reading the Id ---------------------------------------------------------------

// Only a file or a key never written is a first start; anything else that
// cannot give a number must not give 1, which numbered a fueling long ago.
TEST(NumeracaoId, OnlyAMissingFileOrKeyGivesOneAndWhatCannotBeReadRaises)
{
    const struct {
        const char* vNome;
        const char* vConteudo; // nullptr: no file; "<dir>": a directory where the file goes
        int vEsperado;         // 0: raises
    } casos[] = {
        {"no file", nullptr, 1},
        {"no section", "[FCM1]\r\nNUMBOMBAS=4\r\n", 1},
        {"no key", "[ABASTECIMENTO]\r\nAUTORIZAAUTO=1\r\n", 1},
        {"a number", "[abastecimento]\r\n id = 9999 \r\n", 9999},
        {"text", "[ABASTECIMENTO]\r\nID=abc\r\n", 0},
        {"digits and text", "[ABASTECIMENTO]\r\nID=12a\r\n", 0},
        {"empty value", "[ABASTECIMENTO]\r\nID=\r\n", 0},
        {"beyond 32 bits", "[ABASTECIMENTO]\r\nID=99999999999\r\n", 0},
        {"unreadable file", "<dir>", 0},
    };
    for (const auto& caso : casos) {
        const TDiretorioTeste dir;
        const QString arquivo = TParametros::FCaminhoArquivo();
        if (caso.vConteudo && QByteArray(caso.vConteudo) == "<dir>")
            ASSERT_TRUE(QDir().mkpath(arquivo));
        else if (caso.vConteudo)
            dir.PGrava(QStringLiteral("ConcentradorTarnex.ini"), caso.vConteudo);
        const TParametros parametros;
        if (caso.vEsperado == 0)
            EXPECT_THROW(parametros.Id(), EErro) << caso.vNome;
        else
            EXPECT_EQ(parametros.Id(), caso.vEsperado) << caso.vNome;
    }
}

// --- the capture's numbering ------------------------------------------------------

// A station of the test's own, and the capture as the program runs it on
// the database's thread, without a window: the journal takes the fuelings
// the component delivers, then the capture drains it.
class Numeracao : public ::testing::Test {
protected:
    void SetUp() override
    {
        TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));
        vPosto = FNovoPosto();
        vPosto->PExecuta(QStringLiteral("insert into paraposto (sequenciaabast) values (7)"));
        vPosto->PCadastraTanque(QStringLiteral("01-02"), QStringLiteral("000002"));
        vPosto->PCadastraBico(QStringLiteral("010203"), QStringLiteral("05-02"), QStringLiteral("01-02"));
        vPosto->PCadastraBico(QStringLiteral("010201"), QStringLiteral("05-01"), QStringLiteral("01-02"));
        // The start of the sequence, stored long ago: a fueling numbered
        // again in it is told apart from these only by its litres.
        for (int id = 1; id <= 3; ++id)
            PInsereAntigo(7, id);
        PGravaId(1);
        vBanco = std::make_unique<TBancoDados>();
        BancoDados = vBanco.get();
        Parametros = &vParametros;
    }
    void TearDown() override
    {
        TFalhasRepetidas::PEsquece();
        vCaptura.reset();
        BancoDados = nullptr;
        Parametros = nullptr;
        vBanco.reset();
        TConfiguracaoRegional::PCarregaDoSistema();
    }
    // Embedded, in the test's directory.
    virtual std::unique_ptr<TPostoTeste> FNovoPosto() { return std::make_unique<TPostoTeste>(); }

    void PInsereAntigo(int pSequencia, int pId)
    {
        vPosto->PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia) values "
                                        "('01.01.2020', '10:00:00', '05-02', 0.5, %1, %2)")
                             .arg(pId)
                             .arg(pSequencia));
    }
    void PGravaId(int pId)
    {
        vPosto->Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"),
                                   QStringLiteral("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=%1\r\n").arg(pId).toLatin1());
    }
    QString FDiario() { return vPosto->Diretorio().FCaminho(QStringLiteral("ConcentradorTarnex.jrn")); }
    TCapturaAbastecimento& Captura()
    {
        if (!vCaptura)
            vCaptura = std::make_unique<TCapturaAbastecimento>(nullptr, FDiario());
        return *vCaptura;
    }

    // One event per letter, as the component delivers a backlog: F a fueling
    // (each with litres of its own, growing), N a nozzle the station does
    // not know, Z the pump window's call with zeros, M an off-line fueling
    // dated in month 13.
    std::vector<TCapturaAbastecimento::TNovo> FEventos(const char* pLetras)
    {
        std::vector<TCapturaAbastecimento::TNovo> novos;
        for (const char* c = pLetras; *c; ++c) {
            QList<qint64> args;
            int evento = TCapturaAbastecimento::cAbasteceu;
            const int bico = (vEntrega % 2) ? 1 : 3;
            switch (*c) {
            case 'F':
                ++vMililitros;
                args = {1, 2, bico, vMililitros, 100000 + vMililitros, 5799, 3, 3, 3};
                break;
            case 'N':
                args = {9, 9, 9, 1000, 1000, 1000, 3, 3, 3};
                break;
            case 'Z':
                evento = TCapturaAbastecimento::cAbasteceu2;
                args = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                break;
            case 'M':
                evento = TCapturaAbastecimento::cAbasteceuOff;
                args = {1, 2, 3, 1000, 1000, 1000, 3, 3, 3, 120000, 311315};
                break;
            default:
                ADD_FAILURE() << "unknown letter " << *c;
                continue;
            }
            novos.push_back({evento, args, TDiarioAbastecimentos::TEntrega{QStringLiteral("teste"), ++vEntrega},
                             QDateTime(QDate::currentDate(), QTime(9, 0, 0))});
        }
        return novos;
    }
    // Journaled as the window journals them; true when all are held.
    bool FEntrega(const char* pLetras)
    {
        std::vector<bool> recebidos;
        Captura().PRegistraRecebidos(FEventos(pLetras), recebidos);
        return std::all_of(recebidos.begin(), recebidos.end(), [](bool r) { return r; });
    }

    // Every stored fueling of the test, oldest delivery first: "sequence/Id".
    QString FNumeracao()
    {
        return vPosto->FLinhas(QStringLiteral("select sequencia || '/' || id from mvabast where litragem > 1 "
                                              "order by litragem"))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    QString FRepetidos()
    {
        return vPosto->FLinhas(QStringLiteral("select sequencia, id, count(*) from mvabast group by sequencia, id "
                                              "having count(*) > 1"));
    }
    size_t FPendentes() { return TDiarioAbastecimentos(FDiario()).FPendentes().size(); }

    std::unique_ptr<TPostoTeste> vPosto;
    TParametros vParametros;
    std::unique_ptr<TBancoDados> vBanco;
    std::unique_ptr<TCapturaAbastecimento> vCaptura;
    int vMililitros = 2000;
    qint64 vEntrega = 0;
};

// What comes between the fuelings captured first and the backlog.
enum class TPerturbacao {
    Nenhuma,
    IdMudaPara9998, // the forecast made after the first ones no longer matches the file
    ArquivoIlegivel, // the file cannot be read for a while, then can again
    ValorNaoNumerico, // the file holds a value that is not a number for a while
};

struct TCasoVirada {
    const char* vNome;
    int vIdInicial;
    const char* vAntes; // captured before the backlog arrives
    TPerturbacao vPerturbacao;
    const char* vAtraso; // the backlog, delivered together
    const char* vEsperado; // every fueling's "sequence/Id", in delivery order
};

class NumeracaoVirada : public Numeracao, public ::testing::WithParamInterface<TCasoVirada> {};

TEST_P(NumeracaoVirada, EveryStoredFuelingHasItsOwnPairAndThoseAfterTheWrapTheNewSequence)
{
    const TCasoVirada& caso = GetParam();
    PGravaId(caso.vIdInicial);
    if (*caso.vAntes) {
        ASSERT_TRUE(FEntrega(caso.vAntes));
        Captura().PCapturaPendentes(false);
    }
    const QByteArray arquivo = vPosto->Diretorio().FLe(QStringLiteral("ConcentradorTarnex.ini"));
    const QString caminho = TParametros::FCaminhoArquivo();
    switch (caso.vPerturbacao) {
    case TPerturbacao::Nenhuma:
        break;
    case TPerturbacao::IdMudaPara9998:
        PGravaId(9998);
        break;
    case TPerturbacao::ArquivoIlegivel:
        ASSERT_TRUE(QFile::remove(caminho));
        ASSERT_TRUE(QDir().mkpath(caminho));
        break;
    case TPerturbacao::ValorNaoNumerico:
        vPosto->Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"), "[ABASTECIMENTO]\r\nID=99x9\r\n");
        break;
    }
    ASSERT_TRUE(FEntrega(caso.vAtraso)) << "journaled: the component may forget them";
    const bool ilegivel =
        caso.vPerturbacao == TPerturbacao::ArquivoIlegivel || caso.vPerturbacao == TPerturbacao::ValorNaoNumerico;
    // An Id the file holds but cannot give is taken from mvabast: nothing
    // waits for a hand to mend the file.
    Captura().PCapturaPendentes(false);
    if (ilegivel) {
        EXPECT_EQ(QString::fromLatin1(vPosto->FLog()).count(QStringLiteral("não pôde ser lido; foi tomado do banco de dados")), 1)
            << FVisivel(vPosto->FLog());
        if (caso.vPerturbacao == TPerturbacao::ValorNaoNumerico)
            EXPECT_EQ(vParametros.Id(), 4) << "written back";
        else
            EXPECT_TRUE(TDiarioAbastecimentos(FDiario()).FNumeracaoGuardada().has_value())
                << "kept in the journal while the file cannot take it";
    }
    EXPECT_EQ(FNumeracao(), QString::fromLatin1(caso.vEsperado));
    EXPECT_EQ(FRepetidos(), QString());
    EXPECT_EQ(vPosto->FLinhas(QStringLiteral("select sequenciaabast from paraposto")), QStringLiteral("8"));
    EXPECT_EQ(FPendentes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Numeracao, NumeracaoVirada,
    ::testing::Values(
        // The first fueling leaves the numbering known: the backlog behind
        // it is journaled with the numbers it will most likely take.
        TCasoVirada{"DescartadoAntesDa9999", 9997, "F", TPerturbacao::Nenhuma, "NFFFF",
                    "7/9997 7/9998 7/9999 8/1 8/2"},
        TCasoVirada{"DescartadoNa9999", 9997, "F", TPerturbacao::Nenhuma, "FNFFF", "7/9997 7/9998 7/9999 8/1 8/2"},
        TCasoVirada{"DescartadoDepoisDa9999", 9997, "F", TPerturbacao::Nenhuma, "FFNFF",
                    "7/9997 7/9998 7/9999 8/1 8/2"},
        TCasoVirada{"DataZeradaNa9999", 9997, "F", TPerturbacao::Nenhuma, "FZFFF", "7/9997 7/9998 7/9999 8/1 8/2"},
        TCasoVirada{"DataInvalidaEBicoDesconhecido", 9995, "F", TPerturbacao::Nenhuma, "FMFNFZFF",
                    "7/9995 7/9996 7/9997 7/9998 7/9999 8/1"},
        // Nothing known yet: the backlog is numbered once it is captured.
        TCasoVirada{"DescartadoNa9999SemPrevisao", 9998, "", TPerturbacao::Nenhuma, "FNFFF",
                    "7/9998 7/9999 8/1 8/2"},
        TCasoVirada{"PrevisaoQueOArquivoDesmente", 9990, "F", TPerturbacao::IdMudaPara9998, "FFFF",
                    "7/9990 7/9998 7/9999 8/1 8/2"},
        TCasoVirada{"ArquivoIlegivelNoMeio", 9997, "FF", TPerturbacao::ArquivoIlegivel, "FFFF",
                    "7/9997 7/9998 7/9999 8/1 8/2 8/3"},
        TCasoVirada{"ValorNaoNumericoNoMeio", 9997, "FF", TPerturbacao::ValorNaoNumerico, "FFNFF",
                    "7/9997 7/9998 7/9999 8/1 8/2 8/3"}),
    [](const auto& pInfo) { return std::string(pInfo.param.vNome); });

// A capture that stored its row but could not move the numbering on (here
// the sequence cannot rise at the wrap) holds the Id: a fueling the journal
// cannot take must not be stored behind it with that same Id. It is given
// back to the component, which delivers it again.
TEST_F(Numeracao, AFuelingTheJournalCannotTakeWaitsBehindACaptureStillOpen)
{
    PGravaId(9999);
    {
        TDiarioAbastecimentos diario(FDiario());
        const qint64 n = diario.FRegistra(5, {1, 2, 3, 1500, 101500, 5799, 3, 3, 3},
                                          QDateTime(QDate::currentDate(), QTime(10, 0, 0)));
        diario.PTentativa(n, 9999, 7);
    }
    vPosto->PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia, "
                                    "encerrantefinal) values ('%1', '10:00:00', '05-02', 1.5, 9999, 7, 101.5)")
                         .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    vPosto->PExecuta(QStringLiteral("alter table paraposto add constraint ck_teste check (sequenciaabast < 8)"));
    Captura();
    // The journal, read already, can no longer be written.
    ASSERT_TRUE(QFile::remove(FDiario()));
    ASSERT_TRUE(QDir().mkpath(FDiario()));

    const TCapturaAbastecimento::TNovo novo = FEventos("F").front();
    bool recebido = true;
    EXPECT_THROW(Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido), EErro);
    EXPECT_FALSE(recebido) << "given back: the component keeps it";
    EXPECT_TRUE(QString::fromLatin1(vPosto->FLog())
                    .contains(QStringLiteral("Abastecimento não gravado; o concentrador o enviará novamente.")))
        << FVisivel(vPosto->FLog());
    EXPECT_EQ(vPosto->FLinhas(QStringLiteral("select sequencia, id, litragem from mvabast where litragem > 1")),
              QStringLiteral("7|9999|1.5"));
    EXPECT_EQ(FRepetidos(), QString());

    // Once the sequence can rise and the journal be written, the open
    // capture ends and the fueling delivered again is stored after it.
    vPosto->PExecuta(QStringLiteral("alter table paraposto drop constraint ck_teste"));
    ASSERT_TRUE(QDir(FDiario()).removeRecursively());
    Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido);
    EXPECT_TRUE(recebido);
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/9999 8/1"));
    EXPECT_EQ(FRepetidos(), QString());
}

// --- faults at one seam at a time ------------------------------------------------------

// Every disk step on the files named fails as a full disk does, while it lives.
class TDiscoCheio {
public:
    explicit TDiscoCheio(QStringList pNomes) : vNomes(std::move(pNomes))
    {
        TDisco::PDefineObservador([this](const TDisco::TPasso& pPasso) {
            for (const QString& nome : vNomes) {
                if (pPasso.vCaminho.endsWith(nome) && pPasso.vTipo != TDisco::TTipo::SincronizaDiretorio)
                    TDisco::PFalha(pPasso.vCaminho, ENOSPC);
            }
        });
    }
    ~TDiscoCheio() { TDisco::PDefineObservador({}); }
    TDiscoCheio(const TDiscoCheio&) = delete;
    TDiscoCheio& operator=(const TDiscoCheio&) = delete;

private:
    QStringList vNomes;
};

// Statements of the capture's door meet what pFalha says (nothing: they run).
class TBancoFalho {
public:
    using TFalha = std::function<void(TConexaoFirebird::TMomento, const QString&)>;
    explicit TBancoFalho(TConexaoFirebird& pDoTeste, TFalha pFalha)
    {
        TConexaoFirebird::PDefineSimulador([&pDoTeste, pFalha](TConexaoFirebird::TMomento pMomento,
                                                               TConexaoFirebird& pConexao, const QString& pSql,
                                                               const TParametrosSql&) {
            if (&pConexao != &pDoTeste)
                pFalha(pMomento, pSql);
        });
    }
    ~TBancoFalho() { TConexaoFirebird::PDefineSimulador({}); }
    TBancoFalho(const TBancoFalho&) = delete;
    TBancoFalho& operator=(const TBancoFalho&) = delete;
};

bool FInsercao(const QString& pSql)
{
    return pSql.startsWith(QStringLiteral("INSERT into mvabast"));
}

// The workstation's disk fills up while the database on its server is fine:
// neither the journal nor the Id file can be written. A fueling whose
// commit is known is taken, and known when the component delivers it again;
// a restart takes the numbering from the rows the file never heard of.
TEST_F(Numeracao, ADiskFullOfTheProgramStoresEachFuelingOnceAndARestartGivesNoPairTwice)
{
    PGravaId(4);
    const auto primeiros = FEventos("FF");
    {
        const TDiscoCheio cheio({QStringLiteral(".jrn"), QStringLiteral(".ini")});
        for (int vez = 0; vez < 3; ++vez) { // delivered, then again every 30 s
            for (const auto& novo : primeiros) {
                bool recebido = false;
                try {
                    Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido);
                } catch (const EErro&) {
                    // the journal's failure, shown to the operator
                }
                EXPECT_TRUE(recebido) << "its commit is known: the component may forget it";
            }
        }
        EXPECT_EQ(FNumeracao(), QStringLiteral("7/4 7/5"));
    }
    EXPECT_EQ(vParametros.Id(), 4) << "the file could not take the Ids";

    vCaptura.reset(); // the program starts again, with room on the disk
    ASSERT_TRUE(FEntrega("F"));
    Captura().PReprocessaPendentes();
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/4 7/5 7/6"));
    EXPECT_EQ(FRepetidos(), QString());
    EXPECT_EQ(vParametros.Id(), 7);
    EXPECT_EQ(QString::fromLatin1(vPosto->FLog()).count(QStringLiteral("estava atrás do banco de dados")), 1)
        << FVisivel(vPosto->FLog());
}

// The insert at Id 9999 loses its answer after its commit, with the journal
// failing: the fueling after it must not take its sequence with Id 1.
TEST_F(Numeracao, AFuelingAfterALostInsertAt9999TakesTheNewSequence)
{
    PGravaId(9999);
    const auto eventos = FEventos("FF");
    const TDiscoCheio cheio({QStringLiteral(".jrn")});
    {
        bool perdida = false;
        const TBancoFalho banco(vPosto->Conexao(), [&](TConexaoFirebird::TMomento pMomento, const QString& pSql) {
            if (FInsercao(pSql) && pMomento == TConexaoFirebird::TMomento::Depois && !std::exchange(perdida, true))
                throw EErroBanco(QStringLiteral("conexão perdida depois do commit"), true);
        });
        bool recebido = true;
        EXPECT_THROW(Captura().PRecebe(eventos[0].vEvento, eventos[0].vArgs, eventos[0].vEntrega, recebido), EErro);
        EXPECT_FALSE(recebido) << "its row may be there or not: the component keeps it";
    }
    // Each is stored; the journal's failure is shown all the same.
    bool recebido = false;
    EXPECT_THROW(Captura().PRecebe(eventos[1].vEvento, eventos[1].vArgs, eventos[1].vEntrega, recebido), EErro);
    EXPECT_TRUE(recebido);
    recebido = false;
    try {
        Captura().PRecebe(eventos[0].vEvento, eventos[0].vArgs, eventos[0].vEntrega, recebido);
    } catch (const EErro&) {
    }
    EXPECT_TRUE(recebido) << "delivered again, it is known by its row";
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/9999 8/1"));
    EXPECT_EQ(FRepetidos(), QString());
}

// Lines a disk error, a restore or a hand left in the journal are set aside,
// not captured again and again; the others are captured.
TEST_F(Numeracao, JournalLinesThatNoFuelingHoldsAreSetAsideAndTheOthersCaptured)
{
    const QByteArray valida = "A 3 1797000000000 5 1 2 3 2500 102500 5799 3 3 3\n";
    vPosto->Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.jrn"),
                               "A 0 1797000000000 5 1 2 3 2100 102100 5799 3 3 3\n"
                               "A -4 1797000000000 5 1 2 3 2200 102200 5799 3 3 3\n"
                               "A x 1797000000000 5 1 2 3 2300 102300 5799 3 3 3\n"
                               "A 9223372036854775807 1797000000000 5 1 2 3 2400 102400 5799 3 3 3\n"
                               "A 4 1797000000000 5 1 2 3\n"
                               "T 3 abc 7\n" +
                                   valida);
    for (int vez = 0; vez < 5; ++vez)
        Captura().PReprocessaPendentes();
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/4"));
    EXPECT_EQ(vPosto->FLinhas(QStringLiteral("select litragem from mvabast where litragem > 1")), QStringLiteral("2.5"));
    EXPECT_FALSE(Captura().FTemPendentes());
    const QString log = QString::fromLatin1(vPosto->FLog());
    EXPECT_EQ(log.count(QStringLiteral("6 linha(s) inválida(s) deixada(s) de lado")), 1) << FVisivel(vPosto->FLog());
    EXPECT_TRUE(vPosto->Diretorio().FLe(QStringLiteral("ConcentradorTarnex.jrn.rejeitado")).contains("A 0 "));
    // The next number is not past the top of its range.
    TDiarioAbastecimentos diario(FDiario());
    EXPECT_GT(diario.FRegistra(5, {1, 2, 3, 2600, 102600, 5799, 3, 3, 3}, QDateTime::currentDateTime()), 0);
}

// A numbering's name reads back byte for byte: a fueling delivered again
// after a restart is known.
TEST(DiarioNomes, AComponentsNameReadsBackAsItWasWritten)
{
    for (const QString& nome : {QStringLiteral("a b"), QString(), QStringLiteral("a_b"), QStringLiteral("-"),
                                QStringLiteral("ação 9f3c"), QStringLiteral("=x%20"), QStringLiteral(" \t ")}) {
        const TDiretorioTeste dir;
        {
            TDiarioAbastecimentos diario(TDiarioAbastecimentos::FCaminhoPadrao());
            diario.FRegistra(5, {1, 2, 3, 1000, 101000, 5799, 3, 3, 3}, QDateTime::currentDateTime(),
                             TDiarioAbastecimentos::TEntrega{nome, 12});
        }
        const TDiarioAbastecimentos lido(TDiarioAbastecimentos::FCaminhoPadrao());
        EXPECT_TRUE(lido.FConhece({nome, 12})) << '"' << nome.toStdString() << '"';
        ASSERT_EQ(lido.FPendentes().size(), 1u) << '"' << nome.toStdString() << '"';
        EXPECT_EQ(lido.FPendentes().front().vEntrega->vInstancia, nome);
    }
}

// A failure that comes back at every retry is in the log when it begins and
// once when it ends, with how many attempts it took.
TEST_F(Numeracao, AnInsertThatFailsAtEveryRetryIsLoggedOnceAndItsEndOnce)
{
    int travas = 0;
    const TBancoFalho banco(vPosto->Conexao(), [&](TConexaoFirebird::TMomento pMomento, const QString& pSql) {
        if (FInsercao(pSql) && pMomento == TConexaoFirebird::TMomento::Antes && travas++ < 6)
            throw EErroBanco(QStringLiteral("lock conflict on no wait transaction"), false, true);
    });
    ASSERT_TRUE(FEntrega("F"));
    for (int vez = 0; vez < 8; ++vez) {
        try {
            Captura().PCapturaPendentes(vez > 0);
        } catch (const EErro&) {
        }
    }
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/4"));
    const QString log = QString::fromLatin1(vPosto->FLog());
    EXPECT_EQ(log.count(QStringLiteral("Ocorreu um erro ao tentar gravar o abastecimento.")), 2) << FVisivel(vPosto->FLog());
    EXPECT_EQ(log.count(QStringLiteral("Falha encerrada: Ocorreu um erro ao tentar gravar o abastecimento.\r\nTentativas: 6")), 1)
        << FVisivel(vPosto->FLog());
}

// --- a commit whose answer was lost -------------------------------------------------


// A link from the program to the server that keeps the server's side of a
// connection open once the program has let go of it: as on a network that
// dropped without a word, the server never learns that its client left, and
// what that client asked of it goes on.
class TLigacaoSemAviso {
public:
    explicit TLigacaoSemAviso(int pPortaServidor) : vPortaServidor(pPortaServidor)
    {
        vEscuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in endereco = FLocal(0);
        socklen_t tamanho = sizeof endereco;
        if (::bind(vEscuta, reinterpret_cast<sockaddr*>(&endereco), tamanho) != 0 || ::listen(vEscuta, 8) != 0 ||
            ::getsockname(vEscuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0)
            throw std::runtime_error("no port for the link");
        vPorta = ntohs(endereco.sin_port);
        vLinha = std::thread([this] { PRoda(); });
    }
    ~TLigacaoSemAviso()
    {
        vFim = true;
        vLinha.join();
        for (const TPar& par : vPares) {
            if (par.vCliente >= 0)
                ::close(par.vCliente);
            ::close(par.vServidor);
        }
        ::close(vEscuta);
    }
    TLigacaoSemAviso(const TLigacaoSemAviso&) = delete;
    TLigacaoSemAviso& operator=(const TLigacaoSemAviso&) = delete;
    int Porta() const { return vPorta; }

private:
    struct TPar {
        int vCliente; // -1 once the program let go
        int vServidor;
    };

    static sockaddr_in FLocal(int pPorta)
    {
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        endereco.sin_port = htons(static_cast<uint16_t>(pPorta));
        return endereco;
    }
    static void PEnvia(int pDestino, const char* pDados, ssize_t pTamanho)
    {
        while (pTamanho > 0) {
            const ssize_t n = ::send(pDestino, pDados, static_cast<size_t>(pTamanho), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            pDados += n;
            pTamanho -= n;
        }
    }
    void PAceita()
    {
        const int cliente = ::accept(vEscuta, nullptr, nullptr);
        const int servidor = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in endereco = FLocal(vPortaServidor);
        if (cliente < 0 || ::connect(servidor, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) != 0) {
            ::close(servidor);
            if (cliente >= 0)
                ::close(cliente);
            return;
        }
        vPares.push_back({cliente, servidor});
    }
    // False when the pair is done with.
    bool FTransfere(TPar& pPar, int pOrigem)
    {
        char dados[65536];
        const ssize_t n = ::recv(pOrigem, dados, sizeof dados, 0);
        if (pOrigem == pPar.vCliente) {
            if (n <= 0) {
                ::close(pPar.vCliente);
                pPar.vCliente = -1; // the server's side stays open
            } else {
                PEnvia(pPar.vServidor, dados, n);
            }
            return true;
        }
        if (n <= 0)
            return false;
        if (pPar.vCliente >= 0)
            PEnvia(pPar.vCliente, dados, n);
        return true;
    }
    void PRoda()
    {
        while (!vFim) {
            std::vector<pollfd> descritores{{vEscuta, POLLIN, 0}};
            for (const TPar& par : vPares) {
                if (par.vCliente >= 0)
                    descritores.push_back({par.vCliente, POLLIN, 0});
                descritores.push_back({par.vServidor, POLLIN, 0});
            }
            if (::poll(descritores.data(), descritores.size(), 100) <= 0)
                continue;
            for (size_t i = 1; i < descritores.size(); ++i) {
                if (!descritores[i].revents)
                    continue;
                for (auto par = vPares.begin(); par != vPares.end(); ++par) {
                    if (par->vCliente != descritores[i].fd && par->vServidor != descritores[i].fd)
                        continue;
                    if (!FTransfere(*par, descritores[i].fd)) {
                        if (par->vCliente >= 0)
                            ::close(par->vCliente);
                        ::close(par->vServidor);
                        vPares.erase(par);
                    }
                    break;
                }
            }
            if (descritores[0].revents & POLLIN)
                PAceita();
        }
    }

    int vPortaServidor;
    int vEscuta = -1;
    int vPorta = 0;
    std::vector<TPar> vPares;
    std::atomic<bool> vFim{false};
    std::thread vLinha;
};

// The same station on a Firebird server of the test's own.
class NumeracaoServidor : public Numeracao {
protected:
    void SetUp() override
    {
        if (!vServidorFb.Impedimento().isEmpty())
            GTEST_SKIP() << vServidorFb.Impedimento().toStdString();
        ASSERT_TRUE(vServidorFb.FInicia());
        Numeracao::SetUp();
    }
    std::unique_ptr<TPostoTeste> FNovoPosto() override
    {
        return std::make_unique<TPostoTeste>([this](const QString& pArquivo) { return vServidorFb.FLocal(pArquivo); },
                                             vServidorFb.Usuario(), vServidorFb.Senha());
    }
    QString FBanco() const { return vServidorFb.FLocal(vPosto->FCaminhoBanco()); }
    int FPortaServidor() const
    {
        static const QRegularExpression porta(QStringLiteral("^[^/]*/(\\d+):"));
        return porta.match(FBanco()).captured(1).toInt();
    }

    TServidorFirebird vServidorFb;
};

// The insert's commit reaches the server, which is slow to make it: the
// watch abandons the attachment after the bound, and the answer is lost.
// The commit may still land after that; a retry that looked for the row in
// the meantime would find nothing and store the fueling again, under the
// same numbering. Here the commit waits on a row another program holds (a
// trigger of the test's own makes it, for the first insert only), and lands
// once that program lets go. The retry comes from the same run, or from the
// next start, which knows only what the journal kept; or the journal could
// not take the fueling, which was given back to the component and comes
// again under the same delivery.
enum class TRetentativa { NaMesmaExecucao, DepoisDeReiniciar, SemDiario };

class NumeracaoCommitPerdido : public NumeracaoServidor, public ::testing::WithParamInterface<TRetentativa> {};

TEST_P(NumeracaoCommitPerdido, ACommitWhoseAnswerWasLostIsNotStoredAgainByTheRetry)
{
    vPosto->PExecuta(QStringLiteral("create table trava_teste (x integer)"));
    vPosto->PExecuta(QStringLiteral("insert into trava_teste values (0)"));
    vPosto->PExecuta(QStringLiteral("create sequence commit_lento_teste"));
    vPosto->PExecuta(QStringLiteral("create trigger confirmacao_teste on transaction commit as begin "
                                    "if (exists(select 1 from mvabast where litragem > 2)) then "
                                    "if (gen_id(commit_lento_teste, 1) = 1) then update trava_teste set x = x + 1; end"));
    // The program reaches the server through a link that drops without a
    // word; its attachment sees the database's triggers of its start.
    TLigacaoSemAviso ligacao(FPortaServidor());
    TEstacao::PGravaConfiguracao(vPosto->Diretorio().FCaminho(QString()),
                                 QStringLiteral("127.0.0.1/%1:%2").arg(ligacao.Porta()).arg(vPosto->FCaminhoBanco()),
                                 vServidorFb.Usuario(), vServidorFb.Senha(), false);
    vBanco = std::make_unique<TBancoDados>();
    BancoDados = vBanco.get();
    PGravaId(4);
    // Given back, the fueling comes again only after its commit has landed:
    // the lock lasts just past the bound.
    const bool semDiario = GetParam() == TRetentativa::SemDiario;
    TTravaIsql trava(vServidorFb, FBanco(), QStringLiteral("update trava_teste set x = x;"), semDiario ? 7 : 12,
                     "ROLLBACK");
    ASSERT_TRUE(trava.FTravado()) << trava.Saida().toStdString();

    QElapsedTimer relogio;
    relogio.start();
    if (semDiario) {
        Captura();
        ASSERT_TRUE(QDir().mkpath(FDiario())); // the journal cannot be opened
        const TCapturaAbastecimento::TNovo novo = FEventos("F").front();
        bool recebido = true;
        EXPECT_THROW(Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido), EErro)
            << "abandoned after the bound";
        ASSERT_FALSE(recebido) << "given back: the component keeps it";
        ASSERT_TRUE(trava.FTerminou()) << trava.Saida().toStdString();
        ASSERT_TRUE(FEspera([&] { return FNumeracao() == QStringLiteral("7/4"); }, 10000))
            << "the abandoned commit landed: " << FNumeracao().toStdString();
        // The component delivers it again every few seconds; here at once and often.
        while (!recebido && relogio.elapsed() < 40000) {
            try {
                Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido);
            } catch (const EErro&) {
            }
            QTest::qWait(200);
        }
        EXPECT_TRUE(recebido);
    } else {
        ASSERT_TRUE(FEntrega("F"));
        EXPECT_THROW(Captura().PCapturaPendentes(false), EErro) << "abandoned after the bound";
        if (GetParam() == TRetentativa::DepoisDeReiniciar) {
            vCaptura.reset();
            BancoDados = nullptr;
            vBanco = std::make_unique<TBancoDados>();
            BancoDados = vBanco.get();
        }
    }
    // The program tries again every few seconds; here at once and often.
    while (FPendentes() > 0 && relogio.elapsed() < 40000) {
        try {
            Captura().PCapturaPendentes(true);
        } catch (const EErro&) {
        }
        QTest::qWait(200);
    }
    EXPECT_TRUE(trava.FTerminou()) << trava.Saida().toStdString();
    QTest::qWait(2000); // the abandoned commit lands now, if it is still to land
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/4"));
    EXPECT_EQ(FRepetidos(), QString());
    if (!semDiario) {
        EXPECT_EQ(FPendentes(), 0u);
    }
    EXPECT_EQ(Parametros->Id(), 5);
    EXPECT_EQ(QString::fromLatin1(vPosto->FLog()).count(QStringLiteral("Litragem: ")), 1)
        << "one log entry for the fueling stored\n" << FVisivel(vPosto->FLog());
}

INSTANTIATE_TEST_SUITE_P(Numeracao, NumeracaoCommitPerdido,
                         ::testing::Values(TRetentativa::NaMesmaExecucao, TRetentativa::DepoisDeReiniciar,
                                           TRetentativa::SemDiario),
                         [](const auto& pInfo) {
                             switch (pInfo.param) {
                             case TRetentativa::NaMesmaExecucao:
                                 return std::string("NaMesmaExecucao");
                             case TRetentativa::DepoisDeReiniciar:
                                 return std::string("DepoisDeReiniciar");
                             case TRetentativa::SemDiario:
                                 return std::string("SemDiario");
                             }
                             return std::string();
                         });

} // namespace
