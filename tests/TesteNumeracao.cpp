// The pair (sequence, Id) that the point of sale bills by: no two stored
// fuelings may share it, whatever fails on the way. mvabast has no key to
// refuse a second one, so nothing but the capture keeps them apart.
#include "ApoioBanco.h"
#include "UBancoDados.h"
#include "UCapturaAbastecimento.h"
#include "UConfiguracaoRegional.h"
#include "UDiarioAbastecimentos.h"
#include "UErro.h"
#include "UParametros.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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
        vPosto.PExecuta(QStringLiteral("insert into paraposto (sequenciaabast) values (7)"));
        vPosto.PCadastraTanque(QStringLiteral("01-02"), QStringLiteral("000002"));
        vPosto.PCadastraBico(QStringLiteral("010203"), QStringLiteral("05-02"), QStringLiteral("01-02"));
        vPosto.PCadastraBico(QStringLiteral("010201"), QStringLiteral("05-01"), QStringLiteral("01-02"));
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
        vCaptura.reset();
        BancoDados = nullptr;
        Parametros = nullptr;
        vBanco.reset();
        TConfiguracaoRegional::PCarregaDoSistema();
    }

    void PInsereAntigo(int pSequencia, int pId)
    {
        vPosto.PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia) values "
                                       "('01.01.2020', '10:00:00', '05-02', 0.5, %1, %2)")
                            .arg(pId)
                            .arg(pSequencia));
    }
    void PGravaId(int pId)
    {
        vPosto.Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"),
                                  QStringLiteral("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=%1\r\n").arg(pId).toLatin1());
    }
    QString FDiario() { return vPosto.Diretorio().FCaminho(QStringLiteral("ConcentradorTarnex.jrn")); }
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
        return vPosto.FLinhas(QStringLiteral("select sequencia || '/' || id from mvabast where litragem > 1 "
                                             "order by litragem"))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    QString FRepetidos()
    {
        return vPosto.FLinhas(QStringLiteral("select sequencia, id, count(*) from mvabast group by sequencia, id "
                                             "having count(*) > 1"));
    }
    size_t FPendentes() { return TDiarioAbastecimentos(FDiario()).FPendentes().size(); }

    TPostoTeste vPosto;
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
    const QByteArray arquivo = vPosto.Diretorio().FLe(QStringLiteral("ConcentradorTarnex.ini"));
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
        vPosto.Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"), "[ABASTECIMENTO]\r\nID=99x9\r\n");
        break;
    }
    ASSERT_TRUE(FEntrega(caso.vAtraso)) << "journaled: the component may forget them";
    const bool ilegivel =
        caso.vPerturbacao == TPerturbacao::ArquivoIlegivel || caso.vPerturbacao == TPerturbacao::ValorNaoNumerico;
    if (ilegivel) {
        EXPECT_THROW(Captura().PCapturaPendentes(false), EErro);
        EXPECT_EQ(FPendentes(), std::string(caso.vAtraso).size()) << "they wait in the journal for a readable Id";
        if (caso.vPerturbacao == TPerturbacao::ArquivoIlegivel) {
            ASSERT_TRUE(QDir(caminho).removeRecursively());
        }
        vPosto.Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"), arquivo);
        Captura().PCapturaPendentes(true);
    } else {
        Captura().PCapturaPendentes(false);
    }
    EXPECT_EQ(FNumeracao(), QString::fromLatin1(caso.vEsperado));
    EXPECT_EQ(FRepetidos(), QString());
    EXPECT_EQ(vPosto.FLinhas(QStringLiteral("select sequenciaabast from paraposto")), QStringLiteral("8"));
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
    vPosto.PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia) values "
                                   "('%1', '10:00:00', '05-02', 1.5, 9999, 7)")
                        .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    vPosto.PExecuta(QStringLiteral("alter table paraposto add constraint ck_teste check (sequenciaabast < 8)"));
    Captura();
    // The journal, read already, can no longer be written.
    ASSERT_TRUE(QFile::remove(FDiario()));
    ASSERT_TRUE(QDir().mkpath(FDiario()));

    const TCapturaAbastecimento::TNovo novo = FEventos("F").front();
    bool recebido = true;
    EXPECT_THROW(Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido), EErro);
    EXPECT_FALSE(recebido) << "given back: the component keeps it";
    EXPECT_EQ(vPosto.FLinhas(QStringLiteral("select sequencia, id, litragem from mvabast where litragem > 1")),
              QStringLiteral("7|9999|1.5"));
    EXPECT_EQ(FRepetidos(), QString());

    // Once the sequence can rise and the journal be written, the open
    // capture ends and the fueling delivered again is stored after it.
    vPosto.PExecuta(QStringLiteral("alter table paraposto drop constraint ck_teste"));
    ASSERT_TRUE(QDir(FDiario()).removeRecursively());
    Captura().PRecebe(novo.vEvento, novo.vArgs, novo.vEntrega, recebido);
    EXPECT_TRUE(recebido);
    EXPECT_EQ(FNumeracao(), QStringLiteral("7/9999 8/1"));
    EXPECT_EQ(FRepetidos(), QString());
}

} // namespace
