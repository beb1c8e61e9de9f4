/*
 * Tests the pump book that TLivroBombas::FLe builds for each nozzle and day: fuelings are planted
 * in the mvabast table of a test station, read back for a date range, and the records, the days
 * with no reading, the 1320 lines, the CSV and the table are compared with figures worked out by
 * hand. Further tests call FNumBico, FEfd and FVirouEntre directly, print the PDF and read it back
 * with pdftotext, and run the livro-bombas program as a separate process. Every fixture must call
 * PCadastra before any PGrava, and sets a comma decimal separator that TearDown gives back to the
 * system's.
 */
#include "ApoioBanco.h"
#include "ApoioFerramentaPosto.h"
#include "UConfiguracaoRegional.h"
#include "UDiretorioPrograma.h"
#include "UErro.h"
#include "ULivroBombas.h"
#include "ULivroPdf.h"
#include "ULivroTextos.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// cDia2 is the day before cDia3, so a fueling on cDia2 gives the reading a cDia3 record can open
// from.
const QDate cDia2(2015, 11, 2);
const QDate cDia3(2015, 11, 3);

// A fueling as the point of sale stores it.
struct TVenda {
    const char* vBico;
    QDate vData;
    const char* vHora;
    double vLitragem;
    // The totaliser after the fueling; the fueling started at vEncerrante minus vLitragem, so 10 L
    // ending at 1010 starts at 1000.
    double vEncerrante;
    double vPreco;
    // Stored as both sequencia and id by PGrava, so it must be unique within a case.
    int vSequencia;
};

// A record of the book as the planted fuelings make it, worked out by hand;
// vMarcas is how the spreadsheet line ends.
struct TRegistroEsperado {
    const char* vBico;
    QDate vDia;
    double vAbertura;
    double vFechamento;
    double vAbastecidos;
    const char* vMarcas = "";
};

struct TCasoLivro {
    const char* vNome;
    std::vector<TVenda> vVendas;
    QDate vDe;
    QDate vAte;
    std::vector<TRegistroEsperado> vRegistros;
    // Nozzles no stored fueling gives a reading for, by day.
    std::vector<std::pair<const char*, QDate>> vSemLeitura;
    // Whole lines the spreadsheet must hold besides the records.
    QStringList vLinhasCsv;
};

std::ostream& operator<<(std::ostream& pSaida, const TCasoLivro& pCaso)
{
    return pSaida << pCaso.vNome;
}

// Compares litres as whole thousandths, so float noise cannot fail a test: 12.345 gives 12345 and
// 22.345 gives 22345.
qint64 FMilesimosTeste(double pLitros)
{
    return std::llround(pLitros * 1000.0);
}

QString FTextoTeste(qint64 pMilesimos)
{
    // Prints thousandths with a comma and three decimals, as the book does: 22345 gives "22,345"
    // and 5 gives "0,005".
    return QString::asprintf("%lld,%03lld", pMilesimos / 1000, pMilesimos % 1000);
}

QString FData(const QDate& pDia)
{
    // The date format the book's texts use, e.g. 03/11/2015.
    return pDia.toString(QStringLiteral("dd/MM/yyyy"));
}

// The station of every case: two nozzles on two tanks.
struct TBicoTeste {
    const char* vCodBico;
    const char* vTanque;
    const char* vProduto;
    int vNumBico;
};
// Mirrors what PCadastra registers; 101 and 102 are the NUM_BICO the book derives from the digits
// of "01-01" and "01-02".
const TBicoTeste cBicos[] = {{"01-01", "01-01", "000001", 101}, {"01-02", "01-03", "000003", 102}};

// A linear search; a case naming a nozzle not in cBicos throws logic_error carrying that code
// instead of yielding wrong expectations.
const TBicoTeste& FBicoTeste(const char* pCodBico)
{
    for (const TBicoTeste& bico : cBicos)
        if (qstrcmp(bico.vCodBico, pCodBico) == 0)
            return bico;
    throw std::logic_error(pCodBico);
}

// Registers both tanks, then both nozzles on them; the prices 5.799 and 3.899 are the registered
// ones, so a fueling at another price, such as 5.899 in PrecoMudaNoDia, is marked as outside the
// registry.
void PCadastra(TPostoTeste& pPosto)
{
    pPosto.PCadastraTanque(QStringLiteral("01-01"), QStringLiteral("000001"));
    pPosto.PCadastraTanque(QStringLiteral("01-03"), QStringLiteral("000003"));
    pPosto.PCadastraBico(QStringLiteral("010101"), QStringLiteral("01-01"), QStringLiteral("01-01"),
                         QStringLiteral("GASOLINA COMUM"), 5.799);
    pPosto.PCadastraBico(QStringLiteral("010102"), QStringLiteral("01-02"), QStringLiteral("01-03"),
                         QStringLiteral("ETANOL"), 3.899);
}

void PGrava(TPostoTeste& pPosto, const TVenda& pVenda)
{
    // The sale value rounded to cents: 10 L at 5.799 gives 57.99.
    const double valor = std::round(pVenda.vLitragem * pVenda.vPreco * 100.0) / 100.0;
    // The date is bound as dd.MM.yyyy, and :s appears twice so sequencia and id both take
    // vSequencia.
    pPosto.Conexao().PExecuta(
        QStringLiteral("insert into mvabast (data, hora, codbico, litragem, encerrantefinal, precounit, valor, "
                       "sequencia, id) values (:d, :h, :b, :l, :e, :p, :v, :s, :s)"),
        {{QStringLiteral("d"), pVenda.vData.toString(QStringLiteral("dd.MM.yyyy"))},
         {QStringLiteral("h"), QString::fromUtf8(pVenda.vHora)},
         {QStringLiteral("b"), QString::fromUtf8(pVenda.vBico)},
         {QStringLiteral("l"), pVenda.vLitragem},
         {QStringLiteral("e"), pVenda.vEncerrante},
         {QStringLiteral("p"), pVenda.vPreco},
         {QStringLiteral("v"), valor},
         {QStringLiteral("s"), pVenda.vSequencia}});
}

// The lines of register 1320 the accountant should get, from the planted
// readings alone: VOL_VENDAS = VAL_FECHA - VAL_ABERT - VOL_AFERI, with no
// calibration known.
QString FEfdEsperado(const std::vector<TRegistroEsperado>& pRegistros)
{
    // A header line goes in whenever the day and tank change from the record before, so the
    // expected records must list each tank's records together; e.g. 1000 to 1036 on 01-01 gives
    // "|1320|101||||||1036,000|1000,000|0,000|36,000|".
    QString efd;
    QString cabecalho;
    for (const TRegistroEsperado& r : pRegistros) {
        const TBicoTeste& bico = FBicoTeste(r.vBico);
        const QString esteCabecalho =
            QStringLiteral("# %1 tanque %2\n").arg(FData(r.vDia), QString::fromUtf8(bico.vTanque));
        // Assigns the new header and appends it in one step, so the next record with the same day
        // and tank writes none.
        if (esteCabecalho != cabecalho)
            efd += cabecalho = esteCabecalho;
        const qint64 fecha = FMilesimosTeste(r.vFechamento);
        const qint64 abre = FMilesimosTeste(r.vAbertura);
        const qint64 afericao = 0;
        efd += QStringLiteral("|1320|%1||||||%2|%3|%4|%5|\n")
                   .arg(bico.vNumBico)
                   .arg(FTextoTeste(fecha), FTextoTeste(abre), FTextoTeste(afericao),
                        FTextoTeste(fecha - abre - afericao));
    }
    return efd;
}

// The expected CSV fields up to the record's difference: date, nozzle, product, tank, "registro",
// opening, closing, metered litres, fueled litres, metered minus fueled. FaltaNaoAbreRegistro
// gives 1000,000;1025,000;25,000;22,345;2,655.
QString FInicioCsvEsperado(const TRegistroEsperado& pRegistro)
{
    const TBicoTeste& bico = FBicoTeste(pRegistro.vBico);
    const qint64 medidor = FMilesimosTeste(pRegistro.vFechamento) - FMilesimosTeste(pRegistro.vAbertura);
    return QStringLiteral("%1;%2;%3;%4;registro;")
               .arg(FData(pRegistro.vDia), QString::fromUtf8(bico.vCodBico), QString::fromUtf8(bico.vProduto),
                    QString::fromUtf8(bico.vTanque)) +
           QStringList{FTextoTeste(FMilesimosTeste(pRegistro.vAbertura)),
                       FTextoTeste(FMilesimosTeste(pRegistro.vFechamento)), FTextoTeste(medidor),
                       FTextoTeste(FMilesimosTeste(pRegistro.vAbastecidos)),
                       FTextoTeste(medidor - FMilesimosTeste(pRegistro.vAbastecidos))}
               .join(QLatin1Char(';'));
}

// Each test gets a fresh station; SetUp fixes comma, slash and colon as separators so the expected
// texts do not depend on the machine, and TearDown loads the system's back.
class Livro : public ::testing::TestWithParam<TCasoLivro> {
protected:
    void SetUp() override
    {
        TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));
        PCadastra(vPosto);
    }
    void TearDown() override { TConfiguracaoRegional::PCarregaDoSistema(); }

    TPostoTeste vPosto;
};

TEST_P(Livro, OpensAndClosesEachNozzlesDayWhereItsTotaliserStood)
{
    const TCasoLivro& caso = GetParam();
    for (const TVenda& venda : caso.vVendas)
        PGrava(vPosto, venda);
    // Only days from vDe to vAte are read; fuelings outside the range only give the readings the
    // days open from.
    const std::vector<TBicoDia> livro = TLivroBombas::FLe(vPosto.Conexao(), caso.vDe, caso.vAte);

    // Records of all days flattened in the book's order, each paired with its day, so they can be
    // compared by index with vRegistros.
    std::vector<std::pair<const TBicoDia*, const TRegistroLivro*>> registros;
    QStringList semLeitura;
    for (const TBicoDia& dia : livro) {
        for (const TRegistroLivro& registro : dia.vRegistros)
            registros.emplace_back(&dia, &registro);
        // A day with no reading has no records, so it is only seen here, as "code date".
        if (dia.FSemLeitura())
            semLeitura.append(dia.vBico.vCodBico + QLatin1Char(' ') + FData(dia.vDia));
    }
    // ASSERT, not EXPECT: the loop below indexes both vectors by the same i, and the whole CSV is
    // printed to show what was read.
    ASSERT_EQ(registros.size(), caso.vRegistros.size()) << TLivroTextos::FCsv(livro).toStdString();
    for (std::size_t i = 0; i < registros.size(); ++i) {
        const auto& [dia, registro] = registros[i];
        const TRegistroEsperado& esperado = caso.vRegistros[i];
        SCOPED_TRACE(::testing::Message() << "record " << i);
        EXPECT_EQ(dia->vBico.vCodBico, QString::fromUtf8(esperado.vBico));
        EXPECT_EQ(dia->vDia, esperado.vDia);
        EXPECT_EQ(registro->vAbertura, FMilesimosTeste(esperado.vAbertura));
        EXPECT_EQ(registro->vFechamento, FMilesimosTeste(esperado.vFechamento));
        EXPECT_EQ(registro->vLitrosAbastecidos, FMilesimosTeste(esperado.vAbastecidos));
    }

    QStringList semLeituraEsperado;
    for (const auto& [bico, dia] : caso.vSemLeitura)
        semLeituraEsperado.append(QString::fromUtf8(bico) + QLatin1Char(' ') + FData(dia));
    EXPECT_EQ(semLeitura, semLeituraEsperado);

    // The 1320 text must match exactly, headers included; each day with no reading must give one
    // EFD warning.
    EXPECT_EQ(TLivroTextos::FEfd(livro), FEfdEsperado(caso.vRegistros));
    EXPECT_EQ(TLivroTextos::FAvisosEfd(livro).size(), caso.vSemLeitura.size());

    const QString csv = TLivroTextos::FCsv(livro);
    const QStringList linhas = csv.split(QLatin1Char('\n'));
    // Each expected record must match one CSV line in three pieces, since the cut time that opened
    // the record is not among the expectations.
    for (const TRegistroEsperado& esperado : caso.vRegistros) {
        const QString inicio = FInicioCsvEsperado(esperado);
        const QString fim = QLatin1Char(';') + QString::fromUtf8(esperado.vMarcas);
        // Between the two: the time of the cut that opened the record.
        const QString tipo = inicio.section(QLatin1Char(';'), 0, 4) + QLatin1Char(';');
        // The readings from the sixth field on, bracketed by semicolons so a number cannot match
        // inside a longer one.
        const QString leituras = QLatin1Char(';') + inicio.section(QLatin1Char(';'), 5) + QLatin1Char(';');
        // With empty vMarcas, fim is a lone ";", so the line must end with an empty mark field.
        const bool achou = std::any_of(linhas.begin(), linhas.end(), [&](const QString& l) {
            return l.startsWith(tipo) && l.contains(leituras) && l.endsWith(fim);
        });
        EXPECT_TRUE(achou) << "no line " << inicio.toStdString() << " ... " << fim.toStdString() << " in:\n"
                           << csv.toStdString();
    }
    // Lines fixed in full, such as the price lines, must appear exactly.
    for (const QString& linha : caso.vLinhasCsv)
        EXPECT_TRUE(linhas.contains(linha)) << "missing line: " << linha.toStdString() << "\nin:\n" << csv.toStdString();

    // The table for a person shows the same readings, in the workstation's
    // format (a comma here).
    const QString tabela = TLivroTextos::FTabela(livro, caso.vDe, caso.vAte);
    for (const TRegistroEsperado& esperado : caso.vRegistros) {
        // A table line starts with the nozzle code and has the opening reading, spaces, then the
        // closing reading followed by a space; escape keeps the numbers' punctuation literal in
        // the pattern.
        const QRegularExpression linha(
            QStringLiteral("^%1 .* %2 +%3 ")
                .arg(QString::fromUtf8(esperado.vBico), QRegularExpression::escape(FTextoTeste(FMilesimosTeste(esperado.vAbertura))),
                     QRegularExpression::escape(FTextoTeste(FMilesimosTeste(esperado.vFechamento)))),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(linha.match(tabela).hasMatch()) << linha.pattern().toStdString() << " not in:\n" << tabela.toStdString();
    }
}

// Each case is named by vNome. In DiaSimples, 01-01's first fueling of 10 L ending at 1010 opens
// the day at 1000 and the last ends at 1036, 36 L in all; the price line shows 36,000 × 5,799 =
// 208,764, printed 208,76. The cDia2 fueling of 01-02 lies outside the range and only sets its
// opening at 500.
INSTANTIATE_TEST_SUITE_P(
    Bombas, Livro,
    ::testing::Values(
        TCasoLivro{"DiaSimples",
                   {{"01-01", cDia3, "08:00:00", 10.0, 1010.0, 5.799, 1},
                    {"01-01", cDia3, "09:00:00", 20.5, 1030.5, 5.799, 2},
                    {"01-01", cDia3, "10:00:00", 5.5, 1036.0, 5.799, 3},
                    {"01-02", cDia2, "18:00:00", 3.0, 500.0, 3.899, 4},
                    {"01-02", cDia3, "08:30:00", 4.5, 504.5, 3.899, 5}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 1000.0, 1036.0, 36.0}, {"01-02", cDia3, 500.0, 504.5, 4.5}},
                   {},
                   {QStringLiteral("03/11/2015;01-01;000001;01-01;preço;08:00:00;;;;36,000;;5,799;208,76;;"),
                    QStringLiteral("03/11/2015;01-02;000003;01-03;preço;08:30:00;;;;4,500;;3,899;17,55;;")}},
        // The last reading is months old: the day opens and closes on it.
        TCasoLivro{"BicoSemAbastecimentoNoDia",
                   {{"01-01", QDate(2015, 8, 1), "12:00:00", 10.0, 700.0, 5.799, 1},
                    {"01-02", cDia2, "23:00:00", 10.0, 1010.0, 3.899, 2}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 700.0, 700.0, 0.0}, {"01-02", cDia3, 1010.0, 1010.0, 0.0}},
                   {},
                   {}},
        // A nozzle that never sold has no reading anywhere: no record, not a
        // zero one.
        TCasoLivro{"BicoQueNuncaVendeu",
                   {{"01-01", cDia3, "08:00:00", 10.0, 1010.0, 5.799, 1}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 1000.0, 1010.0, 10.0}},
                   {{"01-02", cDia3}},
                   {QStringLiteral("03/11/2015;01-02;000003;01-03;registro;;;;;;;;;;sem leitura")}},
        // 15 L from 999 990: the counter passed 1 000 000 L five litres into
        // the fueling.
        TCasoLivro{"ViradaDuranteAbastecimento",
                   {{"01-01", cDia2, "20:00:00", 10.0, 999990.0, 5.799, 1},
                    {"01-01", cDia3, "08:00:00", 15.0, 5.0, 5.799, 2},
                    {"01-01", cDia3, "09:00:00", 10.0, 15.0, 5.799, 3}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 999990.0, 1000000.0, 10.0, "fecha na virada"},
                    {"01-01", cDia3, 0.0, 15.0, 15.0, "virada às 08:00:00"}},
                   {{"01-02", cDia3}},
                   {}},
        // 5 L left the pump before the maximum and 3 L after it, with no
        // fueling: each record keeps its part as its difference.
        TCasoLivro{"ViradaEntreAbastecimentos",
                   {{"01-01", cDia2, "20:00:00", 10.0, 999985.0, 5.799, 1},
                    {"01-01", cDia3, "08:00:00", 10.0, 999995.0, 5.799, 2},
                    {"01-01", cDia3, "09:00:00", 10.0, 13.0, 5.799, 3}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 999985.0, 1000000.0, 10.0, "fecha na virada"},
                    {"01-01", cDia3, 0.0, 13.0, 10.0, "virada às 09:00:00"}},
                   {{"01-02", cDia3}},
                   {}},
        // A new meter that counts hundredths, the volumes in thousandths: a
        // start worked out from them lies up to a hundredth off the reading
        // before, which is rounding, not a break, an intervention or a turn
        // of the counter below zero.
        TCasoLivro{"EncerranteEmCentesimos",
                   {{"01-01", cDia2, "20:00:00", 12.345, 12.35, 5.799, 1},
                    {"01-01", cDia3, "08:00:00", 7.125, 19.48, 5.799, 2},
                    {"01-01", cDia3, "09:00:00", 0.333, 19.81, 5.799, 3}},
                   cDia2,
                   cDia3,
                   {{"01-01", cDia2, 0.0, 12.35, 12.345}, {"01-01", cDia3, 12.35, 19.81, 7.458}},
                   {{"01-02", cDia2}, {"01-02", cDia3}},
                   {}},
        // The operator set the totaliser to 500 before the 09:00 fueling.
        TCasoLivro{"IntervencaoNoDia",
                   {{"01-01", cDia3, "08:00:00", 10.0, 1010.0, 5.799, 1},
                    {"01-01", cDia3, "09:00:00", 10.0, 510.0, 5.799, 2},
                    {"01-01", cDia3, "10:00:00", 5.0, 515.0, 5.799, 3}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 1000.0, 1010.0, 10.0, "fecha por intervenção"},
                    {"01-01", cDia3, 500.0, 515.0, 15.0, "intervenção às 09:00:00"}},
                   {{"01-02", cDia3}},
                   {}},
        // Just below a power of ten, a totaliser set back near zero is still
        // an operator's: the litres across the maximum would be too many.
        TCasoLivro{"IntervencaoPertoDoMaximo",
                   {{"01-01", cDia3, "08:00:00", 10.0, 980000.0, 5.799, 1},
                    {"01-01", cDia3, "09:00:00", 10.0, 10.0, 5.799, 2}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 979990.0, 980000.0, 10.0, "fecha por intervenção"},
                    {"01-01", cDia3, 0.0, 10.0, 10.0, "intervenção às 09:00:00"}},
                   {{"01-02", cDia3}},
                   {}},
        // A jump forward is fuel that left without a stored fueling: the
        // same record, with the litres as its difference.
        TCasoLivro{"FaltaNaoAbreRegistro",
                   {{"01-01", cDia3, "08:00:00", 10.0, 1010.0, 5.799, 1},
                    {"01-01", cDia3, "08:30:15", 12.345, 1025.0, 5.799, 2}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 1000.0, 1025.0, 22.345}},
                   {{"01-02", cDia3}},
                   {}},
        TCasoLivro{"PrecoMudaNoDia",
                   {{"01-01", cDia3, "08:00:00", 10.0, 1010.0, 5.799, 1},
                    {"01-01", cDia3, "14:00:00", 10.0, 1020.0, 5.899, 2},
                    {"01-01", cDia3, "15:00:00", 5.0, 1025.0, 5.899, 3}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 1000.0, 1025.0, 25.0, "preço fora do cadastro"}},
                   {{"01-02", cDia3}},
                   {QStringLiteral("03/11/2015;01-01;000001;01-01;preço;08:00:00;;;;10,000;;5,799;57,99;;"),
                    QStringLiteral("03/11/2015;01-01;000001;01-01;preço;14:00:00;;;;15,000;;5,899;88,49;;"
                                   "fora do cadastro")}},
        // Past midnight each day takes its own fuelings, and the second
        // opens where the first closed.
        TCasoLivro{"DoisDias",
                   {{"01-01", cDia2, "08:00:00", 10.0, 1010.0, 5.799, 1},
                    {"01-01", cDia2, "23:50:00", 10.0, 1020.0, 5.799, 2},
                    {"01-01", cDia3, "00:10:00", 10.0, 1030.0, 5.799, 3},
                    {"01-02", cDia3, "07:00:00", 2.0, 302.0, 3.899, 4},
                    {"01-01", QDate(2015, 11, 4), "06:00:00", 10.0, 2000.0, 5.799, 5}},
                   cDia2,
                   cDia3,
                   {{"01-01", cDia2, 1000.0, 1020.0, 20.0},
                    {"01-01", cDia3, 1020.0, 1030.0, 10.0},
                    {"01-02", cDia3, 300.0, 302.0, 2.0}},
                   {{"01-02", cDia2}},
                   {}},
        // 10 L left the pump overnight: the day opens where its first
        // fueling started and says where the day before closed.
        TCasoLivro{"QuebraComODiaAnterior",
                   {{"01-01", cDia2, "20:00:00", 10.0, 1010.0, 5.799, 1},
                    {"01-01", cDia3, "08:00:00", 10.0, 1030.0, 5.799, 2}},
                   cDia3,
                   cDia3,
                   {{"01-01", cDia3, 1020.0, 1030.0, 10.0, "quebra: o dia anterior fechou em 1010,000"}},
                   {{"01-02", cDia3}},
                   {}}),
    [](const ::testing::TestParamInfo<TCasoLivro>& pInfo) { return std::string(pInfo.param.vNome); });

// Non-digits are dropped and the rest must lie in 1..999: "B-7" gives 7; "000" gives 0, "12-345"
// gives 12345 and "1-2-3-4" gives 1234, all out of range, and "A" and "" have no digits.
TEST(NumBico, IsTheDigitsOfTheStationsCodeWithinOneToNineHundredNinetyNine)
{
    const std::vector<std::pair<const char*, std::optional<int>>> casos = {
        {"01-02", 102}, {"05-01", 501}, {"1", 1},          {"B-7", 7},         {"999", 999},
        {"A", {}},      {"000", {}},    {"1-2-3-4", {}},   {"12-345", {}},     {"", {}}};
    for (const auto& [codigo, numero] : casos)
        EXPECT_EQ(TLivroTextos::FNumBico(QString::fromUtf8(codigo)), numero) << codigo;
}

// Builds a day in memory, with no database, so that only the nozzle code bears on FEfd.
TBicoDia FDiaDoBico(const char* pCodBico)
{
    TBicoCadastrado bico;
    bico.vCodBico = QString::fromUtf8(pCodBico);
    bico.vCodTanque = QStringLiteral("01-01");
    return TLivroBombas::FMontaDia(bico, cDia3, 1000000, {});
}

// No 1320 line at all when one would name the wrong nozzle: every nozzle
// at fault is named, so the registry is fixed at one go.
TEST(Efd, RefusesNozzleCodesThatGiveNoNumberOrTheSameNumber)
{
    // "01-02" and "1-02" both give 102, "AA" gives no number, and "05-01" gives 501, which is
    // valid and so must not be named.
    const std::vector<TBicoDia> livro = {FDiaDoBico("01-02"), FDiaDoBico("1-02"), FDiaDoBico("AA"),
                                         FDiaDoBico("05-01")};
    // FEfd must throw; returning any text at all fails the test.
    try {
        (void)TLivroTextos::FEfd(livro);
        FAIL() << "1320 lines were written";
    } catch (const EErro& erro) {
        EXPECT_TRUE(erro.Mensagem().contains(QStringLiteral("'01-02' e '1-02' dão o mesmo NUM_BICO 102")))
            << erro.Mensagem().toStdString();
        EXPECT_TRUE(erro.Mensagem().contains(QStringLiteral("'AA'"))) << erro.Mensagem().toStdString();
        EXPECT_FALSE(erro.Mensagem().contains(QStringLiteral("05-01"))) << erro.Mensagem().toStdString();
    }
}

// A counter goes round past a power of ten, of a million litres at least;
// one set back lands anywhere.
TEST(Virada, IsABackwardStepOfFewLitresAcrossTheMaximum)
{
    // vVirou is whether going from vDe to vAte counts as the counter going round rather than being
    // set back.
    struct TCaso {
        double vDe;
        double vAte;
        bool vVirou;
    };
    // The cases bound the rule: at a million, 10 000 L across the maximum counts and 10 000,001 L
    // does not; at a hundred million, 900 001 L still counts; and 9999.5 to 0.5 does not, since
    // ten thousand is below a million.
    const std::vector<TCaso> casos = {{999990.0, 5.0, true},      {999990.0, 9990.0, true},
                                      {999990.0, 9990.001, false}, {990000.0, 10.0, false},
                                      {9999.5, 0.5, false},       {1010.0, 500.0, false},
                                      {999999.5, 0.5, true},
                                      {99999999.0, 900000.0, true}};
    for (const TCaso& caso : casos)
        EXPECT_EQ(TLivroBombas::FVirouEntre(FMilesimosTeste(caso.vDe), FMilesimosTeste(caso.vAte)), caso.vVirou)
            << caso.vDe << " -> " << caso.vAte;
}

// Runs livro-bombas with the given arguments, under the system's environment unless another is
// passed.
TSaidaPrograma FRodaLivro(const QStringList& pArgs,
                          const QProcessEnvironment& pAmbiente = QProcessEnvironment::systemEnvironment())
{
    return FRodaPrograma(QStringLiteral("livro-bombas"), pArgs, pAmbiente);
}

// The PDF's text as a reader's tool takes it out, page by page.
QStringList FPaginasPdf(const QString& pArquivo)
{
    // A missing pdftotext is recorded as a failure but the run goes on, so its own error then
    // shows too.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        ADD_FAILURE() << "pdftotext is not installed (poppler-utils, see tools/instalar-dependencias.sh)";
    // -layout keeps the columns in place and "-" sends the text to standard output.
    const TSaidaPrograma r = FRodaPrograma(pdftotext, {QStringLiteral("-layout"), pArquivo, QStringLiteral("-")});
    EXPECT_EQ(r.vCodigo, 0) << r.vErro.toStdString();
    // Pages end with a form feed, so the piece after the last one is empty and dropped; the page
    // count is then the number of pages.
    QStringList paginas = QString::fromUtf8(r.vSaida).split(QLatin1Char('\f'));
    if (!paginas.isEmpty() && paginas.last().trimmed().isEmpty())
        paginas.removeLast();
    return paginas;
}

// Two days, one with an intervention and a break: what the owner reads on
// paper is what the book computed.
class LivroImpresso : public ::testing::Test {
protected:
    // On cDia3, 01-01 opens at 1020 while cDia2 closed at 1010, a break; its 09:00 fueling ends at
    // 510, an intervention, at 5.899, not the registered price.
    void SetUp() override
    {
        TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));
        PCadastra(vPosto);
        for (const TVenda& venda : std::vector<TVenda>{{"01-01", cDia2, "08:00:00", 10.0, 1010.0, 5.799, 1},
                                                       {"01-02", cDia2, "09:00:00", 4.5, 504.5, 3.899, 2},
                                                       {"01-01", cDia3, "08:00:00", 10.0, 1030.0, 5.799, 3},
                                                       {"01-01", cDia3, "09:00:00", 10.0, 510.0, 5.899, 4}})
            PGrava(vPosto, venda);
    }
    void TearDown() override { TConfiguracaoRegional::PCarregaDoSistema(); }

    TPostoTeste vPosto;
};

// Page one shows cDia2's readings, 1000 to 1010 and 500 to 504,5; page two shows cDia3's, with the
// marks of the break, the intervention and the price.
TEST_F(LivroImpresso, HasAPagePerDayWithEachNozzlesFiguresAndMarks)
{
    const QString arquivo = vPosto.Diretorio().FCaminho(QStringLiteral("livro.pdf"));
    TLivroPdf::PGrava(arquivo, TLivroBombas::FLe(vPosto.Conexao(), cDia2, cDia3), cDia2, cDia3);

    const QStringList paginas = FPaginasPdf(arquivo);
    ASSERT_EQ(paginas.size(), 2) << paginas.join(QStringLiteral("\n----\n")).toStdString();
    const auto PConfere = [](const QString& pPagina, const QStringList& pTextos) {
        for (const QString& texto : pTextos)
            EXPECT_TRUE(pPagina.contains(texto)) << texto.toStdString() << " not in:\n" << pPagina.toStdString();
    };
    PConfere(paginas[0], {QStringLiteral("02/11/2015"), QStringLiteral("01-01"), QStringLiteral("01-02"),
                          QStringLiteral("1000,000"), QStringLiteral("1010,000"), QStringLiteral("500,000"),
                          QStringLiteral("504,500")});
    PConfere(paginas[1], {QStringLiteral("03/11/2015"), QStringLiteral("1020,000"), QStringLiteral("1030,000"),
                          QStringLiteral("500,000"), QStringLiteral("510,000"), QStringLiteral("INTERV."),
                          QStringLiteral("QUEBRA"), QStringLiteral("PREÇO"),
                          QStringLiteral("quebra: o dia anterior fechou em 1010,000"),
                          QStringLiteral("NR_INTERV")});
    // Each page shows only its own day; the break note gives the closing of the day before, not
    // its date.
    EXPECT_FALSE(paginas[1].contains(QStringLiteral("02/11/2015")));
}

TEST_F(LivroImpresso, ThatCannotBeWrittenRaisesAndLeavesNoFile)
{
    // The directory nao-existe is never created, so writing the PDF there must fail.
    const QString arquivo = vPosto.Diretorio().FCaminho(QStringLiteral("nao-existe/livro.pdf"));
    EXPECT_THROW(TLivroPdf::PGrava(arquivo, TLivroBombas::FLe(vPosto.Conexao(), cDia3, cDia3), cDia3, cDia3), EErro);
    // A failed write leaves no file behind.
    EXPECT_FALSE(QFile::exists(arquivo));
}

class ProgramaLivro : public FerramentaNoServidor {
protected:
    void SetUp() override
    {
        FerramentaNoServidor::SetUp();
        // The base SetUp may skip or fail the test, and then there is no usable station to plant
        // fuelings in.
        if (IsSkipped() || HasFatalFailure())
            return;
        PCadastra(*vPosto);
        // 01-01's second fueling starts at 1012.25, 2.25 L past where the first ended, so the day
        // meters 22,250 L while 20 L were fueled.
        for (const TVenda& venda : std::vector<TVenda>{{"01-01", cDia3, "08:00:00", 10.0, 1010.0, 5.799, 1},
                                                       {"01-02", cDia3, "08:05:00", 4.5, 504.5, 3.899, 2},
                                                       {"01-01", cDia3, "09:15:30", 10.0, 1022.25, 5.799, 3}})
            PGrava(*vPosto, venda);
    }
};

TEST_F(ProgramaLivro, WritesThe1320LinesOfTheDay)
{
    const TSaidaPrograma r = FRodaLivro(FArgs({QStringLiteral("--efd")}));
    ASSERT_EQ(r.vCodigo, 0) << r.vErro.toStdString();
    // VOL_VENDAS comes from the meter, 1022,250 minus 1000,000, not from the 20 L fueled.
    EXPECT_EQ(QString::fromUtf8(r.vSaida), QStringLiteral("# 03/11/2015 tanque 01-01\n"
                                                          "|1320|101||||||1022,250|1000,000|0,000|22,250|\n"
                                                          "# 03/11/2015 tanque 01-03\n"
                                                          "|1320|102||||||504,500|500,000|0,000|4,500|\n"));
    EXPECT_TRUE(r.vErro.isEmpty()) << r.vErro.toStdString();
}

// With no display at all the printed book still comes out.
TEST_F(ProgramaLivro, PrintsWithoutADisplay)
{
    // With these variables removed the program cannot reach any display server.
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    for (const char* variavel : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ambiente.remove(QString::fromLatin1(variavel));
    const QString arquivo = vPosto->Diretorio().FCaminho(QStringLiteral("livro.pdf"));
    const TSaidaPrograma r = FRodaLivro(FArgs({QStringLiteral("--pdf"), arquivo}), ambiente);
    ASSERT_EQ(r.vCodigo, 0) << r.vErro.toStdString();
    // Printing writes nothing to standard output; one day in the data gives one page.
    EXPECT_TRUE(r.vSaida.isEmpty()) << r.vSaida.toStdString();
    const QStringList paginas = FPaginasPdf(arquivo);
    ASSERT_EQ(paginas.size(), 1);
    EXPECT_TRUE(paginas[0].contains(QStringLiteral("1022"))) << paginas[0].toStdString();
}

// A code that gives no NUM_BICO: not one line, and the nozzle named.
TEST_F(ProgramaLivro, WritesNo1320LineWhenANozzleCodeGivesNoNumber)
{
    // A nozzle code with no digits makes the whole 1320 output fail.
    vPosto->PCadastraBico(QStringLiteral("010201"), QStringLiteral("AB"), QStringLiteral("01-01"));
    const TSaidaPrograma r = FRodaLivro(FArgs({QStringLiteral("--efd")}));
    // Exit code 1 with empty standard output: not even the valid nozzles' lines are written.
    EXPECT_EQ(r.vCodigo, 1) << r.vErro.toStdString();
    EXPECT_TRUE(r.vSaida.isEmpty()) << r.vSaida.toStdString();
    EXPECT_TRUE(r.vErro.contains(QStringLiteral("'AB'"))) << r.vErro.toStdString();
}

// A local database file is the engine's inside the program that opened it:
// the book says so, rather than the engine's words about a lock.
TEST(ProgramaLivroBancoLocalAberto, SaysTheConnectorHoldsItAndEndsWithCode1)
{
    // The station stays open for the whole test, so the program finds the database file in use.
    TPostoTeste posto; // its own connection holds the file, as a running connector does
    const TSaidaPrograma r = FRodaLivro({QStringLiteral("--dir"), posto.Diretorio().FCaminho(QString())});
    EXPECT_EQ(r.vCodigo, 1) << r.vErro.toStdString();
    EXPECT_TRUE(r.vSaida.isEmpty()) << r.vSaida.toStdString();
    EXPECT_TRUE(r.vErro.contains(QStringLiteral("está aberto por outro programa, quase sempre o conector")))
        << r.vErro.toStdString();
}

TEST(ProgramaLivroSemBanco, EndsWithCode1AndTheReason)
{
    // An empty directory with no database gives the program nothing to open.
    TDiretorioTeste semIni;
    const TSaidaPrograma r = FRodaLivro({QStringLiteral("--dir"), semIni.FCaminho(QString()), QStringLiteral("--efd")});
    EXPECT_EQ(r.vCodigo, 1) << r.vErro.toStdString();
    EXPECT_TRUE(r.vSaida.isEmpty()) << r.vSaida.toStdString();
    // The message starts with the program's name and the reason, then the cause.
    EXPECT_TRUE(r.vErro.startsWith(QStringLiteral("livro-bombas: o banco não pôde ser lido: "))) << r.vErro.toStdString();
}

} // namespace
